// The scheduler loop: each turn restores the current BIOS thread from its TCB (or resumes at a PC
// a state load gave), takes a waiting savestate on the flat stack, and dispatches the thread. Every
// unwind to the loop discards the guest's native frames. Nothing in the loop's frame owns a resource.
#include <cstdio>

#include "platform/byte_io.h"
#include "platform/env_switch.h"
#include "runtime/core/dispatch_state.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/interrupts_exception.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/psx_scheduler_internal.h"
#include "runtime/core/savestate_slots.h"
#include "runtime/core/session_hooks.h"
#include "runtime/core/trap_crash.h"
#include "runtime/core/fatal_halt.h"

// Runs guest threads from one loop whose stack frame is the landing point for every switch, state
// load and exit request. Such a request fills g_sched_escape and jumps; the loop clears what the
// abandoned frames left behind, then reads the escape to choose between leaving, resuming at a
// given PC and restoring the current TCB. If the dispatch returns normally, the loop goes back to
// the thread that made the last switch, tries a session recovery, or ends. The savestate functions
// store the return thread and reach the same loop by the same jump.
SchedEscape g_sched_escape = {};
// Valid only while psx_scheduler_run is active, which g_in_scheduler_run tells.
jmp_buf g_scheduler_jmpbuf;
uint32_t g_in_scheduler_run = 0;
uint32_t g_sched_snapshot_boundary = 0;
uint32_t g_sched_top_level_resume = 0;
// The thread to resume when the current one ends; 0 for none. It is the one piece of scheduler
// state a savestate carries.
uint32_t g_sched_return_tcb = 0;
uint32_t g_return_to_lobby_req = 0;
uint32_t s_sched_unwind_parked = 0;

namespace {

inline constexpr int kSchedUnwind = 1;
inline constexpr size_t kLoopMessage = 112;
inline constexpr size_t kRestoreMessage = 96;

platform::EnvSwitch s_hle_scheduler_switch("PSX_HLE_SCHEDULER");
int s_hle_default = 1;
int s_hle_enabled = -1;  // fixed at the first query

// The native state an unwind to the loop leaves behind; cycles not yet folded are dropped.
void clear_unwound_state()
{
    // The jump skips the code that would have put these back on the way out of the guest's calls,
    // so stale depths and flags would otherwise reach the next dispatch.
    g_overlay_cache_hooks.shadow_scheduler_escape_fixup();
    g_sched_snapshot_boundary = 0;
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
    psx_set_in_device_service(0);
    g_call_unit_depth = 0;
    g_cosim_dirty_pump_site = 0;
    g_dirty_safe_resume_pc = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cyc_take_batch();
    // This runs on the loop's own fiber, so no created fiber is in use and all can be freed.
    psx_sched_discard_thread_fibers();
}

[[noreturn]] void loop_fatal(uint32_t tcb, uint32_t pc)
{
    char message[kLoopMessage];
    std::snprintf(message, sizeof message, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
    trap_crash(message);
}

}  // namespace

// Only the first character counts: 0 turns the scheduler off, as does 01, and other text turns it
// on. The answer is kept, so a switch of scheduler cannot happen while threads are running.
int psx_hle_scheduler_enabled()
{
    if (s_hle_enabled < 0) {
        const std::string& text = s_hle_scheduler_switch.text();
        s_hle_enabled = text.empty() ? s_hle_default : (text[0] == '0' ? 0 : 1);
    }
    return s_hle_enabled;
}

// Has no effect once the first query has fixed the answer, until the switch is reloaded.
void psx_hle_scheduler_set_default(int flag) { s_hle_default = flag != 0 ? 1 : 0; }

void psx_hle_scheduler_reload_switch()
{
    s_hle_scheduler_switch.reload();
    s_hle_enabled = -1;
}

void psx_sched_escape_to_loop(uint32_t kind, uint32_t target, uint32_t resume_pc)
{
    if (g_in_scheduler_run == 0)
        psx_fatal_halt("scheduler escape requested while the scheduler loop is not running");
    g_sched_escape = SchedEscape{kind, target, resume_pc};
    PsxFiber* const loop_fiber = psx_sched_main_fiber();
    if (loop_fiber != nullptr && psx_fiber_current() != loop_fiber) {
        // The loop's jump buffer lives on the loop fiber's stack: the unwind finishes there.
        s_sched_unwind_parked = 1;
        // The loop's fiber wakes inside its own ChangeThread call, sees the parked flag and makes
        // the jump. This fiber is not resumed; the cleanup after the jump destroys it.
        psx_fiber_switch(loop_fiber);
    }
    longjmp(g_scheduler_jmpbuf, kSchedUnwind);
}

uint32_t psx_scheduler_run(CPUState* cpu)
{
    g_in_scheduler_run = 1;
    g_sched_escape.kind = kSchedResumeCurrent;
    for (;;) {
        // Armed anew each turn. After a jump the turn simply goes on from here: what it needs is
        // in globals, and the locals below are set again, so no value has to survive in a
        // register.
        if (setjmp(g_scheduler_jmpbuf) != 0)
            clear_unwound_state();
        const uint32_t kind = g_sched_escape.kind;
        // Tested before a context is touched, so a request to leave runs no more guest code.
        if (kind == kSchedLeave || kind == kSchedReturnToLauncher) {
            g_in_scheduler_run = 0;
            return kind;
        }
        uint32_t pc = 0;
        // The registers are already those of the loaded or interrupted state, so no TCB is
        // restored over them. The kind is reset so that the next turn does not resume at the same
        // PC again.
        if (kind == kSchedResumeAt && g_sched_escape.resume_pc != 0) {
            pc = g_sched_escape.resume_pc;
            g_sched_escape.kind = kSchedResumeCurrent;
            cpu->pc = pc;
            psx_irq_arm_compiled_resume_pc(pc);
        } else {
            // A thread switch needs no case of its own, since the current-thread cell already
            // names the new thread. Without a valid TCB, as before the guest kernel has built its
            // table, execution goes on at cpu->pc.
            const uint32_t t = psx_sched_current_tcb(cpu);
            g_sched_escape.kind = kSchedResumeCurrent;
            if (psx_sched_tcb_valid(cpu, t)) {
                pc = psx_restore_context_from_tcb(cpu, t);
                if (!psx_is_dispatchable(pc))
                    loop_fatal(t, pc);
                cpu->pc = pc;
            } else {
                pc = cpu->pc;
            }
        }
        // The registers are complete here and no guest frames lie on the stack, so the PC alone
        // says where to resume. If the poll unwinds instead of returning, the cleanup lowers the
        // flag.
        if (savestate_pending() != 0 && psx_is_dispatchable(pc)) {
            g_sched_snapshot_boundary = 1;
            g_savestate_poll_hooks.poll(cpu, pc);
            g_sched_snapshot_boundary = 0;
        }
        psx_dispatch(cpu, pc);

        // Reached only when the guest code returned instead of unwinding. If A switched to B and B
        // ends, A is still recorded here, becomes current and is restored in the next turn. The
        // record is cleared first, so A's own end does not resume it again.
        const uint32_t back = g_sched_return_tcb;
        if (psx_sched_tcb_valid(cpu, back) && back != psx_sched_current_tcb(cpu)) {
            // The thread that switched into the one that ended is resumed.
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(cpu, back);
            g_sched_escape.kind = kSchedSwitched;
            psx_sched_escape_ring_append(back, back, cpu);
            continue;
        }
        // A recovered PC of 0 counts as no recovery, and the run ends.
        uint32_t recovered = 0;
        if (psx_session_rb_recover_null_pc(cpu, &recovered) != 0 && recovered != 0) {
            g_sched_escape = SchedEscape{kSchedResumeAt, 0, recovered};
            continue;
        }
        g_in_scheduler_run = 0;
        return kSchedLeave;
    }
}

int psx_scheduler_top_level_resume_active() { return g_sched_top_level_resume != 0; }
void psx_scheduler_top_level_resume_clear() { g_sched_top_level_resume = 0; }
int psx_scheduler_snapshot_boundary_active() { return g_sched_snapshot_boundary != 0; }
int psx_scheduler_disk_snapshot_ready() { return interrupts_scheduler_disk_snapshot_ready(); }
uint32_t psx_scheduler_snapshot_return_tcb() { return g_sched_return_tcb; }

// The first word is the return TCB and the other three are zero, which the check insists on. A TCB
// of 0x1234 is stored as 34 12 00 00. A null buffer or wrong size writes nothing.
void psx_scheduler_snapshot_write(uint8_t* buf, uint32_t size)
{
    if (buf == nullptr || size != kSchedulerSnapshotBytes)
        return;
    platform::le_put_u32(buf, g_sched_return_tcb);
    platform::le_put_u32(buf + 4, 0);
    platform::le_put_u32(buf + 8, 0);
    platform::le_put_u32(buf + 12, 0);
}

int psx_scheduler_snapshot_check(const uint8_t* buf, uint32_t size, uint32_t tcb_table_base, uint32_t tcb_table_size)
{
    if (buf == nullptr || size != kSchedulerSnapshotBytes)
        return 0;
    const uint32_t return_tcb = platform::le_get_u32(buf);
    if (platform::le_get_u32(buf + 4) != 0 || platform::le_get_u32(buf + 8) != 0 || platform::le_get_u32(buf + 12) != 0)
        return 0;
    // 0 means no return thread and is accepted whatever the table words are.
    return return_tcb == 0 || psx_sched_tcb_in_table(tcb_table_base, tcb_table_size, return_tcb);
}

void psx_scheduler_snapshot_apply(const uint8_t* buf)
{
    g_sched_return_tcb = platform::le_get_u32(buf);
    // Drops an older escape, whose resume PC belongs to the state being replaced.
    g_sched_escape = SchedEscape{kSchedResumeCurrent, 0, 0};
    g_sched_top_level_resume = 0;
}

// Needs the restored RAM in place already, because the table words come from it. A refused payload
// changes nothing.
int psx_scheduler_snapshot_read(const uint8_t* buf, uint32_t size, CPUState* cpu)
{
    if (buf == nullptr || cpu == nullptr || size != kSchedulerSnapshotBytes)
        return 0;
    // The table words are read only when there is a thread to find in it.
    const bool thread = platform::le_get_u32(buf) != 0;
    const uint32_t base = thread ? cpu->read_word(kTcbTableBaseAddress) : 0;
    const uint32_t table = thread ? cpu->read_word(kTcbTableSizeAddress) : 0;
    if (!psx_scheduler_snapshot_check(buf, size, base, table))
        return 0;
    psx_scheduler_snapshot_apply(buf);
    return 1;
}

// Returns 0 when no flat resume is possible; otherwise it does not return, and the loop comes to
// its savestate poll with this PC. The boundary test matters because a poll made from the loop is
// already on the flat stack, and unwinding again would repeat without end.
int psx_scheduler_snapshot_at(uint32_t pc)
{
    if (g_in_scheduler_run == 0 || g_sched_snapshot_boundary != 0 || !psx_is_dispatchable(pc))
        return 0;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_sched_escape_to_loop(kSchedResumeAt, 0, pc);
}

void psx_scheduler_resume_at(uint32_t pc)
{
    if (!psx_is_dispatchable(pc)) {
        char message[kRestoreMessage];
        std::snprintf(message, sizeof message, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        trap_crash(message);
    }
    // Set before the escape, which does not return; it stays set until cleared or another snapshot
    // is applied.
    g_sched_top_level_resume = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_sched_escape_to_loop(kSchedResumeAt, 0, pc);
}

// The request stays recorded until it is cleared. With the loop running the call does not return;
// otherwise only the flag is set.
void psx_request_return_to_lobby()
{
    g_return_to_lobby_req = 1;
    if (g_in_scheduler_run != 0)
        psx_sched_escape_to_loop(kSchedReturnToLauncher, 0, 0);
}

int psx_return_to_lobby_requested() { return g_return_to_lobby_req != 0; }
void psx_clear_return_to_lobby() { g_return_to_lobby_req = 0; }
