// Whether the game has started, as the function trace marks it: the bus and the dispatch loop ask it
// at every turn without the rest of the trace.
#pragma once

#include <cstdint>

// 1 from the first dispatch of the game's entry (or fntrace_set_game_started) until the next boot.
extern uint32_t g_fntrace_game_started;

int32_t fntrace_is_game_started();
