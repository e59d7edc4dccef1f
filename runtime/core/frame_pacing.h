// The deadline pacer that holds the presentation of emulated frames to the console's frame rate
// when the display's vertical sync does not set the cadence.
#pragma once

#include <cstdint>

struct FramePacer {
    uint64_t deadline;  // in host counter ticks; 0 = pacing has not started
};

// Returns when the pacer's deadline has been reached and moves the deadline on by one period (a
// frame length in milliseconds). Late frames are caught up one period at a time; more than twelve
// periods late, or on the first call, pacing restarts from now without waiting.
void frame_pacer_wait(FramePacer* pacer, double period_ms);
