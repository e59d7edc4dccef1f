// The widescreen engine's scene evidence from the GTE: how many vertices each frame projects.
#pragma once

#include <cstdint>

// Called by the GTE after each RTPS (1 vertex) or RTPT (3).
void psx_ws_note_gte_project(int vertices);

// The evidence, frame numbers being the low 32 bits of the host frame counter.
extern int32_t ws_gte_frame;
extern int32_t ws_gte_count;
extern int32_t ws_gte_prev_verts;
extern int32_t ws_last_gte_stamp;
extern int32_t ws_last_world3d_stamp;
extern int32_t ws_sust_world3d_stamp;
extern int ws_gte_game_mode_cfg;
