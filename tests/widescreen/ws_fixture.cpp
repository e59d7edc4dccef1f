/*
 * Records what the GPU core asks of a render backend, so widescreen tests can compare calls
 * instead of pixels. SetUp points g_b at a table of stub functions, resets the engine and programs
 * a plain display, and TearDown puts the software backend back. Tests then feed GP0 words through
 * gp0(); the core decodes them and calls the stubs, which append a name and coordinates to
 * g_ws_calls for calls() to filter. That log and the engine's settings are globals, so each test
 * depends on SetUp running first.
 */
#include "ws_fixture.h"

#include <ostream>

#include "runtime/diag/debug_server.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/widescreen/ws_attach.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_settings.h"
#include "runtime/widescreen/ws_viewport.h"

std::vector<WsCall> g_ws_calls;

namespace {

// Arguments widen to int64_t, so signed coordinates and 16-bit colours fit one list type.
void log(const char* op, std::initializer_list<int64_t> args) { g_ws_calls.push_back({op, args}); }

// State setters such as this one do nothing and leave no entry, so a test cannot observe them
// through g_ws_calls.
void r_init(uint16_t*) {}
void r_set_scale(int) {}
int r_scale() { return 1; }
void r_set_texture_filter(int) {}
int r_texture_filter() { return 0; }
void r_set_semi(int, int) {}
void r_set_mask(int, int) {}
void r_set_window(uint32_t) {}
void r_set_mod(int, int, int, int) {}
void r_precise(int, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void r_perspective(int, float, float, float) {}
void r_fill(int x, int y, int w, int h, uint16_t c) { log("fill_rect", {x, y, w, h, c}); }
void r_copy(int, int, int, int, int, int) {}
// The colour is dropped, as in the other draw stubs, so two equal logs mean equal geometry and not
// equal shading.
void r_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t)
{
    log("draw_flat_triangle", {x0, y0, x1, y1, x2, y2});
}
void r_gouraud(int x0, int y0, uint16_t, int x1, int y1, uint16_t, int x2, int y2, uint16_t)
{
    log("draw_gouraud_triangle", {x0, y0, x1, y1, x2, y2});
}
void r_tex_tri(int x0, int y0, int, int, int x1, int y1, int, int, int x2, int y2, int, int, uint16_t, uint16_t,
               uint16_t)
{
    log("draw_textured_triangle", {x0, y0, x1, y1, x2, y2});
}
void r_shaded_tex_tri(int x0, int y0, int, int, uint32_t, int x1, int y1, int, int, uint32_t, int x2, int y2, int,
                      int, uint32_t, uint16_t, uint16_t, uint16_t, int)
{
    log("draw_shaded_textured_triangle", {x0, y0, x1, y1, x2, y2});
}
void r_flat_rect(int x, int y, int w, int h, uint16_t) { log("draw_flat_rect", {x, y, w, h}); }
// Unlike the triangles, textured rectangles also log u and v, so a change in the sampled texture
// origin shows up in a comparison.
void r_tex_rect(int x, int y, int w, int h, int u, int v, uint16_t, uint16_t, uint16_t)
{
    log("draw_textured_rect", {x, y, w, h, u, v});
}
void r_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t, uint16_t, uint16_t)
{
    log("draw_textured_rect_scaled", {x, y, w, h, u0, v0, u1, v1});
}
void r_line(int x0, int y0, int x1, int y1, uint16_t) { log("draw_line", {x0, y0, x1, y1}); }
void r_shaded_line(int x0, int y0, uint16_t, int x1, int y1, uint16_t) { log("draw_shaded_line", {x0, y0, x1, y1}); }
int r_render(uint32_t*, int, int, int, int, int) { return 0; }
void r_vram_write(int, int, uint16_t) {}
// Coordinates wrap at the VRAM edges: x 1030 reads column 6 and y 512 reads row 0.
uint16_t r_vram_read(int x, int y) { return gpu_get_vram()[(y & 511) * GPU_VRAM_WIDTH + (x & 1023)]; }
void r_transfer_in(int, int, int, int, const uint16_t*) {}
void r_transfer_out(int, int, int, int, uint16_t*) {}
void r_set_area(int, int, int, int) {}
void r_get_area(int* l, int* t, int* r, int* b) { *l = *t = *r = *b = 0; }
void r_set_offset(int, int) {}
void r_wide_configure(int w, int m) { log("wide_configure", {w, m}); }
int r_wide_set_target(int x)
{
    log("wide_set_target", {x});
    return 1;
}
int r_wide_disable_target()
{
    log("wide_disable_target", {});
    return 1;
}
int r_wide_clear(int x, int y, int h, uint16_t c)
{
    log("wide_clear", {x, y, h, c});
    return 1;
}
void r_wide_clear_margins(int x, int y, int h, uint16_t c, int f) { log("wide_clear_margins", {x, y, h, c, f}); }

// Filled by position, so the order must follow the members of RenderBackend. Stubs with the same
// signature, such as r_set_semi and r_set_mask, could be swapped without a compile error.
const RenderBackend WS_BACKEND = {
    "ws-recording", r_init, r_set_scale, r_scale, r_set_texture_filter,
    r_texture_filter, r_set_semi, r_set_mask, r_set_window, r_set_mod, r_precise, r_perspective, r_fill, r_copy,
    r_flat_tri, r_gouraud, r_tex_tri, r_shaded_tex_tri, r_flat_rect, r_tex_rect, r_tex_rect_scaled, r_line,
    r_shaded_line, r_render, r_render, r_vram_write, r_vram_read, r_transfer_in, r_transfer_out, r_set_area,
    r_get_area, r_set_offset, r_wide_configure, r_wide_set_target, r_wide_disable_target, r_wide_clear,
    r_wide_clear_margins, nullptr, nullptr};

}  // namespace

// Lets a failed comparison print a readable call, for example draw_flat_rect(0, 0, 320, 240).
std::ostream& operator<<(std::ostream& os, const WsCall& c)
{
    os << c.op << "(";
    for (size_t i = 0; i < c.args.size(); ++i)
        os << (i ? ", " : "") << c.args[i];
    return os << ")";
}

void WsTest::SetUp()
{
    gpu_vram_dirty_set_tracking(0);
    g_b = &WS_BACKEND;
    s_frame_count = 1000;
    gpu_ws_apply_settings(WsSettings{});
    // An empty backdrop list in the record leaves the engine's own, so the tests clear it here.
    psx_ws_set_backdrop_sites(nullptr, 0);
    // -1 means no override, so the margin comes from the configured aspect; 0 would force a margin
    // of zero.
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_netplay_local_viewport(0, 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    ws_attach();
    gpu_init();
    // 320 x 240 display at (0, 0), enabled; the whole VRAM as the drawing area.
    gpu_write_gp1(0x08000001);
    // The horizontal range is in GPU clocks: 0xC60 - 0x260 = 2560, which is 320 pixels at 8 clocks
    // each. The vertical range below is in lines: 256 - 16 = 240.
    gpu_write_gp1(0x06000000 | 0xC60u << 12 | 0x260u);
    gpu_write_gp1(0x07000000 | 256u << 10 | 16u);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
    gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
    // Cleared last, so nothing the set-up commands drew or configured appears in a test's log.
    g_ws_calls.clear();
}

void WsTest::TearDown()
{
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_apply_settings(WsSettings{});
    psx_ws_set_backdrop_sites(nullptr, 0);
    g_b = &SW_BACKEND;
}

// Sends the words one at a time, each tagged with the guest address it would have come from.
void WsTest::gp0(std::initializer_list<uint32_t> words, uint32_t source)
{
    uint32_t at = source;
    for (uint32_t w : words) {
        gpu_set_gp0_source(at);
        gpu_write_gp0(w);
        // The default source means no address. Adding 4 to it would wrap to 3 and look like a real
        // one.
        if (at != 0xFFFFFFFFu)
            at += 4;
    }
}

// Matches by prefix, so "wide_clear" also returns the wide_clear_margins calls. The result is a
// copy that survives a later clear of the log.
std::vector<WsCall> WsTest::calls(const std::string& prefix)
{
    std::vector<WsCall> out;
    for (const WsCall& c : g_ws_calls)
        if (c.op.rfind(prefix, 0) == 0)
            out.push_back(c);
    return out;
}

void WsTest::frame(uint32_t f) { s_frame_count = f; }

void WsTest::keep_gate_open() { gpu_ws_set_full_2d(1); }

void WsTest::widescreen_16_9(int mode, uint32_t anchor, int hud_sprt)
{
    keep_gate_open();
    gpu_ws_configure(16, 9, anchor, hud_sprt, mode);
    // Drops whatever was recorded before or during the configure call, so the log starts with the
    // test's own drawing.
    g_ws_calls.clear();
}
