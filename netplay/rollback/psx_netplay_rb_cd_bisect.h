// The CD bisect window of PSX_RB_CD_BISECT: the netplay ticks during which the CD-ROM drive logs its
// command traffic, so the logs of two peers can be compared line by line. Main thread only.
#pragma once

#include <cstdint>

// With the switch on, keeps the window open from `tick` through tick + span (0: the configured
// span), as a media resume asks.
void psx_netplay_cd_bisect_arm(uint32_t tick, uint32_t span);
// 1 while the window is open: with the switch on, in a session whose simulation tick lies in the
// traced range or within an arm; without a session, when the range starts at tick 0 or an arm came.
int psx_netplay_cd_bisect_active();
// Once per finished tick with a bound CPU, while the window is open: one line of the machine's
// drive, decoder and display state at that tick.
void psx_netplay_cd_bisect_tick(uint32_t tick);
// The resume after a rollback snapshot load: one line of where the guest goes on and what the
// drive and the media were doing; a resume into media or a read opens the window from `live`.
void psx_netplay_cd_bisect_note_resume(uint32_t pc, uint32_t sr, uint32_t live, bool media);
// A start, a shutdown or a cold reset closes an arm and forgets the last traced tick.
void np_cd_bisect_reset();
