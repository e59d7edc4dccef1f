// The host loop's presentation state of one session, back to where a fresh boot starts: the FPS
// readout's title and sampling bases, the frame pacer, the frame-skip counters (turbo, FMV skip, the
// netplay 24-bit divider), the FMV and 24-bit display tracking, the audio fade-in, the 60 FPS
// smoothing, and the flags for a disabled-display present, a forced present after a load and a held
// software picture. The shell calls it at the start of every session, before the BIOS is loaded, so
// a rematch starts as the first boot did. Main thread only.
#pragma once

void host_present_state_reset();
