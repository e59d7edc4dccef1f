// The input guard after a menu closes, a savestate loads or the controller route swaps: the pad
// sampler shows released pads for 90 ms, then until nothing is held, 700 ms at most. Main thread
// only.
#pragma once

#include <cstdint>

// The guard's deadlines (host ms; 0: no guard), which the pad sampler reads and clears.
extern uint64_t g_savestate_input_guard_min_until;
extern uint64_t g_savestate_input_guard_max_until;
// Arms the guard from now on the host's monotonic clock.
void host_input_guard_arm();
// Arms the guard from `now_ms`, a pause menu's own clock.
void host_input_guard_arm_from(uint64_t now_ms);
