// The renderer backend table: every drawing, VRAM access and scan-out of the GPU core goes through
// the current instance, reached by the gr_ forwarders, so the core never knows which renderer runs.
#pragma once

#include <cstdint>

#include "runtime/gpu/render_backend.h"

// The selected renderer: 0 software, 1 OpenGL, 2 Vulkan.
enum : int { GR_SOFTWARE = 0, GR_OPENGL = 1, GR_VULKAN = 2 };

// Hands in the table getter of a hardware renderer (GR_OPENGL or GR_VULKAN), which lives in a
// library above the GPU core.
using RenderBackendGetter = const RenderBackend* (*)();
void gr_provide_backend(int which, RenderBackendGetter getter);
// Selects the instance; an unavailable hardware renderer falls back to software with a message.
void gr_set_backend(int which);
int gr_backend();
// 1 when the current instance can scan out native-wide surfaces.
int gr_wide_supported();

// The current instance (never null); read by every forwarder at the call, so a switch takes effect
// at the next operation.
extern const RenderBackend* g_b;

// Forwarders, one per slot. Arguments marked u16 in the table are narrowed to their low 16 bits here.
void gr_init(uint16_t* vram);
void gr_set_scale(int scale);
int gr_scale();
void gr_set_texture_filter(int filter);
int gr_texture_filter();
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set, int check);
void gr_set_texture_window(uint32_t window);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void gr_set_perspective_triangle(int valid, float w0, float w1, float w2);
void gr_fill_rect(int x, int y, int w, int h, uint32_t colour);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                              uint32_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                               int y2, int u2, int v2, uint32_t clut_x, uint32_t clut_y, uint32_t page);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint32_t clut_x, uint32_t clut_y, uint32_t page,
                                      int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint32_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint32_t clut_x, uint32_t clut_y,
                           uint32_t page);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint32_t clut_x, uint32_t clut_y, uint32_t page);
void gr_draw_line(int x0, int y0, int x1, int y1, uint32_t colour);
void gr_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);
int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint32_t value);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
// The whole VRAM from an image of it; the software renderer writes only what differs.
void gr_vram_restore(const uint16_t* pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(int* left, int* top, int* right, int* bottom);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int surface_width, int margin);
int gr_wide_set_target(int key);
int gr_wide_disable_target();
int gr_wide_clear(int key, int y, int h, uint32_t colour);
void gr_wide_clear_margins(int key, int y, int h, uint32_t colour, int flags);
int gr_render_wide_display(uint32_t* out, int pitch, int key, int y, int h);
int gr_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int key);
