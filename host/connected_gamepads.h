// The gamepads SDL reports, opened on first sight and kept open until they go away; the developer
// merge, the mod controller policy and the input guard read every one of them. Main thread only.
#pragma once

#include "host/player_input.h"
#include "platform/sdl_shim.h"

// Returns how many were stored.
int connected_gamepads(platform::SdlGamepad** out, int capacity);
// The stand-in player through which the developer merge reads one more gamepad: gamepad mode,
// that gamepad's GUID, analog, the default threshold.
PlayerInput merge_player_for(platform::SdlGamepad* pad);
// Closes the gamepads connected_gamepads opened.
void close_connected_gamepads();
