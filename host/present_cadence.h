// The present cadence applied: the swap interval pushed to the presenters, the video-standard
// tracking, and the wall-clock wait of a frame. Main thread only.
#pragma once

#include "host/present_vsync.h"
#include "runtime/core/frame_pacing.h"

// The PAL period the wall clock uses unless a mod fixed the vblank rate.
inline constexpr double kPalFramePeriodMs = 20.0;

extern FramePacer s_frame_pacer;

void apply_present_cadence();
// Before every wall-clock wait: re-applies the cadence when the guest switches NTSC and PAL.
void present_track_video_standard();
// The period the wall-clock wait uses: 20 ms for PAL without the native-rate mod, else the host
// settings' frame_period_ms.
double present_wait_period_ms();
// The wall-clock wait of a frame: one period, unless driver vsync owns the cadence or the run is
// uncapped. Timed into the diagnostics' pacer counter, as is the next.
void present_wall_clock_wait();
// Fast forward and load turbo: the period divided by their multiplier, whoever owns the cadence
// (nothing when uncapped).
void present_divided_wait(int divisor);
// Forgets the video standard seen (the next tracking call only records it).
void present_cadence_reset_tracking();
