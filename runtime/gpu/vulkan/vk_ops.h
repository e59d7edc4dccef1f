// The operations of the Vulkan renderer's backend table, in slot order.
#pragma once

#include <cstdint>

void vkb_init(uint16_t* vram);
// A scale outside 1 to VK_MAX_SCALE is ignored and the previous one stays.
void vkb_set_scale(int s);
int vkb_scale();
void vkb_set_texture_filter(int on);
int vkb_texture_filter();
// Any nonzero enabled counts as 1, and mode keeps its low two bits, so 5 is stored as 1.
void vkb_set_semi_transparency(int enabled, int mode);
void vkb_set_mask_bits(int set, int check);
// w packs four 5-bit fields from bit 0 up: mask x, mask y, offset x, offset y. For example 0x20C41
// gives masks 1 and 2 and offsets 3 and 4.
void vkb_set_texture_window(uint32_t w);
// The factors are stored as given, without clamping; they start at 128.
void vkb_set_color_modulation(int r, int g, int b, int raw);
// Coordinates are 16.16 fixed point, so 98304 means 1.5. With valid 0 the coordinates are ignored
// and the old ones stay, marked invalid.
void vkb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Takes effect only when all three w are above zero. The call is also passed on to the software
// renderer, with the caller's own valid flag.
void vkb_set_perspective_triangle(int valid, float w0, float w1, float w2);
void vkb_fill_rect(int x, int y, int w, int h, uint16_t pixel);
void vkb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t clut_x, uint16_t clut_y, uint16_t page);
void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t page, int raw);
void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t page);
void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t page);
void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void vkb_vram_write(int x, int y, uint16_t pixel);
uint16_t vkb_vram_read(int x, int y);
void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
void vkb_set_draw_area(int x1, int y1, int x2, int y2);
void vkb_get_draw_area(int* x1, int* y1, int* x2, int* y2);
// Does nothing in this backend; both arguments are ignored.
void vkb_set_draw_offset(int x, int y);
void vkb_wide_configure(int width, int margin);
int vkb_wide_set_target(int key);
int vkb_wide_disable_target();
int vkb_wide_clear(int key, int y, int h, uint16_t colour);
void vkb_wide_clear_margins(int key, int y, int h, uint16_t colour, int sides);
int vkb_render_wide_display(uint32_t* pixels, int stride, int key, int y, int h);
