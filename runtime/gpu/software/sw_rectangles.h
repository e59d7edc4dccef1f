// Rectangles and fills of the software rasteriser (sw_rectangles.cpp).
#pragma once

#include <cstdint>

// Writes straight to VRAM, past the clip rectangle and the pixel pipe, and wraps at the edges.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
// The ends ue and ve are excluded; an end below its start mirrors the texture.
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int us, int vs, int ue, int ve,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
