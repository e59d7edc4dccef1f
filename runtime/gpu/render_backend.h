// The type of the renderer backend table, apart from the GPU core's forwarders (gpu_render.h), so
// that the renderers beneath the core can name their own table.
#pragma once

#include <cstdint>

// One read-only table per renderer: a name ("software", "opengl", "vulkan") and 38 operations in
// slot order. Coordinates are VRAM pixels unless stated; u16 colours are 15-bit with bit 15 clear.
// Slots marked optional may be null.
struct RenderBackend {
    const char* name;
    void (*init)(uint16_t* vram);                                                        // 1
    void (*set_scale)(int scale);                                                        // 2
    int (*scale)();                                                                      // 3
    void (*set_texture_filter)(int filter);                                              // 4
    int (*texture_filter)();                                                             // 5
    void (*set_semi_transparency)(int enabled, int mode);                                // 6
    void (*set_mask_bits)(int set, int check);                                           // 7
    void (*set_texture_window)(uint32_t window);                                         // 8
    void (*set_color_modulation)(int r, int g, int b, int raw);                          // 9
    void (*set_precise_triangle)(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int32_t x2, int32_t y2);                                // 10 optional
    void (*set_perspective_triangle)(int valid, float w0, float w1, float w2);           // 11 optional
    void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);                      // 12
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);         // 13
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);  // 14
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                  int y2, uint16_t c2);                                  // 15
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                   int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                   uint16_t page);                                       // 16
    // Colours are 24-bit 0xBBGGRR.
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                          int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                          uint32_t c2, uint16_t clut_x, uint16_t clut_y, uint16_t page,
                                          int raw);                                      // 17
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);                 // 18
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                               uint16_t clut_y, uint16_t page);                          // 19
    // Texture span u0..u1, v0..v1 mapped onto w x h.
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t page);  // 20
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);                  // 21
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);  // 22
    // ARGB8888 rows `pitch` bytes apart from the VRAM area (x, y, w, h); 0 = nothing written.
    int (*render_display)(uint32_t* out, int pitch, int x, int y, int w, int h);         // 23
    // The same at the internal scale: out receives w*scale x h*scale pixels.
    int (*render_display_hires)(uint32_t* out, int pitch, int x, int y, int w, int h);   // 24
    void (*vram_write)(int x, int y, uint16_t value);                                    // 25
    uint16_t (*vram_read)(int x, int y);                                                 // 26 (coordinates wrap)
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* pixels);        // 27
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* out);                // 28
    void (*set_draw_area)(int left, int top, int right, int bottom);                     // 29 (inclusive)
    void (*get_draw_area)(int* left, int* top, int* right, int* bottom);                 // 30
    void (*set_draw_offset)(int x, int y);                                               // 31
    void (*wide_configure)(int surface_width, int margin);                               // 32 optional
    int (*wide_set_target)(int key);                                                     // 33 optional
    int (*wide_disable_target)();                                                        // 34 optional
    int (*wide_clear)(int key, int y, int h, uint16_t colour);                           // 35 optional
    // flags: bit 0 left margin, bit 1 right margin.
    void (*wide_clear_margins)(int key, int y, int h, uint16_t colour, int flags);       // 36 optional
    // > 0 when a native-wide picture was written.
    int (*render_wide_display)(uint32_t* out, int pitch, int key, int y, int h);         // 37 optional
    // > 0 when a whole native-wide surface was written; capacity counts pixels.
    int (*wide_dump_full)(uint32_t* out, int capacity, int* width, int* height, int key);  // 38 optional
};

static_assert(sizeof(RenderBackend) == 39 * sizeof(void*), "a name and 38 operation slots");
