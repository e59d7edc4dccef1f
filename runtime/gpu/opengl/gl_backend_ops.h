// The operations of the renderer's backend table, one per slot, as its files define them.
#pragma once

#include <cstdint>

// Declares the functions that go into the backend table, so that the table and the definitions
// agree on one signature. Drawing state such as semi-transparency, mask bits, texture window, draw
// area and draw offset has setters of its own and is absent from the arguments of the draw calls,
// so it has to be set before the primitive it is meant for. glb_init keeps the VRAM pointer it is
// given, so that buffer must outlive the renderer's use of it.
void glb_init(uint16_t* vram);
// Stores a request, limited to the range 1 to kMaxScale. The targets take it when the next context
// is built, so a running pipeline keeps its present scale.
void glb_set_scale(int scale);
// Gives the scale in use, which can differ from the value last passed to glb_set_scale.
int glb_scale();
void glb_set_texture_filter(int on);
int glb_texture_filter();
void glb_set_semi_transparency(int enable, int mode);
void glb_set_mask_bits(int set, int check);
void glb_set_texture_window(uint32_t word);
void glb_set_color_modulation(int r, int g, int b, int raw);
void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void glb_set_perspective_triangle(int valid, float q0, float q1, float q2);
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void glb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2);
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t attr);
// The vertex colours c0 to c2 are 32 bits wide here, while the Gouraud triangle takes 16-bit ones,
// so a colour can't be passed from one to the other unconverted.
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t attr, int raw);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t attr);
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int ua, int va, int ub, int vb, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t attr);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int glb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void glb_vram_write(int x, int y, uint16_t value);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
void glb_set_draw_area(int x1, int y1, int x2, int y2);
void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void glb_set_draw_offset(int x, int y);
void glb_wide_configure(int width, int margin);
int glb_wide_set_target(int base);
int glb_wide_disable_target();
int glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int glb_render_wide_display(uint32_t* out, int stride, int base, int y, int h);
int glb_wide_dump_full(uint32_t* out, int limit, int* out_w, int* out_h, int base);
