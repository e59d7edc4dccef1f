// The steady steps of stores, of moves from HI and LO and of JAL. Nothing here owns a resource: a
// long jump may leave these frames.
#include "runtime/interp/interp_steady.h"

#include "runtime/core/bus_observers.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory_map.h"
#include "runtime/core/diag_word.h"
#include "runtime/core/psx_timing.h"
#include "runtime/interp/interp_calls.h"
#include "runtime/interp/interp_site_counters.h"

namespace {

// A store as interp_steady_other_step makes it.
bool store_ok(const CPUState* cpu, uint32_t w)
{
    if ((g_bus_observers | uint32_t(g_pgxp_active)) != 0)
        return false;
    const uint32_t address = cpu->gpr[insn_rs(w)] + insn_simm(w);
    const uint32_t op = insn_op(w);
    const uint32_t misaligned = op == kOpSw ? 3 : (op == kOpSh ? 1 : 0);
    if ((address & misaligned) != 0 || address > kPsxKseg1End || (address & kPsxRamRegionMask) != 0)
        return false;
    const uint32_t offset = address & kPsxRamOffsetMask;
    const uint32_t page = offset >> kDirtyRamPageShift;
    if (((dirty_ram_store_page_bitmap[page / 32] >> (page % 32)) & 1) != 0)
        return false;
    return offset >= dirty_ram_text_ref_hi || offset + 3 < dirty_ram_text_ref_lo;
}

// A move from HI or LO as interp_steady_other_step makes it. Its wait ends at the ready cycle
// with the open batch folded in, or adds nothing, and its own cycle step adds at most the batch and
// one (and is held short of the next service point by the room test).
bool mfhilo_ok(const CPUState* cpu)
{
    return cpu->muldiv_ready_cycle <= psx_cycle_count + 1 ||
           cpu->muldiv_ready_cycle + g_psx_cyc_batch < psx_next_service_cycle;
}

}  // namespace

int interp_steady_other_step(CPUState* cpu, uint32_t pc, uint32_t w, bool quiet)
{
    const InterpRow& row = interp_row(w);
    uint32_t next = 0;
    const bool ok = row.kind == kInterpRowStore ? store_ok(cpu, w) : mfhilo_ok(cpu);
    if (!ok || !interp_steady_sequential(cpu, pc, w, row, &next, quiet, row.exec))
        return kSteadyDeclined;
    return kSteadySequential | (quiet ? kSteadyQuietAfter : 0);
}

// The effects interp_step_word has on the JAL and then on its delay slot (exec_delay_slot), and
// those of the call that follows it as a jump: the return address is written before the slot
// runs, and the call notes the target as a re-entry of interpreted code.
int interp_steady_jal_step(CPUState* cpu, uint32_t pc, uint32_t w, bool quiet)
{
    const InterpRow& row = interp_row(w);
    const uint32_t slot_pc = pc + 4;
    const uint32_t target = insn_jump_target(pc, w);
    if (!interp_steady_row_ok(row, pc))
        return kSteadyDeclined;
    const uint32_t slot_word = fetch_word(psx_phys(slot_pc));
    const InterpRow& slot = interp_row(slot_word);
    if (slot.kind != kInterpRowPlain || !interp_steady_row_ok(slot, slot_pc) || !interp_jal_only_jumps(target))
        return kSteadyDeclined;
    interp_note_executed(pc);
    if (!interp_steady_cycles_room(2, quiet))
        return kSteadyDeclined;
    interp_steady_cycle_step(cpu, w, row, quiet);
    cpu->gpr[kPsxRegRa] = pc + 8;
    interp_note_executed(slot_pc);
    interp_steady_cycle_step(cpu, slot_word, slot, quiet);
    uint32_t slot_next = slot_pc + 4;
    interp_plain_op(slot, g_pgxp_active)(cpu, slot_pc, slot_word, &slot_next);
    diag_word_store(g_dirty_ram_insns_run, g_dirty_ram_insns_run + 1);
    interp_site_note_reentry(target);
    cpu->pc = target;
    return kSteadyTransfer | (quiet ? kSteadyQuietAfter : 0);
}
