#include "runtime/core/frame_pacing.h"

#include <algorithm>

#include "runtime/core/host_time.h"

namespace {

// More than this many periods late, pacing re-anchors at now instead of rushing to catch up.
inline constexpr uint64_t kReanchorPeriods = 12;
inline constexpr double kMsPerSecond = 1000.0;
inline constexpr uint64_t kMsPerSecondTicks = 1000;
// Sleep while this many milliseconds or more remain, one less than remains; spin the rest.
inline constexpr uint64_t kMinSleepMs = 2;

uint64_t read_counter(platform::HostClock& clock)
{
    uint64_t ticks = 0;
    clock.counter(&ticks);
    return ticks;
}

// One period in counter ticks; a period that is not positive (or not a number) is 0, and a huge one
// is cut so that the deadline arithmetic cannot overflow.
uint64_t period_ticks(double period_ms, uint64_t frequency)
{
    const double ticks = period_ms / kMsPerSecond * double(frequency);
    if (!(ticks > 0.0))
        return 0;
    constexpr double kMaxTicks = 1.0e15;
    return uint64_t(std::min(ticks, kMaxTicks));
}

}  // namespace

void frame_pacer_wait(FramePacer* pacer, double period_ms)
{
    platform::HostClock& clock = psx_host_clock();
    const uint64_t frequency = psx_host_counter_frequency();
    const uint64_t period = period_ticks(period_ms, frequency);
    uint64_t now = read_counter(clock);

    if (pacer->deadline == 0 || now >= pacer->deadline + kReanchorPeriods * period) {
        pacer->deadline = now + period;
        return;
    }
    if (now >= pacer->deadline) {
        pacer->deadline += period;
        return;
    }
    while (now < pacer->deadline) {
        const uint64_t ms = frequency == 0 ? 0 : std::min(pacer->deadline - now, period) * kMsPerSecondTicks / frequency;
        if (ms >= kMinSleepMs) {
            psx_host_sleep_ms(uint32_t(ms - 1));
            now = read_counter(clock);
            continue;
        }
        while (now < pacer->deadline)
            now = read_counter(clock);
    }
    pacer->deadline += period;
}
