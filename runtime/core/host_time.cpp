/*
 * Serves time and sleep from one replaceable clock, where a null pointer stands for the Linux
 * clock. The counter frequency is cached beside it, and changing the clock makes the next query
 * ask again.
 */
#include "runtime/core/host_time.h"

#include <atomic>

namespace {

inline constexpr uint32_t kMaxSleepMs = 1000000;
inline constexpr uint64_t kMsPerSecond = 1000;

std::atomic<platform::HostClock*> s_clock{nullptr};
// The frequency query runs once; two threads racing on it store the same value.
std::atomic<bool> s_frequency_queried{false};
std::atomic<uint64_t> s_frequency{0};

}  // namespace

platform::HostClock& psx_host_clock()
{
    platform::HostClock* clock = s_clock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : platform::host_clock_linux();
}

void psx_host_time_set_clock(platform::HostClock* clock)
{
    // The clock is stored first: with the flag cleared first, a query in between could cache the
    // old clock's frequency.
    s_clock.store(clock, std::memory_order_release);
    s_frequency_queried.store(false, std::memory_order_release);
}

uint64_t psx_host_counter_frequency()
{
    if (!s_frequency_queried.load(std::memory_order_acquire)) {
        s_frequency.store(psx_host_clock().counter_frequency(), std::memory_order_relaxed);
        // Set after the value, with release order, so a thread that sees the flag also sees the
        // frequency.
        s_frequency_queried.store(true, std::memory_order_release);
    }
    return s_frequency.load(std::memory_order_relaxed);
}

uint64_t psx_host_mono_ms()
{
    platform::HostClock& clock = psx_host_clock();
    const uint64_t frequency = psx_host_counter_frequency();
    uint64_t ticks = 0;
    // A zero frequency leaves here, before the divisions. At 10,000,000 ticks a second, 25,000,000
    // ticks give 2000 + 500 = 2500 ms.
    if (frequency == 0 || !clock.counter(&ticks))
        return clock.tick_ms();
    // Whole seconds and the remainder apart, so that ticks * 1000 cannot overflow.
    return ticks / frequency * kMsPerSecond + ticks % frequency * kMsPerSecond / frequency;
}

void psx_host_sleep_ms(uint32_t ms)
{
    if (ms == 0)
        return;
    psx_host_clock().sleep_ms(ms > kMaxSleepMs ? kMaxSleepMs : ms);
}
