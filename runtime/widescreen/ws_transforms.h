// The widescreen engine's per-primitive transforms, called by GP0 execution before the drawing
// offset is added: squeezing about an anchor or pivot in mode 1, shifting and stretching into the
// margins in mode 2. Coordinates are raw GP0 vertex values. In mode 0 each one changes nothing.
#pragma once

#include <cstdint>

#include "runtime/widescreen/ws_viewport.h"

// 1 and the anchor when the packet is a tagged sprite and squeezing applies.
int ws_tagged_anchor(int32_t* anchor);
// Pivot x for a HUD element spanning [x, x + w).
int32_t ws_hud_pivot(int32_t x, int32_t w);
// -m, 0 or +m for a HUD element spanning [x, x + w) in mode 2.
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
// Adds the shift of the span of n x values to each of them.
void ws_nw_hud_shift_vertices(int32_t* xs, int n);
// 1 when the rectangle was squeezed about its UI group pivot.
int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
void ws_auto_ui_transform_quad(int32_t xs[4], const int32_t ys[4]);
// Squeezes a fixed-size sprite; the new width, or 0 when unchanged.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t w);
// The same order for a variable-size textured rectangle; the new width, or 0 when unchanged.
int32_t ws_sprt_variable_transform(int32_t* x, int32_t y, int32_t w, int32_t h);
// Widens a rectangle covering the whole 4:3 display into the margins (mode 2).
void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
// Stretches a full-width backdrop quad into the margins (mode 2 with nw_backdrop).
void ws_nw_backdrop_stretch_quad(int32_t xs[4], const int32_t ys[4]);

// A GP0(02) fill of a frame buffer also clears its native-wide target (mode 2).
void ws_fill_wide_clear(uint32_t x, uint32_t y, uint32_t rows, uint16_t colour);
// GP1(03) turning an enabled display off clears every frame buffer's margins (clear_reveal).
void ws_display_off_reveal();
// Clears both margins of every known frame buffer, all rows, to black.
void ws_clear_known_fb_margins();
