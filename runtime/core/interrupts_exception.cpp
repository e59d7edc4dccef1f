// The exception frame of the innermost delivery, the unwinds to it, and the check's state words,
// with what the start and a state load clear of them. No frame here owns a resource: the unwinds
// arrive by a long jump.
#include "runtime/core/interrupts_exception.h"

#include "runtime/core/bus_recorders.h"
#include "runtime/core/cop0_sr.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/debug_words.h"

// Holds the words that describe the innermost delivery frame and carries out the jumps back to it.
// An escape is either marked first and completed by a later check, or unwinds directly. Either way
// the overlay shadow state is fixed up for the frame's epoch before the long jump. The jump must
// happen on the fiber whose stack holds the buffer, so another fiber parks the status and switches
// to the owner.
int32_t exception_nest_depth = 0;
uint64_t post_exception_cooldown_until = 0;
uint32_t g_exception_real_epc = 0;
uint32_t g_exc_escape_reason = 0;
uint32_t g_rfe_escape_pending = 0;
jmp_buf exception_jmpbuf;
uint64_t g_exc_setjmp_epoch = 0;
uint64_t g_exc_frame_epoch = 0;
PsxFiber* g_exception_owner_fiber = nullptr;
int32_t g_pending_exception_longjmp = 0;
uint64_t total_checks = 0;
uint64_t exception_entries_total = 0;
uint64_t exception_reentry_blocks = 0;

uint32_t s_compiled_interrupt_resume_pc = 0;
uint32_t s_last_interrupt_check_pc = 0;
// All ones rather than 0, since 0 is a possible cycle count.
uint64_t s_last_interrupt_check_cycle = kNoCheckCycle;
uint32_t s_defer_switch_pending = 0;
uint32_t s_fast_maintenance = 0;
uint32_t s_defer_switch_from = 0;
uint32_t s_defer_switch_target = 0;

void psx_rfe_mark_escape()
{
    if (in_exception == 0)
        return;
    g_rfe_escape_pending = 1;
    // A sentinel reason stays until the escape check sees that the PC really left the sentinel.
    if (g_exc_escape_reason != kExcEscapeSentinel)
        g_exc_escape_reason = kExcEscapeRfe;
}

void psx_rfe_escape_check(CPUState* cpu)
{
    // Waits until the PC has left the sentinel. On another fiber it does nothing and keeps the
    // mark, because this path jumps directly and the buffer belongs to the owner's stack.
    if (g_rfe_escape_pending == 0 || in_exception == 0 || cpu->pc == kPsxExceptionSentinel ||
        psx_fiber_current() != g_exception_owner_fiber)
        return;
    g_rfe_escape_pending = 0;
    // The handler got a sentinel EPC but continued elsewhere, so it counts as an RFE escape, which
    // the resume decision can turn into kTop.
    if (g_exc_escape_reason == kExcEscapeSentinel)
        g_exc_escape_reason = kExcEscapeRfe;
    g_overlay_cache_hooks.shadow_escape_fixup(g_exc_frame_epoch);
    longjmp(exception_jmpbuf, kExcUnwindRfe);
}

namespace {

inline uint32_t debug_resume_pc() { return debug_cpu_ptr != nullptr ? debug_cpu_ptr->pc : 0; }

}  // namespace

// Has no test for a running exception, so call it only while a delivery frame is live.
void psx_exception_longjmp()
{
    debug_server_log_restore_event(2, debug_resume_pc(), kExcUnwindRfe);
    deferred_exception_longjmp(kExcUnwindRfe);
}

// Returns normally outside an exception, so callers need a path for that. Inside one, the status
// makes the delivery dispatch again at the CPU's PC.
void psx_restore_state_escape()
{
    if (in_exception == 0)
        return;
    debug_server_log_restore_event(1, debug_resume_pc(), kExcUnwindContextRestore);
    deferred_exception_longjmp(kExcUnwindContextRestore);
}

void deferred_exception_longjmp(int status)
{
    g_overlay_cache_hooks.shadow_escape_fixup(g_exc_frame_epoch);
    if (g_exception_owner_fiber != nullptr && psx_fiber_current() != g_exception_owner_fiber) {
        // The jump buffer lives on the owner's stack: the owner finishes the unwind when it runs.
        g_pending_exception_longjmp = status;
        psx_fiber_switch(g_exception_owner_fiber);
    }
    longjmp(exception_jmpbuf, status);
}

void psx_exception_finish_parked_unwind()
{
    if (g_pending_exception_longjmp == 0 || psx_fiber_current() != g_exception_owner_fiber)
        return;
    // Read and cleared before the jump, so the same unwind is not taken twice.
    const int status = g_pending_exception_longjmp;
    g_pending_exception_longjmp = 0;
    g_overlay_cache_hooks.shadow_escape_fixup(g_exc_frame_epoch);
    longjmp(exception_jmpbuf, status);
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc)
{
    // A zero or misaligned PC leaves the earlier latches as they are.
    if (pc == 0 || (pc & 3) != 0)
        return;
    s_compiled_interrupt_resume_pc = pc;
    s_last_interrupt_check_pc = pc;
}

void psx_irq_clear_resume_latches()
{
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = kNoCheckCycle;
}

// A waiting deferred switch makes the answer 0.
int interrupts_scheduler_disk_snapshot_ready() { return s_defer_switch_pending == 0; }

namespace {

// What both the start and a state load clear.
void clear_exception_state()
{
    // The jump buffer, owner fiber and epoch counters are not touched here.
    post_exception_cooldown_until = 0;
    in_exception = 0;
    exception_nest_depth = 0;
    interrupts_drop_deferred_switch();
    g_dirty_safe_resume_pc = 0;
    g_exception_real_epc = 0;
    g_exc_escape_reason = kExcEscapeNone;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    psx_irq_clear_resume_latches();
    s_fast_maintenance = 0;
    total_checks = 0;
}

}  // namespace

void interrupts_exception_state_resync()
{
    // Unlike the start, a load keeps the running totals of entries and blocked reentries and drops
    // the record suppression instead.
    clear_exception_state();
    g_ls_suppress_record = 0;
}

void interrupts_exception_state_init()
{
    clear_exception_state();
    exception_entries_total = 0;
    exception_reentry_blocks = 0;
}

