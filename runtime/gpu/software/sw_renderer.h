// The software rasteriser: the renderer instance SW_BACKEND ("software"). It draws into the GPU
// core's 1x VRAM, which stays authoritative, and again at scale 2-4 into the hi-res buffer and the
// current native-wide surface. The OpenGL renderer calls these operations directly in its
// dual-raster mode. One thread; no locks.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_render.h"

extern const RenderBackend SW_BACKEND;

// State and setters.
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

// Triangles.
void sw_draw_flat_triangle(int xA, int yA, int xB, int yB, int xC, int yC, uint16_t colour);
void sw_draw_gouraud_triangle(int xA, int yA, uint16_t cA, int xB, int yB, uint16_t cB, int xC, int yC,
                              uint16_t cC);
void sw_draw_textured_triangle(int xA, int yA, int uA, int vA, int xB, int yB, int uB, int vB, int xC,
                               int yC, int uC, int vC, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_shaded_textured_triangle(int xA, int yA, int uA, int vA, uint32_t cA, int xB, int yB,
                                      int uB, int vB, uint32_t cB, int xC, int yC, int uC, int vC,
                                      uint32_t cC, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                                      int raw);

// Rectangles, fills and lines.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int us, int vs, int ue, int ve,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

// VRAM transfers and copies.
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
// The whole VRAM put back from an image of it (a savestate's): at scale 1 only the 64-byte lines
// that differ are written and only the rows that changed are marked dirty, so putting back a VRAM
// that mostly holds the image already leaves the unchanged lines clean.
void sw_vram_restore(const uint16_t* pixels);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* pixels);

// Scale, scan-out and native-wide surfaces.
void sw_renderer_set_scale(int scale);
int sw_renderer_scale();
int sw_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);
void sw_wide_configure(int width, int margin);
// 1 when a surface for key is now the native-wide draw target, 0 when there is none.
int sw_wide_set_target(int key);
int sw_wide_disable_target();
// 1 when the surface for key exists (created when needed) and was cleared.
int sw_wide_clear(int key, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int key, int y, int h, uint16_t colour, int flags);
int sw_render_wide_display(uint32_t* dst, int pitch, int key, int y, int h);
int sw_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int key);
int sw_wide_width();
