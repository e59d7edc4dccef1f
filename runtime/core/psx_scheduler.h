// The BIOS thread scheduler: the top-level loop that runs guest code, the guest kernel's thread
// control blocks, and the two ways to switch threads. The high-level scheduler (the default) saves
// the old thread into its TCB and unwinds the native stack by a long jump to the loop, which
// restores the new thread and dispatches it from a flat stack; the fiber scheduler gives each guest
// thread its own host fiber. Savestates use the loop's flat resume point.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/cop0_sr.h"
#include "runtime/core/guest_kernel_tcb.h"

// Kinds of g_sched_escape.
inline constexpr uint32_t kSchedResumeCurrent = 0;
inline constexpr uint32_t kSchedSwitched = 1;
inline constexpr uint32_t kSchedResumeAt = 2;
inline constexpr uint32_t kSchedLeave = 3;
inline constexpr uint32_t kSchedReturnToLauncher = 4;

struct SchedEscape {
    uint32_t kind;
    uint32_t target;  // informational
    uint32_t resume_pc;
};

extern SchedEscape g_sched_escape;
extern jmp_buf g_scheduler_jmpbuf;
extern uint32_t g_in_scheduler_run;
extern uint32_t g_sched_snapshot_boundary;
extern uint32_t g_sched_top_level_resume;
extern uint32_t g_sched_return_tcb;
extern uint32_t g_return_to_lobby_req;

// Why this layer last set the resume PC to 0 (g_pc0_reason of the interrupt controller's header).
inline constexpr uint32_t kPc0ChangeThreadSelf = 1;
inline constexpr uint32_t kPc0FiberCameBack = 2;
inline constexpr uint32_t kPc0CriticalSection = 3;

// Runs guest code from cpu->pc until it ends (3) or the launcher is asked for (4).
uint32_t psx_scheduler_run(CPUState* cpu);
int psx_hle_scheduler_enabled();
void psx_hle_scheduler_set_default(int flag);
// Forgets the decision so PSX_HLE_SCHEDULER is read again (tests change it).
void psx_hle_scheduler_reload_switch();

uint32_t psx_sched_current_tcb(CPUState* cpu);
void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb);
int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb);
// The same test against the kernel's table words as given.
int psx_sched_tcb_in_table(uint32_t table_base, uint32_t table_size, uint32_t tcb);
void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb);
inline int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != kPsxExceptionSentinel; }

// Sets the escape and unwinds to the loop; on a fiber other than the loop's own, the unwind is
// parked and finished there. Halts when the loop is not running.
[[noreturn]] void psx_sched_escape_to_loop(uint32_t kind, uint32_t target, uint32_t resume_pc);

int psx_scheduler_top_level_resume_active();
void psx_scheduler_top_level_resume_clear();
int psx_scheduler_snapshot_boundary_active();
int psx_scheduler_disk_snapshot_ready();

// Savestate support: the 16-byte payload and the flat resume point.
inline constexpr uint32_t kSchedulerSnapshotBytes = 16;
uint32_t psx_scheduler_snapshot_return_tcb();
void psx_scheduler_snapshot_write(uint8_t* buf, uint32_t size);
int psx_scheduler_snapshot_read(const uint8_t* buf, uint32_t size, CPUState* cpu);
// The read in two steps for a loader that has the new RAM only as a payload yet: the check against
// the kernel's table words as they will be (changes nothing), then the apply of a checked payload.
int psx_scheduler_snapshot_check(const uint8_t* buf, uint32_t size, uint32_t tcb_table_base, uint32_t tcb_table_size);
void psx_scheduler_snapshot_apply(const uint8_t* buf);
int psx_scheduler_snapshot_at(uint32_t pc);
void psx_scheduler_resume_at(uint32_t pc);

void psx_request_return_to_lobby();
int psx_return_to_lobby_requested();
void psx_clear_return_to_lobby();

// ChangeThread (system call 3) under the scheduler in use; the system-call result.
int32_t psx_sched_change_thread(CPUState* cpu);

// Diagnostic rings.
inline constexpr uint32_t kSchedRingSize = 256;
struct SchedEscapeRecord {
    uint32_t seq, frame, kind, from_tcb, to_tcb, zero, resume_pc, ra, sp;
};
struct ThreadCtxRecord {
    uint32_t seq, frame;
    uint8_t direction;  // 0 saved to a TCB, 1 restored from one
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
};
extern SchedEscapeRecord g_sched_escape_ring[kSchedRingSize];
extern uint64_t g_sched_escape_seq;
extern ThreadCtxRecord g_thread_ctx_ring[kSchedRingSize];
extern uint64_t g_thread_ctx_ring_seq;
void psx_sched_escape_ring_append(uint32_t from, uint32_t to, const CPUState* cpu);
