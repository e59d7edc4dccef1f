// The software rasteriser's drawing state and its setters (sw_state.cpp).
#pragma once

#include <cstdint>

void sw_renderer_init(uint16_t* pixels);
void sw_set_texture_filter(int on);
int sw_texture_filter();
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set, int check);
// The 20 low bits of GP0(E2): mask x, mask y, offset x, offset y, 5 bits each.
void sw_set_texture_window(uint32_t word);
// 8-bit components; 0x80 leaves texels unchanged. raw: rectangles and flat textured triangles
// write texels unmodulated.
void sw_set_color_modulation(int r, int g, int b, int raw);
// 16.16 fixed-point positions of the next triangle's vertices (one-shot).
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
// Perspective weights of the next triangle (one-shot); valid only when all three are above 0.
void sw_set_perspective_triangle(int flag, float q0, float q1, float q2);
// Number of triangles that were given valid perspective weights.
uint64_t sw_perspective_triangle_count();
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
// Does nothing: vertices arrive with the drawing offset applied.
void sw_set_draw_offset(int x, int y);
// The widescreen engine's backdrop gate, asked once per primitive while the backdrop stretch is on:
// non-zero when the packet now executing belongs to the backdrop. The GPU core hands it down each
// time it binds its widescreen hook record; null (the start) answers no.
void sw_set_backdrop_gate(int (*gate)());
