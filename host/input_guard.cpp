/*
 * Arming turns one start time into two absolute deadlines, and arming again replaces both; a guard
 * armed at 1000 ms gets the deadlines 1090 and 1700.
 */
#include "host/input_guard.h"

#include "runtime/core/host_time.h"

uint64_t g_savestate_input_guard_min_until = 0;
uint64_t g_savestate_input_guard_max_until = 0;

namespace {

inline constexpr uint64_t kInputGuardMinMs = 90;
inline constexpr uint64_t kInputGuardMaxMs = 700;

}  // namespace

void host_input_guard_arm() { host_input_guard_arm_from(psx_host_mono_ms()); }

void host_input_guard_arm_from(uint64_t now_ms)
{
    g_savestate_input_guard_min_until = now_ms + kInputGuardMinMs;
    g_savestate_input_guard_max_until = now_ms + kInputGuardMaxMs;
}
