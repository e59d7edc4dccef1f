// The netplay timing line (PSX_NETPLAY_TIMING): the guest and admission time of each admitted
// frame, which the admission barrier stamps, and the gaps between the presents of a running
// session, which every presenter notes; the FPS readout takes both. Main thread only.
#pragma once

#include <cstdint>

bool netplay_timing_enabled();

// The barrier's stamps (host counter ticks): the start of an admission, which closes the guest
// time since the last one ended, and its end.
void netplay_timing_admit_started(uint64_t start);
void netplay_timing_admit_ended(uint64_t start, uint64_t end);

// The admitted frames and their guest and admission ticks since the last take.
struct NetplayTimingTotals {
    uint64_t frames;
    uint64_t guest_ticks;
    uint64_t admit_ticks;
};
uint64_t netplay_timing_frames();
// Returns the totals and starts them again from zero.
NetplayTimingTotals netplay_timing_take();

// A present of a running session, when the timing line is on.
void netplay_note_present();
// Takes the recorded present gaps (at most 128) into out; returns the count and empties the list.
int netplay_take_present_gaps(uint32_t* out, int capacity);
