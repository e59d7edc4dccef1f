// Interrupt checks and guest exception delivery. Generated code checks at every taken branch and
// every return-from-exception site, the dispatch loop and the interpreter check directly. A pending
// interrupt is delivered as a nested dispatch of the guest's exception handler, bracketed by a
// setjmp on the delivery frame; the handler's RFE unwinds back to that frame, which then decides
// whether the interrupted native code continues with its own registers or with the handler's, and
// whether the thread scheduler must switch threads. The checks also run the periodic host polls.
#pragma once

#include <cstdint>

#include "runtime/core/bus_recorders.h"
#include "runtime/core/cop0_sr.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_exception.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/psx_idle_watch.h"
#include "runtime/core/savestate_slots.h"
#include "runtime/core/session_hooks.h"

// The checks. resume_pc is where the caller continues (the branch target, or the EPC at an RFE site).
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at_full(CPUState* cpu, uint32_t resume_pc);

// What the quiet case of a check counts besides the fast checks: the checks that entered the
// interrupt path and those of them that found nothing to do.
extern uint64_t s_irq_path_entry;
extern uint64_t s_irq_path_fast_none;
inline constexpr uint32_t kPsxCheckPollPeriodMask = 0x3FFF;

// What a check could deliver: the requests I_STAT holds unmasked, and the software interrupt bits
// set in both CAUSE and SR.
inline uint32_t psx_irq_pending_requests() { return i_stat & i_mask; }
inline uint32_t psx_irq_soft_requests(const CPUState* cpu)
{
    return cpu->cop0[kPsxCop0Cause] & cpu->cop0[kPsxCop0Sr] & kSrSoftMask;
}

// Nonzero when a check has work whatever else holds, a savestate request aside: inside a handler, a
// deferred switch, a request pending in I_STAT or in the software bits, or a batch to fold.
[[gnu::always_inline]] inline uint32_t psx_irq_check_requests(const CPUState* cpu)
{
    return in_exception | s_defer_switch_pending | psx_irq_pending_requests() | psx_irq_soft_requests(cpu) |
           g_psx_cyc_batch;
}
// Whether a check has work whatever else holds: the above, or a savestate request.
[[gnu::always_inline]] inline bool psx_irq_check_busy(const CPUState* cpu)
{
    return psx_irq_check_requests(cpu) != 0 || !savestate_none_pending();
}

// Whether a check has nothing to do beyond counting itself or watching for an idle loop: it is not
// busy, no netplay session runs and no poll is due.
[[gnu::always_inline]] inline bool psx_check_interrupts_idle(const CPUState* cpu)
{
    const uint32_t busy = psx_irq_check_requests(cpu) | uint32_t(psx_netplay_active());
    return busy == 0 && savestate_none_pending() && ((s_fast_maintenance + 1) & kPsxCheckPollPeriodMask) != 0;
}

// The counts of a check's fast path with nothing pending, and the lowered lockstep record
// suppression.
[[gnu::always_inline]] inline void psx_check_interrupts_count_fast_none()
{
    ++s_irq_path_fast_none;
    ++s_fast_maintenance;
    if (g_ls_suppress_record > 0)
        --g_ls_suppress_record;
}

// The counts of a check that found nothing to do.
[[gnu::always_inline]] inline void psx_check_interrupts_count_quiet()
{
    ++s_irq_path_entry;
    psx_check_interrupts_count_fast_none();
}

// A check at a taken branch of generated code, which runs millions of times per second. Its quiet
// case is decided inline: with the check idle and the idle skip known to be off, the check only
// counts itself. Every other case takes the whole check.
[[gnu::always_inline]] inline bool psx_check_interrupts_quiet(const CPUState* cpu)
{
    if (!psx_check_interrupts_idle(cpu) || g_idle_skip_enabled != 0)
        return false;
    psx_check_interrupts_count_quiet();
    return true;
}

// The idle check with the idle skip on: the idle-loop watch at resume_pc, then the check's fast path
// (or its interrupt path when the watch skipped ahead to a request).
void psx_check_interrupts_idle_watch(CPUState* cpu, uint32_t resume_pc);

// The check at a taken branch. With the check idle, the skip off, it only counts itself; with the
// skip on, a branch that leaves the loop watched, or a loop that stored or touched a device (the
// polling loops the skip can never skip), only records its resume PC, starts the watch again and
// counts itself, as the idle watch would. Every other case takes the whole check.
[[gnu::always_inline]] inline void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc)
{
    if (psx_check_interrupts_idle(cpu)) {
        if (g_idle_skip_enabled == 0) {
            psx_check_interrupts_count_quiet();
            return;
        }
        if (g_idle_skip_enabled > 0) {
            if (psx_idle_check_only_restarts(resume_pc)) {
                ++s_irq_path_entry;
                s_last_interrupt_check_pc = resume_pc;
                s_last_interrupt_check_cycle = psx_cycle_count;  // no batch is open
                psx_idle_restart(resume_pc);
                psx_check_interrupts_count_fast_none();
                return;
            }
            psx_check_interrupts_idle_watch(cpu, resume_pc);
            return;
        }
    }
    psx_check_interrupts_at_full(cpu, resume_pc);
}
// Checks at taken branches that would find nothing to do, each ending as the same few counts: the
// quiet case, or under netplay the whole check with nothing pending and no present waiting. Gives
// how many such checks in a row are coming before the one that runs the polls (0 when the next check
// would do more), and counts k of them at once as k checks one after the other would.
uint32_t interrupts_idle_checks_ahead(const CPUState* cpu);
void interrupts_count_idle_checks(uint32_t k);
inline int psx_interrupts_checked_at_current_cycle(uint32_t pc)
{
    return psx_get_cycle_count() == s_last_interrupt_check_cycle && psx_same_phys(pc, s_last_interrupt_check_pc);
}
// The game dispatch's check: once per cycle and resume PC (compared without the segment bits). As
// at a taken branch, an idle check with the skip off only counts itself.
inline void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t resume_pc)
{
    if (psx_interrupts_checked_at_current_cycle(resume_pc) == 0)
        psx_check_interrupts_at(cpu, resume_pc);
}
// 1 when a check now would do something that cannot wait (a deferred switch or a deliverable interrupt).
int psx_interrupt_delivery_needed(CPUState* cpu);

// Queries of the resume context.
// Whether an interrupt is in flight where a snapshot would be taken: a handler runs (a load clears
// the exception state the container does not hold), or, with the devices first brought up to now as
// the snapshot's writer brings them, a request they raise now is one this very check would deliver.
int psx_interrupt_in_flight(const CPUState* cpu);
int psx_defer_switch_pending();
int psx_irq_resume_context_snapshot_safe();

// Diagnostics.
uint32_t psx_last_irq_check_pc();
uint32_t psx_compiled_irq_resume_pc();
uint64_t psx_last_irq_check_cycle();
uint64_t psx_interrupt_total_checks();
uint32_t psx_interrupt_fast_maintenance();
uint64_t psx_exception_setjmp_epoch();
// The outcome code of the latest evaluation: 0 nothing, 0x100 delivered, 0x201..0x204 refused.
uint16_t psx_interrupt_last_outcome();
void psx_get_freeze_diag(uint64_t* checks, uint32_t* dispatches, uint32_t* in_exc, uint64_t* cooldown_left,
                         uint64_t* entries, uint64_t* reentry_blocks);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none, uint64_t* skip_sr,
                                 uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* checks,
                                   uint64_t* eval, uint64_t* delivered);
extern uint64_t g_irq_deliver_count;
extern uint64_t g_cdrom_deliver_count;
extern uint64_t g_nestgate_depth;
extern uint64_t g_nestgate_rfepend;
extern uint64_t g_nestgate_escreason;
extern uint64_t g_nestgate_iec;

// One record per delivery in the interrupt-context ring (allocated at the first delivery).
inline constexpr uint32_t kIrqContextRingSize = 4096;
struct IrqContextRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t sr;
    uint32_t game_word;
    uint32_t cdrom_dma_active;
    uint32_t vblank;
    uint32_t dma_depth;
    uint32_t candidate_pc;
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t escape_reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_saved, v1_exit, v1_saved, ra_exit, ra_saved;
    uint32_t restore_unwinds;
    uint32_t sp;
    uint32_t pump_site;
    uint32_t zero;
};
extern uint64_t g_irqctx_seq;
// The records written so far (g_irqctx_seq).
uint64_t interrupts_irqctx_seq();
// The ring, or null before the first delivery.
const IrqContextRecord* interrupts_irqctx_ring();
// Prints the newest record with the vblank flag set (netplay and self-check call it on a divergence).
void interrupts_log_last_vblank_irqctx(const char* tag);
