// The 2D background streamer: in native-wide mode a tile-layer game must stream more 16-pixel
// columns on each side, so generated code calls these hooks at the streamer's configured sites.
// Every hook is the identity unless mode 2 is in effect on a display at most 384 pixels wide.
#pragma once

#include <cstdint>

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap);
void gpu_ws_bg2d_set_parent_links(int on);

int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap);

// The fixed variants of the title the streamer was written for.
int32_t psx_ws_qzr6_bg_cols(int32_t n);
int32_t psx_ws_qzr6_bg_startcol(int32_t col);
int32_t psx_ws_qzr6_bg_startx(int32_t x);
int32_t psx_ws_qzr6_bg_stream_left(int32_t x);
int32_t psx_ws_qzr6_bg_stream_right(int32_t x);
int32_t psx_ws_qzr6_bg_undercap(int32_t count);
int32_t psx_ws_qzr6_bg_bufbase(int32_t v);
void psx_ws_qzr6_bg_stage_init();
void psx_ws_qzr6_bg_refill_all();

// Debug: the fresh-column refill switch, its last column count and a comparison of the rings.
int gpu_ws_qzr6_set_freshfix(int on);
int gpu_ws_qzr6_freshfix_get();
int gpu_ws_qzr6_refill_cols();
// Entries compared; the number that differ goes to bad when not null.
int gpu_ws_qzr6_validate(int* bad);

extern uint32_t g_qzr6_void_generation;
