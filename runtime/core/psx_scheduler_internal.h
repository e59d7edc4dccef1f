// What the scheduler's files share: the fiber side of ChangeThread and the unwind parked for the
// loop's own fiber.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_fiber.h"

// The loop's unwind requested on another fiber, finished when the loop's fiber runs again.
extern uint32_t s_sched_unwind_parked;

// The fiber of the converted emulation thread (null until the first fiber switch).
PsxFiber* psx_sched_main_fiber();
int32_t psx_sched_change_thread_fiber(CPUState* cpu);
// Frees every created thread fiber: an unwind to the loop has discarded their native frames.
void psx_sched_discard_thread_fibers();

// ChangeThread's fallback: the current thread continues with the context saved in its TCB.
int32_t psx_sched_return_to_current(CPUState* cpu);
// Halts: the exception sentinel was about to be used as a thread's resume PC.
[[noreturn]] void psx_sched_sentinel_fatal(uint32_t tcb, const char* where);
