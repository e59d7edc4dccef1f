// The widescreen projection the frame loop keeps: whether widescreen is engaged, the game's
// native-wide request, and the projection (GTE aspect and widescreen engine mode) that follows the
// display aspect. Main thread only.
#pragma once

#include <cstdint>

extern int g_ws_projection_mode;
extern int g_ws_projection_num;
extern int g_ws_projection_den;

// Widescreen engages when the game starts; the shell disengages it at each launch.
bool ws_engaged();
void ws_set_engaged(bool engaged);
// The game's widescreen configuration as the shell reads it: the sprite anchor tag address and the
// HUD squash, and its native-wide request. Only stored: the projection follows at its next refresh.
void ws_set_game_config(uint32_t anchor_addr, uint8_t hud_sprt);
void ws_set_game_native_wide(int native_wide);
uint32_t ws_anchor_addr();
uint8_t ws_hud_sprt();

void psx_ws_set_native_wide(int on);
unsigned psx_ws_get_native_wide();
// Pushes the projection for the current display aspect when it changed (nothing until engaged).
void refresh_widescreen_projection();
