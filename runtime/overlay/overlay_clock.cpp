/*
 * Hands out the clock a test has set, or the Linux host clock while the stored pointer is null.
 */
#include "runtime/overlay/overlay_clock.h"

#include <atomic>

namespace {

std::atomic<platform::HostClock*> s_clock{nullptr};

}  // namespace

platform::HostClock& overlay_clock()
{
    platform::HostClock* c = s_clock.load(std::memory_order_acquire);
    return c != nullptr ? *c : platform::host_clock_linux();
}

void overlay_test_set_clock(platform::HostClock* clock) { s_clock.store(clock, std::memory_order_release); }
