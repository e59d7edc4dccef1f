// Hands the [widescreen] tables of the game configuration to the widescreen engine: the one place
// where the configuration record becomes the engine's settings record.
#pragma once

#include "config/game_config.h"
#include "runtime/widescreen/ws_settings.h"

WsSettings ws_settings_from_game_config(const CorvaneV4::GameConfig& config);

// Calls every setter of the engine once with the game's values, with the display's native-wide
// request, the OpenGL renderer's wide fast path and the GTE's dome call sites in their places
// (start-up, after game.toml is read).
void push_widescreen_settings(const CorvaneV4::GameConfig& config);
