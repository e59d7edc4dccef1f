#include "gpu_core_fixture.h"

#include <ostream>

#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/software/sw_renderer.h"

// Both logs are globals because the backend table holds plain function pointers, which have no
// fixture object to write to.
std::vector<BackendCall> g_calls;
std::vector<uint16_t> g_transfer_pixels;

namespace {

// Arguments are widened to int64_t, so a full 32-bit word such as a texture window keeps its
// unsigned value next to signed coordinates.
void log(const char* op, std::initializer_list<int64_t> args) { g_calls.push_back({op, args}); }

void r_init(uint16_t*) { log("init", {}); }
void r_set_scale(int s) { log("set_scale", {s}); }
int r_scale() { return 1; }
void r_set_texture_filter(int f) { log("set_texture_filter", {f}); }
int r_texture_filter() { return 0; }
void r_set_semi(int e, int m) { log("set_semi_transparency", {e, m}); }
void r_set_mask(int s, int c) { log("set_mask_bits", {s, c}); }
void r_set_window(uint32_t w) { log("set_texture_window", {w}); }
void r_set_mod(int r, int g, int b, int raw) { log("set_color_modulation", {r, g, b, raw}); }
void r_precise(int v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    log("set_precise_triangle", {v, x0, y0, x1, y1, x2, y2});
}
// The three floats are dropped because the log holds integers; a test can see that the call came
// and its first argument, no more.
void r_perspective(int v, float, float, float) { log("set_perspective_triangle", {v}); }
void r_fill(int x, int y, int w, int h, uint16_t c) { log("fill_rect", {x, y, w, h, c}); }
void r_copy(int sx, int sy, int dx, int dy, int w, int h) { log("copy_rect", {sx, sy, dx, dy, w, h}); }
void r_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c)
{
    log("draw_flat_triangle", {x0, y0, x1, y1, x2, y2, c});
}
void r_gouraud(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2)
{
    log("draw_gouraud_triangle", {x0, y0, c0, x1, y1, c1, x2, y2, c2});
}
void r_tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
               uint16_t cx, uint16_t cy, uint16_t page)
{
    log("draw_textured_triangle", {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page});
}
void r_shaded_tex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1,
                      int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t page, int raw)
{
    log("draw_shaded_textured_triangle",
        {x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page, raw});
}
void r_flat_rect(int x, int y, int w, int h, uint16_t c) { log("draw_flat_rect", {x, y, w, h, c}); }
void r_tex_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t page)
{
    log("draw_textured_rect", {x, y, w, h, u, v, cx, cy, page});
}
void r_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy,
                       uint16_t page)
{
    log("draw_textured_rect_scaled", {x, y, w, h, u0, v0, u1, v1, cx, cy, page});
}
void r_line(int x0, int y0, int x1, int y1, uint16_t c) { log("draw_line", {x0, y0, x1, y1, c}); }
void r_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    log("draw_shaded_line", {x0, y0, c0, x1, y1, c1});
}
int r_render(uint32_t*, int, int, int, int, int) { return 0; }
void r_vram_write(int x, int y, uint16_t v) { log("vram_write", {x, y, v}); }
// Coordinates wrap at 1024 and 512, so x = 1025 reads column 1. The answer comes from the core's
// own VRAM, as this backend keeps none.
uint16_t r_vram_read(int x, int y) { return gpu_get_vram()[(y & 511) * GPU_VRAM_WIDTH + (x & 1023)]; }
void r_transfer_in(int x, int y, int w, int h, const uint16_t* p)
{
    log("vram_transfer_in", {x, y, w, h});
    // The pixels are read as w * h packed values with no row stride, and replace those of the
    // previous transfer.
    g_transfer_pixels.assign(p, p + w * h);
}
void r_transfer_out(int x, int y, int w, int h, uint16_t*) { log("vram_transfer_out", {x, y, w, h}); }
void r_set_area(int l, int t, int r, int b) { log("set_draw_area", {l, t, r, b}); }
// Always answers zeros, whatever r_set_area was given; the area set is visible only in the log.
void r_get_area(int* l, int* t, int* r, int* b) { *l = *t = *r = *b = 0; }
void r_set_offset(int x, int y) { log("set_draw_offset", {x, y}); }

}  // namespace

// The entries are positional, so their order must follow the members of RenderBackend. r_render
// fills two neighbouring slots of the same signature, and the last seven slots are null.
const RenderBackend RECORDING_BACKEND = {
    "recording", r_init, r_set_scale, r_scale, r_set_texture_filter, r_texture_filter, r_set_semi, r_set_mask,
    r_set_window, r_set_mod, r_precise, r_perspective, r_fill, r_copy, r_flat_tri, r_gouraud, r_tex_tri,
    r_shaded_tex_tri, r_flat_rect, r_tex_rect, r_tex_rect_scaled, r_line, r_shaded_line, r_render, r_render,
    r_vram_write, r_vram_read, r_transfer_in, r_transfer_out, r_set_area, r_get_area, r_set_offset,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Numbers print in decimal, so a failed comparison shows colour 0x1F as draw_line(0, 0, 10, 0,
// 31).
std::ostream& operator<<(std::ostream& os, const BackendCall& c)
{
    os << c.op << "(";
    for (size_t i = 0; i < c.args.size(); ++i)
        os << (i ? ", " : "") << c.args[i];
    return os << ")";
}

void GpuCore::SetUp()
{
    gpu_vram_dirty_set_tracking(0);
    g_b = &RECORDING_BACKEND;
    gpu_init();
    // The whole VRAM as the drawing area, so only the tests that cull set it themselves.
    gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
    // Drops what gpu_init and the two drawing-area words logged, so expected lists hold only the
    // test's own calls.
    g_calls.clear();
    g_transfer_pixels.clear();
}

void GpuCore::TearDown()
{
    g_b = &SW_BACKEND;
    gpu_vram_dirty_set_tracking(0);
}

// Words go in one at a time and the core keeps its place between them, so a packet may be split
// over several calls.
void GpuCore::gp0(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

std::vector<BackendCall> GpuCore::calls(const std::string& op)
{
    std::vector<BackendCall> out;
    for (const BackendCall& c : g_calls)
        if (c.op == op)
            out.push_back(c);
    return out;
}

std::vector<BackendCall> GpuCore::draws()
{
    std::vector<BackendCall> out;
    // rfind with position 0 is a prefix test: draw_line passes, while set_draw_area does not,
    // having draw_ only in its middle. Fills and copies lack the prefix and are named separately.
    for (const BackendCall& c : g_calls)
        if (c.op.rfind("draw_", 0) == 0 || c.op == "fill_rect" || c.op == "copy_rect")
            out.push_back(c);
    return out;
}
