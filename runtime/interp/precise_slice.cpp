// Nothing in these frames owns a resource: interrupt delivery may leave them by a long jump.
#include "runtime/interp/precise_slice.h"

#include "platform/env_switch.h"
#include "runtime/core/cop0_sr.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/diag_word.h"
#include "runtime/core/exec_phase.h"
#include "runtime/interp/interp_exec.h"
#include "runtime/interp/interp_load_delay.h"
#include "runtime/interp/interp_state.h"

uint64_t g_slice_fired = 0;
uint64_t g_slice_irq_taken = 0;
int32_t g_slice_entry_deliverable = 0;
uint32_t g_slice_last_block = 0, g_slice_last_first_pc = 0, g_slice_last_first_insn = 0;
uint32_t g_slice_last_committed = 0, g_slice_last_istat = 0, g_slice_last_imask = 0, g_slice_last_sr = 0;
uint32_t g_slice_exit_pc = 0, g_slice_exit_reason = 0, g_slice_exit_iter = 0, g_slice_exit_want = 0;
uint32_t g_slice_exit_dispatchable = 0, g_slice_exit_dirty = 0, g_slice_exit_in_text = 0;

PreciseSliceDiag psx_precise_slice_diag()
{
    return {g_slice_fired,       g_slice_irq_taken, g_slice_exit_pc,           g_slice_exit_reason,
            g_slice_exit_iter,   g_slice_exit_want, g_slice_exit_dispatchable, g_slice_exit_dirty,
            g_slice_exit_in_text};
}

namespace {


platform::EnvSwitch s_slice_switch("PSX_PRECISE_SLICE");
platform::EnvSwitch s_always_switch("PSX_PRECISE_ALWAYS");
platform::EnvSwitch s_margin_switch("PSX_PRECISE_MARGIN");

// Minus one marks both values as not read yet; read_switches fills them on first use.
int32_t s_slice_always = -1;
int64_t s_slice_margin = -1;

void read_switches()
{
    if (s_slice_always < 0)
        s_slice_always = s_always_switch.text().starts_with('1') ? 1 : 0;
    if (s_slice_margin < 0) {
        // A negative setting becomes 0, because a stored value below zero would count as unread
        // and be parsed again on each call.
        const int64_t v = s_margin_switch.number(0);
        s_slice_margin = v > 0 ? v : 0;
    }
}

bool interrupt_deliverable(const CPUState* cpu)
{
    const uint32_t sr = cpu->cop0[kPsxCop0Sr];
    const uint32_t software = psx_irq_soft_requests(cpu);
    // Delivery needs a request from either source, no exception in progress and interrupts enabled
    // in SR.
    if ((psx_irq_pending_requests() | software) == 0 || psx_get_in_exception() != 0 || (sr & kSrIec) == 0)
        return false;
    // The IM2 bit gates hardware requests only: with it clear, a pending hardware request alone
    // gives false, while a software request still gives true.
    return (sr & kSrIm2) != 0 || software != 0;
}

inline bool is_dirty(uint32_t address) { return dirty_ram_is_dirty(psx_phys(address)) != 0; }

// The global words a slice overrides, kept so that leave() can put them back.
struct SliceSaved {
    int32_t precise_mode;
    uint32_t interp_active;
    int32_t phase;
};

// Delivers the deliverable interrupt with a as the resume address; the new address to go on at.
uint32_t deliver(CPUState* cpu, uint32_t a, bool at_top)
{
    // The resume address must be in place before psx_check_interrupts runs, as delivery starts
    // from the state in cpu.
    cpu->pc = a;
    g_slice_last_committed = a;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = cpu->cop0[kPsxCop0Sr];
    // Kept because the pump site is borrowed for this one check and handed back afterwards.
    const int32_t saved_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = a;
    g_cosim_dirty_pump_site = kPumpSiteSlice;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    psx_check_interrupts(cpu);
    g_cosim_dirty_pump_site = saved_site;
    g_dirty_safe_resume_pc = 0;
    ++g_slice_irq_taken;
    // A nonzero pc is where execution goes on, which may differ from a; zero falls back to a.
    if (cpu->pc != 0)
        return cpu->pc;
    if (at_top && a != 0)
        ++g_async_rfe_fire_count;
    return a;
}

// The way out for each return of run_slice: it publishes pc, fills the exit diagnostics and
// restores the saved words. Its constant 1 tells the caller that the slice ran.
int leave(CPUState* cpu, const SliceSaved& saved, uint32_t a, uint32_t reason, uint32_t count, uint32_t want)
{
    cpu->pc = a;
    g_slice_exit_pc = a;
    g_slice_exit_reason = reason;
    g_slice_exit_iter = count;
    g_slice_exit_want = want;
    const bool in_text = psx_game_address_in_text(a) != 0;
    const bool dirty = is_dirty(a);
    // The dispatch table is asked only for unmodified game text; other addresses count as
    // dispatchable, the same rule as safe_address.
    g_slice_exit_dispatchable = in_text && !dirty ? uint32_t(psx_game_is_function_entry(a)) : 1;
    g_slice_exit_dirty = dirty ? 1 : 0;
    g_slice_exit_in_text = in_text ? 1 : 0;
    g_precise_mode = saved.precise_mode;
    g_dirty_interp_active = saved.interp_active;
    g_exec_phase = saved.phase;
    return 1;
}

// Whether generated code can take over at a: outside the game text, modified RAM, or a row of the
// game's dispatch table.
bool safe_address(uint32_t a)
{
    return psx_game_address_in_text(a) == 0 || is_dirty(a) || psx_game_is_function_entry(a) != 0;
}

int run_slice(CPUState* cpu, uint32_t block_pc)
{
    ++g_slice_fired;
    const SliceSaved saved{g_precise_mode, g_dirty_interp_active, g_exec_phase};
    cpu->pc = block_pc;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = kExecPhaseInterpreting;
    g_slice_last_block = block_pc;
    g_slice_last_first_pc = block_pc;
    g_slice_last_first_insn = fetch_word(psx_phys(block_pc));
    g_slice_exit_pc = block_pc;
    g_slice_exit_reason = kSliceExitNone;
    g_slice_exit_iter = 0;
    g_slice_exit_dispatchable = 0;
    g_slice_exit_dirty = is_dirty(block_pc) ? 1 : 0;
    g_slice_exit_in_text = psx_game_address_in_text(block_pc) != 0 ? 1 : 0;
    g_slice_exit_want = 0;

    uint32_t a = block_pc;
    uint32_t count = 0;
    // Set by the first delivery and never cleared, so a slice delivers at most one interrupt and
    // afterwards tests for an exit after each instruction.
    bool after_irq = false;
    for (;;) {
        bool leave_test = false;
        if (!after_irq && interrupt_deliverable(cpu)) {
            a = deliver(cpu, a, true);
            after_irq = true;
            leave_test = true;
        } else {
            uint32_t next = 0;
            // Cleared before each instruction so that the flag speaks for this one alone.
            g_unsupported_seen = 0;
            const int r = exec_one_fetched(cpu, a, fetch_word(psx_phys(a)), &next);
            diag_word_store(g_dirty_ram_insns_run, g_dirty_ram_insns_run + 1);
            if (g_unsupported_seen != 0) {
                g_unsupported_seen = 0;
                // Leaves at the address of the unsupported instruction itself, not past it.
                return leave(cpu, saved, a, kSliceExitUnsupported, count, 0);
            }
            // Only a sequential result fills next; after any other the new address is in cpu->pc.
            const uint32_t moved = r == kExecSequential ? next : cpu->pc;
            if (after_irq) {
                cpu->pc = moved;
                // A bail leaves at once, without asking whether the address is safe for generated
                // code.
                if (g_psx_call_bail != 0)
                    return leave(cpu, saved, moved, kSliceExitBail, count, 0);
                a = moved;
                leave_test = true;
            } else if (interrupt_deliverable(cpu)) {
                a = deliver(cpu, moved, false);
                if (g_psx_call_bail != 0)
                    return leave(cpu, saved, a, kSliceExitBail, count, 0);
                after_irq = true;
                leave_test = true;
            } else {
                cpu->pc = moved;
                if (g_psx_call_bail != 0)
                    return leave(cpu, saved, moved, kSliceExitBail, count, 0);
                a = moved;
                // Straight-line code keeps going without an exit test; a control transfer, like a
                // delivery, is where the slice may hand over.
                if (r != kExecSequential) {
                    leave_test = true;
                } else if (++count >= kSliceInstructionLimit) {
                    return leave(cpu, saved, a, kSliceExitLimit, count, 0);
                }
            }
        }
        if (!leave_test)
            continue;
        // Without this test passing the loop goes on, since generated code has no entry at an
        // arbitrary address inside unmodified text.
        if (safe_address(a))
            return leave(cpu, saved, a, kSliceExitSafeAddress, count, 1);
        // Rounds are counted here or in the sequential branch above, never in both, so the limit
        // bounds the loop even if no safe address turns up.
        if (++count >= kSliceInstructionLimit)
            return leave(cpu, saved, a, kSliceExitLimit, kSliceInstructionLimit, 0);
    }
}

}  // namespace

void psx_precise_slice_init_from_env() { g_psx_precise_slice = s_slice_switch.text().starts_with('1') ? 1 : 0; }

// Returns the cached values to unread, so the next slice request parses them anew;
// g_psx_precise_slice itself changes only when the init function runs again.
void psx_precise_slice_reload_switches()
{
    s_slice_switch.reload();
    s_always_switch.reload();
    s_margin_switch.reload();
    s_slice_always = -1;
    s_slice_margin = -1;
}

int psx_slice_block_impl(CPUState* cpu, uint32_t block_pc, uint32_t block_len, int force)
{
    // A nonzero precise mode means a slice is already running, so slices do not nest.
    if (g_psx_precise_slice == 0 || g_precise_mode != 0 || psx_get_in_exception() != 0)
        return 0;
    read_switches();
    const uint32_t to_event = cycles_to_next_event();
    const uint32_t window = block_len + uint32_t(s_slice_margin);
    const bool deliverable = interrupt_deliverable(cpu);
    // The block is left to the caller only if it ends strictly before the next event. With length
    // 20 and margin 0, an event 21 cycles away returns 0, but one 20 away runs the slice.
    if (!deliverable && s_slice_always == 0 && window < to_event && force == 0)
        return 0;
    g_slice_entry_deliverable = deliverable ? 1 : 0;
    return run_slice(cpu, block_pc);
}
