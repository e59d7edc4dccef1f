// Host time: a monotonic millisecond clock and a precise sleep, used outside the emulated machine
// (netplay timing, the frame pacer, renderer and netplay start-up sleeps).
#pragma once

#include <cstdint>

#include "platform/host_clock.h"

// Milliseconds of the high-resolution counter; the system tick count once the counter is known to
// be unavailable.
uint64_t psx_host_mono_ms();
// Blocks the calling thread for ms milliseconds (at most 1,000,000); returns at once for 0.
void psx_host_sleep_ms(uint32_t ms);

// The clock behind both and behind the frame pacer: the Linux clock unless a test installs its own
// (null puts the Linux clock back). The counter frequency is queried again after a change.
void psx_host_time_set_clock(platform::HostClock* clock);
platform::HostClock& psx_host_clock();
// The counter frequency, queried once per clock; 0 when the counter is unavailable.
uint64_t psx_host_counter_frequency();
