// The widescreen projection the frame loop keeps: whether widescreen is engaged, the game's
// native-wide request, and the projection (GTE aspect and widescreen engine mode) that follows the
// display aspect. Main thread only.
#pragma once

#include <cstdint>

extern bool g_ws_engaged;
extern int g_ws_native_wide;
extern int g_ws_projection_mode;
extern int g_ws_projection_num;
extern int g_ws_projection_den;
extern uint32_t g_ws_anchor_addr;
extern uint8_t g_ws_hud_sprt;

void psx_ws_set_native_wide(int on);
unsigned psx_ws_get_native_wide();
// Pushes the projection for the current display aspect when it changed (nothing until engaged).
void refresh_widescreen_projection();
