// The pad a headless netplay peer plays. Released, unless PSX_NET_SCRIPTED_PAD gives a seed (any
// number but 0): then the pad holds one d-pad direction, or nothing, for a stretch of ticks, each
// stretch's choice drawn from the seed and the stretch's number. Peers given different seeds play
// input that differs between them and changes over time, so a match without players still has
// predictions that miss; the same seed plays the same input on every run.
#pragma once

#include <cstdint>

// The pad's buttons (active low) at `tick`; all released while the switch is off.
uint16_t scripted_pad_buttons(uint32_t tick);
// Reads the switch again (tests change the environment).
void scripted_pad_reload();
