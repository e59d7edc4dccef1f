// The instruction step's rarer paths and its out-of-line form. Nothing here owns a resource:
// exception delivery and thread switches may leave these frames by a long jump.
#include "runtime/interp/interp_step.h"

#include "runtime/interp/interp_exec.h"

namespace {

// The own cycle in full (no overlap running), charged at once so that devices are serviced at
// this instruction: the pending batch plus one, or nothing during a lockstep replay.
void own_cycle_charge()
{
    if (!psx_cyc_replay_or_conservative())
        psx_cyc_add_now(g_psx_cyc_batch == 0 ? 1 : uint64_t(psx_cyc_take_batch()) + 1);
    else if (g_ls_replay_active == 0)
        psx_advance_cycles_slow(uint64_t(psx_cyc_take_batch()) + 1);
}

}  // namespace

int interp_step_with_backdrop(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out)
{
    if (interp_ws_backdrop_kind(w) && interp_ws_backdrop_preload(cpu, pc, w))
        return kExecSequential;
    return interp_row(w).exec(cpu, pc, w, next_out);
}

int interp_step_charged(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out)
{
    const PsxLdView v = psx_ld_view(cpu);
    own_cycle_charge();
    const InterpRow& row = interp_row(w);
    interp_clear_named_registers(cpu, w, row);
    psx_ld_step_viewed(cpu, 0, v);
    return interp_step_row(cpu, pc, w, next_out, row);
}

int interp_step_after_icache_miss(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out)
{
    if (g_psx_icache_active < 0)
        psx_icache_fetch(cpu, pc);  // decides on first use
    else
        psx_icache_fetch_miss(cpu, pc);
    return interp_step_fetched(cpu, pc, w, next_out);
}

int exec_one_fetched_inner(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out)
{
    return interp_step_word(cpu, pc, w, next_out);
}
