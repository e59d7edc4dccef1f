// The host's monotonic clock and precise sleep, behind a small interface so that pacing code can be
// driven by a fake clock in tests. The Linux clock reads CLOCK_MONOTONIC in nanoseconds and sleeps
// with clock_nanosleep to an absolute deadline.
#pragma once

#include <cstdint>

namespace platform {

class HostClock {
public:
    virtual ~HostClock() = default;
    // Ticks per second of the high-resolution counter; 0 when it is unavailable.
    virtual uint64_t counter_frequency() = 0;
    // Reads the high-resolution counter; false when it cannot be read.
    virtual bool counter(uint64_t* ticks) = 0;
    // The system's coarse tick count in milliseconds.
    virtual uint64_t tick_ms() = 0;
    // Blocks the calling thread for ms milliseconds.
    virtual void sleep_ms(uint32_t ms) = 0;
};

// The process's real clock.
HostClock& host_clock_linux();

// The monotonic clock in nanoseconds, for code that must not go through the clock object (a signal
// handler, a capture that waits on another thread): clock_gettime is async-signal-safe.
uint64_t monotonic_ns();

}  // namespace platform
