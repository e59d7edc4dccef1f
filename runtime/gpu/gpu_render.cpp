/*
 * Sends the GPU core's drawing, VRAM and display calls to whichever renderer is selected. Hardware
 * renderers register a getter through gr_provide_backend, and gr_set_backend then points g_b at
 * the chosen table or at the software one. The forwarders read g_b at each call and pass their
 * arguments on, cutting colours, CLUT positions and pages to 16 bits where the table wants that.
 * Slots for precise vertices, perspective and wide surfaces may be null in a table, and their
 * forwarders then do nothing or return 0; the other slots must be filled.
 */
#include "runtime/gpu/gpu_render.h"

#include "platform/log.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/software/sw_backend.h"
#include "runtime/gpu/software/sw_transfers.h"

// Starts on the software table, so forwarders have a valid table even before a renderer is chosen.
const RenderBackend* g_b = &SW_BACKEND;
static int g_effective = GR_SOFTWARE;

// The hardware renderers live in libraries above the GPU core; the program hands their table
// getters in before choosing. A renderer without a getter (or whose getter gives null) is
// unavailable and its selection falls back to software.
static RenderBackendGetter s_hardware_getters[GR_VULKAN + 1] = {};

// Has to run before gr_set_backend picks that renderer, because the getter is looked up only
// there. Other numbers are ignored, which also keeps the index inside the array; a second getter
// for the same renderer replaces the first.
void gr_provide_backend(int which, RenderBackendGetter getter)
{
    if (which == GR_OPENGL || which == GR_VULKAN)
        s_hardware_getters[which] = getter;
}

// The getter is asked at each selection and its answer is not stored, so a renderer that gave null
// once can be chosen later.
static const RenderBackend* hardware_table(int which)
{
    RenderBackendGetter getter = s_hardware_getters[which];
    return getter != nullptr ? getter() : nullptr;
}

// Changes only the table pointer and the effective number. It does not call init or carry over
// VRAM, scale or draw state, so the caller has to set up the new renderer. A number that names no
// hardware renderer selects software without a message.
void gr_set_backend(int which)
{
    if (which == GR_OPENGL || which == GR_VULKAN) {
        const char* label = which == GR_OPENGL ? "opengl" : "vulkan";
        if (const RenderBackend* table = hardware_table(which)) {
            // The pointer and the number change together, because gr_vram_restore decides by the
            // number and the other forwarders by the pointer.
            g_b = table;
            g_effective = which;
            platform::log_progress("renderer = %s (%s)", label, table->name);
            return;
        }
        platform::log_progress("renderer = %s requested but unavailable \u2014 falling back to software", label);
    }
    g_effective = GR_SOFTWARE;
    g_b = &SW_BACKEND;
}

// Gives the renderer in use, not the one asked for: after a failed Vulkan request it returns
// GR_SOFTWARE.
int gr_backend() { return g_effective; }

// One filled slot stands for the whole feature here, so a table that sets render_wide_display is
// reported as wide-capable. The answer can change with the selection.
int gr_wide_supported() { return g_b->render_wide_display ? 1 : 0; }

// Keeps the low half only: 0x12345 becomes 0x2345, with no clamping.
static uint16_t u16(uint32_t v) { return uint16_t(v & 0xFFFFu); }

// Reaches only the table that is current now; a renderer selected later needs its own call.
void gr_init(uint16_t* vram) { g_b->init(vram); }
void gr_set_scale(int scale) { g_b->set_scale(scale); }
int gr_scale() { return g_b->scale(); }
void gr_set_texture_filter(int filter) { g_b->set_texture_filter(filter); }
int gr_texture_filter() { return g_b->texture_filter(); }
void gr_set_semi_transparency(int enabled, int mode) { g_b->set_semi_transparency(enabled, mode); }
void gr_set_mask_bits(int set, int check) { g_b->set_mask_bits(set, check); }
void gr_set_texture_window(uint32_t window) { g_b->set_texture_window(window); }
void gr_set_color_modulation(int r, int g, int b, int raw) { g_b->set_color_modulation(r, g, b, raw); }

// An optional hint: a table without the slot ignores it, and callers need not ask first.
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2)
{
    if (g_b->set_precise_triangle)
        g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void gr_set_perspective_triangle(int valid, float w0, float w1, float w2)
{
    if (g_b->set_perspective_triangle)
        g_b->set_perspective_triangle(valid, w0, w1, w2);
}

void gr_fill_rect(int x, int y, int w, int h, uint32_t colour) { g_b->fill_rect(x, y, w, h, u16(colour)); }

void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    g_b->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
}

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t colour)
{
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, u16(colour));
}

void gr_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                              uint32_t c2)
{
    g_b->draw_gouraud_triangle(x0, y0, u16(c0), x1, y1, u16(c1), x2, y2, u16(c2));
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                               int y2, int u2, int v2, uint32_t clut_x, uint32_t clut_y, uint32_t page)
{
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, u16(clut_x), u16(clut_y),
                                u16(page));
}

// The three vertex colours keep their full 32 bits here, unlike those of the gouraud triangle,
// while CLUT position and page are still cut to 16.
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint32_t clut_x, uint32_t clut_y, uint32_t page,
                                      int raw)
{
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                       u16(clut_x), u16(clut_y), u16(page), raw);
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint32_t colour)
{
    g_b->draw_flat_rect(x, y, w, h, u16(colour));
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint32_t clut_x, uint32_t clut_y,
                           uint32_t page)
{
    g_b->draw_textured_rect(x, y, w, h, u, v, u16(clut_x), u16(clut_y), u16(page));
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint32_t clut_x, uint32_t clut_y, uint32_t page)
{
    g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, u16(clut_x), u16(clut_y), u16(page));
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint32_t colour)
{
    g_b->draw_line(x0, y0, x1, y1, u16(colour));
}

void gr_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1)
{
    g_b->draw_shaded_line(x0, y0, u16(c0), x1, y1, u16(c1));
}

int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h)
{
    return g_b->render_display(out, pitch, x, y, w, h);
}

int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h)
{
    return g_b->render_display_hires(out, pitch, x, y, w, h);
}

// Cuts the value to one 16-bit pixel; the coordinates go through unmasked, so any wrapping is up
// to the caller or the renderer.
void gr_vram_write(int x, int y, uint32_t value) { g_b->vram_write(x, y, u16(value)); }
uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels)
{
    g_b->vram_transfer_in(x, y, w, h, pixels);
}

void gr_vram_restore(const uint16_t* pixels)
{
    // The software path calls its restore function directly, as the table has no slot used for it.
    // A hardware renderer gets the image as an ordinary upload of the full VRAM, so pixels must
    // hold GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT entries.
    if (g_effective == GR_SOFTWARE)
        sw_vram_restore(pixels);
    else
        g_b->vram_transfer_in(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, pixels);
}

void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) { g_b->vram_transfer_out(x, y, w, h, out); }

void gr_set_draw_area(int left, int top, int right, int bottom) { g_b->set_draw_area(left, top, right, bottom); }

void gr_get_draw_area(int* left, int* top, int* right, int* bottom)
{
    g_b->get_draw_area(left, top, right, bottom);
}

void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }

void gr_wide_configure(int surface_width, int margin)
{
    if (g_b->wide_configure)
        g_b->wide_configure(surface_width, margin);
}

// Returns 0 when the table has no such slot, so a caller can read 0 as no wide target set.
int gr_wide_set_target(int key) { return g_b->wide_set_target ? g_b->wide_set_target(key) : 0; }
int gr_wide_disable_target() { return g_b->wide_disable_target ? g_b->wide_disable_target() : 0; }

int gr_wide_clear(int key, int y, int h, uint32_t colour)
{
    return g_b->wide_clear ? g_b->wide_clear(key, y, h, u16(colour)) : 0;
}

void gr_wide_clear_margins(int key, int y, int h, uint32_t colour, int flags)
{
    if (g_b->wide_clear_margins)
        g_b->wide_clear_margins(key, y, h, u16(colour), flags);
}

// On 0 from a missing slot, out has not been written and the caller must not show it.
int gr_render_wide_display(uint32_t* out, int pitch, int key, int y, int h)
{
    return g_b->render_wide_display ? g_b->render_wide_display(out, pitch, key, y, h) : 0;
}

// With no slot, width and height stay as the caller left them, so the result has to be tested
// before they are used.
int gr_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int key)
{
    return g_b->wide_dump_full ? g_b->wide_dump_full(out, capacity, width, height, key) : 0;
}
