// The exception frame of the innermost interrupt delivery and the unwinds that end its handler, with
// the check's state words the frame's start and a state load clear. The check, the delivery and the
// thread scheduler all read this state; it depends on none of them.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_fiber.h"

// Exception state of the innermost delivery (in_exception is interrupts.h's).
extern int32_t exception_nest_depth;
extern uint64_t post_exception_cooldown_until;
extern uint32_t g_exception_real_epc;
extern uint32_t g_exc_escape_reason;
extern uint32_t g_rfe_escape_pending;
extern jmp_buf exception_jmpbuf;
extern uint64_t g_exc_setjmp_epoch;
// The epoch of the innermost live exception frame: the value the counter took when it was set up.
// An unwind to that frame leaves everything begun at that epoch or later.
extern uint64_t g_exc_frame_epoch;
extern PsxFiber* g_exception_owner_fiber;
extern int32_t g_pending_exception_longjmp;
extern uint64_t total_checks;
extern uint64_t exception_entries_total;
extern uint64_t exception_reentry_blocks;

// How the running handler ends (g_exc_escape_reason).
inline constexpr uint32_t kExcEscapeNone = 0;
inline constexpr uint32_t kExcEscapeRfe = 1;
inline constexpr uint32_t kExcEscapeChangeThread = 2;
inline constexpr uint32_t kExcEscapeSentinel = 3;

// Unwind statuses of the delivery frame.
inline constexpr int kExcUnwindRfe = 1;
inline constexpr int kExcUnwindContextRestore = 2;

// The check's state words: a deferred thread switch waiting (and from and to which thread), the
// resume PC of generated code the check was called with, the resume PC and cycle of the last check
// that recorded them, and the count of fast checks (the polls run at every kPsxCheckPollPeriodMask
// + 1st).
extern uint32_t s_defer_switch_pending;
extern uint32_t s_defer_switch_from;
extern uint32_t s_defer_switch_target;
extern uint32_t s_compiled_interrupt_resume_pc;
extern uint32_t s_last_interrupt_check_pc;
extern uint64_t s_last_interrupt_check_cycle;
extern uint32_t s_fast_maintenance;
inline constexpr uint64_t kNoCheckCycle = ~uint64_t(0);

// Drops the deferred thread switch.
inline void interrupts_drop_deferred_switch()
{
    s_defer_switch_pending = 0;
    s_defer_switch_from = 0;
    s_defer_switch_target = 0;
}

// Escapes of the running handler.
void psx_rfe_mark_escape();
void psx_rfe_escape_check(CPUState* cpu);
[[noreturn]] void psx_exception_longjmp();
void psx_restore_state_escape();
// Unwinds to the delivery frame with status, on the fiber that owns it.
[[noreturn]] void deferred_exception_longjmp(int status);
// Completes an unwind parked for the running fiber, if one is parked for it (the fiber scheduler
// calls it whenever a fiber runs again).
void psx_exception_finish_parked_unwind();

// Resume latches and queries.
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches();
int interrupts_scheduler_disk_snapshot_ready();

// The exception state at start (interrupts_init) and after a state load (interrupts_resync_after_restore).
void interrupts_exception_state_init();
void interrupts_exception_state_resync();
