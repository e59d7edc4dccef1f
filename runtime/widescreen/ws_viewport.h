// The widescreen engine's view of the display: the mode and squeeze ratio, the 4:3 display width, the
// netplay local half viewport, the margins, the native-wide drawing target and the widened
// drawing-area bounds.
#pragma once

#include <cstdint>

// Width of the 4:3 display in pixels, or of the local half viewport.
int ws_disp_w();
// Culling margin per side, guard included (0 when nothing widens).
int psx_ws_x_margin();
// Native-wide margin per side, no guard; 0 unless mode 2 is in effect.
int ws_nw_offset();
int ws_nw_extra();
int ws_nw_present_width();
int gpu_ws_netplay_local_viewport_width();
int gpu_ws_netplay_local_viewport_base_x();

// The netplay local viewport: 1 when valid; any pointer may be null.
int ws_local_viewport_layout(int* x, int* half, int* width, int* margin);
int ws_local_viewport_draw_target(int* x);
int ws_display_viewport_draw_target(int* x);
// The local viewport's base x when valid, else 0.
int ws_viewport_base();
// 1 when the drawing area is a native-wide target and mode 2 is in effect.
int ws_draw_area_is_wide_target();
// Mode 0 off, 1 GTE widening (2D squeezed), 2 native-wide targets; num:den is the display aspect
// (non-positive terms give 4:3). Re-targets native-wide drawing.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
void gpu_ws_set_netplay_local_viewport(int enable, int slot);
// Re-targets native-wide drawing after a configuration, draw-area or snapshot change.
void ws_nw_sync_target();
// Horizontal drawing-area bounds used to reject primitives, widened into the margins of a
// native-wide target.
void draw_area_host_x_bounds(int32_t* left, int32_t* right);
