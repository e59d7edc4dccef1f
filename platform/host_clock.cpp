/*
 * Reads the kernel's clocks and turns their seconds and nanoseconds into single 64-bit counts. The
 * counter, the sleep and monotonic_ns share CLOCK_MONOTONIC, so their times can be compared;
 * tick_ms uses the coarse variant, which is cheaper but may lag behind them.
 */
#include "platform/host_clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

inline constexpr uint64_t kNsPerSecond = 1000000000;
inline constexpr uint64_t kNsPerMs = 1000000;

uint64_t to_ns(const timespec& ts) { return uint64_t(ts.tv_sec) * kNsPerSecond + uint64_t(ts.tv_nsec); }

class LinuxClock final : public HostClock {
public:
    uint64_t counter_frequency() override
    {
        timespec res{};
        // Ticks are nanoseconds whatever the clock's resolution is; the query only tests that the
        // clock can be used.
        return clock_getres(CLOCK_MONOTONIC, &res) == 0 ? kNsPerSecond : 0;
    }

    bool counter(uint64_t* ticks) override
    {
        timespec ts{};
        if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
            return false;
        *ticks = to_ns(ts);
        return true;
    }

    uint64_t tick_ms() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return to_ns(ts) / kNsPerMs;
    }

    void sleep_ms(uint32_t ms) override
    {
        timespec now{};
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
            return;
        const uint64_t deadline = to_ns(now) + uint64_t(ms) * kNsPerMs;
        // The nanosecond part must stay below one second, hence the split: 5.999 s plus 2 ms is
        // 6001000000 ns, which becomes 6 s and 1000000 ns.
        const timespec until{time_t(deadline / kNsPerSecond), long(deadline % kNsPerSecond)};
        // A signal interrupts the sleep; the absolute deadline lets it simply continue.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
};

}  // namespace

uint64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return to_ns(ts);
}

HostClock& host_clock_linux()
{
    // Built on the first call and shared by all callers.
    static LinuxClock clock;
    return clock;
}

}  // namespace platform
