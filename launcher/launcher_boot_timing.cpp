/*
 * Measures elapsed time between start-up marks with a host counter; the first mark reads the
 * switches and fixes the origin, and later marks only look at that stored decision.
 */
#include "launcher/launcher_boot_timing.h"

#include <cstdint>
#include <cstdio>

#include "platform/env_switch.h"
#include "platform/host_clock.h"

namespace {

constexpr double kMsPerSecond = 1000.0;

platform::EnvSwitch s_psx_switch{"PSX_LAUNCHER_BOOT_TIMING"};
platform::EnvSwitch s_lng_switch{"LNG_BOOT_TIMING"};

int32_t s_on = -1;  // -1 not yet decided, 0 off, 1 on
uint64_t s_freq = 0;
uint64_t s_t0 = 0;
uint64_t s_prev = 0;

const char* value_of(platform::EnvSwitch& variable) { return variable.is_set() ? variable.text().c_str() : nullptr; }

}  // namespace

bool launcher_boot_timing_wanted(const char* psx_value, const char* lng_value)
{
    const char* value = psx_value && psx_value[0] != '\0' ? psx_value : lng_value;
    return value && value[0] != '\0' && value[0] != '0';
}

void launcher_boot_timing_mark(const char* text)
{
    platform::HostClock& clock = platform::host_clock_linux();
    if (s_on < 0) {
        // Off is stored first, so a zero frequency or a failed counter read leaves timing off for
        // the rest of the run and the divisions below never see a zero.
        s_on = 0;
        s_freq = clock.counter_frequency();
        if (launcher_boot_timing_wanted(value_of(s_psx_switch), value_of(s_lng_switch)) && s_freq != 0 &&
            clock.counter(&s_t0)) {
            s_prev = s_t0;
            s_on = 1;
        }
    }
    if (s_on == 0)
        return;
    uint64_t now = s_prev;
    clock.counter(&now);
    // At 1,000,000 ticks a second, 2,500 ticks since the previous mark give 2.5 ms.
    const double step = double(now - s_prev) * kMsPerSecond / double(s_freq);
    const double total = double(now - s_t0) * kMsPerSecond / double(s_freq);
    s_prev = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", step, total, text && text[0] ? text : "?");
    std::fflush(stderr);
}
