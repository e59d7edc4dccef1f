// The clock of the overlay code cache's background work (compile back-off, autocapture cooldown):
// the host's real clock, or a test's fake.
#pragma once

#include "platform/host_clock.h"

platform::HostClock& overlay_clock();
// Null restores the real clock.
void overlay_test_set_clock(platform::HostClock* clock);
