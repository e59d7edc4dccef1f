// Triangles of the software rasteriser (sw_triangles.cpp).
#pragma once

#include <cstdint>

// Entry points that draw one triangle on every active pass. Precise vertices and perspective must
// be set before each call, since their flags are cleared on return.
void sw_draw_flat_triangle(int xA, int yA, int xB, int yB, int xC, int yC, uint16_t colour);
void sw_draw_gouraud_triangle(int xA, int yA, uint16_t cA, int xB, int yB, uint16_t cB, int xC, int yC,
                              uint16_t cC);
void sw_draw_textured_triangle(int xA, int yA, int uA, int vA, int xB, int yB, int uB, int vB, int xC,
                               int yC, int uC, int vC, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
// Vertex colours are 24-bit with red lowest; non-zero raw requests raw texels.
void sw_draw_shaded_textured_triangle(int xA, int yA, int uA, int vA, uint32_t cA, int xB, int yB,
                                      int uB, int vB, uint32_t cB, int xC, int yC, int uC, int vC,
                                      uint32_t cC, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                                      int raw);
