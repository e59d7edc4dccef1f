// Native-wide targets: surfaces W VRAM pixels wide, one per display buffer (its base), into which
// every batch and line is drawn a second time, shifted so that the display area lands between two
// margins, with the backdrop stretch that widens 2D backgrounds, the centre blit of the fast path,
// the clears and the read-outs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/gpu/opengl/gl_backend_ops.h"
#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_evidence.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_viewport.h"

namespace glr {

int g_wide_w = 0, g_wide_off = 0;
GLuint g_wide_cur = 0;
int g_wide_cur_base = 0;
GLuint s_wide_fbo[kWideSlots] = {}, s_wide_tex[kWideSlots] = {}, s_wide_rb[kWideSlots] = {};
int s_wide_base[kWideSlots] = {-1, -1, -1, -1};
int s_wide_fast = 1;
int s_wide_suppress = 0;
int s_bd_gate = 0;
int s_ws_ablate = 0;

namespace {

constexpr int kAblateNoWide = 1;
constexpr int kAblateSkipDraw = 2;
constexpr int kAblateScaledTarget = 3;
constexpr int kAblateModes = 4;
constexpr int kGateEdge = 2;
constexpr float kPercent = 100.0f;
// How far left of the display a backdrop primitive may start, in VRAM pixels.
constexpr int kBackdropPhaseThresh = 0;
constexpr uint32_t kOpaque = 0xFF000000u;

int centre_width() { return g_wide_w - 2 * g_wide_off; }

bool pipeline_and_context() { return s_raster_ok && s_ctx != nullptr; }

int wide_fbo_for(int base)
{
    if (g_wide_w <= 0)
        return -1;
    const int found = wide_slot_for(base);
    if (found >= 0)
        return found;
    for (int i = 0; i < kWideSlots; ++i) {
        if (s_wide_fbo[i] != 0)
            continue;
        const int w = g_wide_w * s_scale, h = kVramH * s_scale;
        s_wide_tex[i] = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, false);
        p_glGenRenderbuffers(1, &s_wide_rb[i]);
        p_glBindRenderbuffer(GL_RENDERBUFFER, s_wide_rb[i]);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
        if (!make_fbo(&s_wide_fbo[i], s_wide_tex[i], s_wide_rb[i])) {
            p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
            glDeleteTextures(1, &s_wide_tex[i]);
            p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
            s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
            return -1;
        }
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[i]);
        glDisable(GL_SCISSOR_TEST);
        glStencilMask(0xFF);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        s_wide_base[i] = base;
        return i;
    }
    return -1;
}

void set_wide_uniforms(WideProgram program, float xoff, float xhalf, float xscale, float xcenter)
{
    if (program == WideProgram::Textured) {
        const TexUniforms& u = tex_uniforms(s_tb_filter);
        p_glUniform1f(u.xoff, xoff);
        p_glUniform1f(u.xhalf, xhalf);
        p_glUniform1f(u.xscale, xscale);
        p_glUniform1f(u.xcenter, xcenter);
        return;
    }
    const FlatUniforms& u = program == WideProgram::Flat ? s_geo_u : s_line_u;
    p_glUniform1f(u.xoff, xoff);
    p_glUniform1f(u.xhalf, xhalf);
    p_glUniform1f(u.xscale, xscale);
    p_glUniform1f(u.xcenter, xcenter);
}

void bind_wide_target(GLuint fbo)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, g_wide_w * s_scale, kVramH * s_scale);
}

// The rows of the drawing area over the whole target width.
void scissor_area_rows()
{
    const int top = std::max(s_area_y1, 0);
    const int h = s_area_y2 > kVramH - 1 ? kVramH - top : s_area_y2 - top + 1;
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, top * s_scale, g_wide_w * s_scale, std::max(h, 0) * s_scale);
}

int line_gate(float min_x, float max_x)
{
    if (!g_ws_bd_stretch_on)
        return 0;
    if (g_wide_w < 1)
        return 0;
    if (gpu_ws_nw_flat_backdrop_enabled())
        return 1;
    return wide_geometric_gate(min_x, max_x);
}

void clear_rows(int slot, int x0, int x1, int y, int h, uint16_t colour)
{
    const int S = s_scale;
    const int y0 = std::max(0, y * S), y1 = std::min(kVramH * S, (y + h) * S);
    if (y0 >= y1)
        return;
    bind_wide_target(s_wide_fbo[slot]);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0, y1 - y0);
    glClearColor(float(colour & kChannelMax) / kChannelMax, float((colour >> 5) & kChannelMax) / kChannelMax,
                 float((colour >> 10) & kChannelMax) / kChannelMax, (colour & kMaskBit) ? 1.0f : 0.0f);
    glStencilMask(0xFF);
    glClearStencil((colour & kMaskBit) ? 1 : 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Reads rows [row0, row0 + rows) of a target's W*S-wide picture as opaque ARGB.
int read_rows(int slot, int row0, int rows, uint32_t* dst, int stride_bytes)
{
    const int w = g_wide_w * s_scale;
    std::vector<uint32_t> buf;
    try {
        buf.resize(size_t(w) * size_t(rows));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, row0, w, rows, GL_BGRA, GL_UNSIGNED_BYTE, buf.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int r = 0; r < rows; ++r) {
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(r) * size_t(stride_bytes));
        const uint32_t* in = buf.data() + size_t(r) * size_t(w);
        for (int i = 0; i < w; ++i)
            out[i] = in[i] | kOpaque;
    }
    return w * rows;
}

void prepare_read(int slot)
{
    flush_batches();
    flush_pending_uploads();
    wide_blit_center(slot, s_wide_base[slot]);
    glFinish();
}

}  // namespace

int wide_slot_for(int base)
{
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] != 0 && s_wide_base[i] == base)
            return i;
    return -1;
}

void wide_free_all()
{
    for (int i = 0; i < kWideSlots; ++i) {
        if (s_wide_fbo[i] != 0 && p_glDeleteFramebuffers != nullptr) {
            p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
            glDeleteTextures(1, &s_wide_tex[i]);
            p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
        }
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
    }
    g_wide_cur = 0;
    g_wide_cur_base = 0;
}

void wide_reset_slots()
{
    for (int i = 0; i < kWideSlots; ++i) {
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
    }
    g_wide_w = g_wide_off = 0;
    g_wide_cur = 0;
    g_wide_cur_base = 0;
}

void wide_blit_center(int slot, int base)
{
    const int cw = centre_width();
    if (!s_wide_fast || g_wide_w < 1 || cw <= 0 || slot < 0)
        return;
    const int S = s_scale;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_wide_fbo[slot]);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(base * S, 0, (base + cw) * S, kVramH * S, g_wide_off * S, 0, (g_wide_off + cw) * S,
                        kVramH * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int wide_geometric_gate(float min_x, float max_x)
{
    if (g_wide_w <= 0 || !g_ws_bd_stretch_on)
        return 0;
    if (ws_nw_phase_backdrop)
        return psx_ws_prim_in_backdrop();
    const int base = g_wide_cur_base, cw = centre_width();
    if (cw <= 0 || psx_ws_prim_is_tagged() || min_x < float(base - kBackdropPhaseThresh))
        return 0;
    return max_x <= float(g_wide_w + base + kBackdropPhaseThresh - 2 * g_wide_off) ? 1 : 0;
}

void wide_extra_draw(WideProgram program, int gate, float min_x, float max_x, bool line, void (*draw)())
{
    if (g_wide_cur == 0 || s_ws_ablate == kAblateNoWide)
        return;
    const int base = g_wide_cur_base, cw = centre_width();
    if (line)
        gate = line_gate(min_x, max_x);
    const bool may_skip = program == WideProgram::Textured ? gate == 0 : !g_ws_bd_stretch_on;
    if (s_wide_fast && cw > 0 && may_skip) {
        const bool inside = line ? (min_x >= float(base) && max_x < float(base + cw))
                                 : (std::floor(min_x) >= float(base) && std::ceil(max_x) < float(base + cw));
        if (inside)
            return;
    }
    s_bd_gate = gate;
    if (s_ws_ablate != kAblateScaledTarget)
        bind_wide_target(g_wide_cur);
    scissor_area_rows();
    float xscale = 1.0f, xcenter = 0.0f;
    if (gate != 0 && g_ws_bd_stretch_on && g_wide_w > 0 && cw > 0) {
        float s = g_ws_bd_stretch_pct > 0 ? float(g_ws_bd_stretch_pct) / kPercent : float(g_wide_w) / float(cw);
        if (gate == kGateEdge)
            s = -(g_ws_tex_edge_pct > 0 ? float(g_ws_tex_edge_pct) / kPercent : s);
        xscale = s;
        xcenter = float(base) + float(cw) / 2.0f;
        if (s != 1.0f)
            ++s_bdg_applied;
    }
    set_wide_uniforms(program, float(g_wide_off - base), float(g_wide_w) / 2.0f, xscale, xcenter);
    if (s_ws_ablate != kAblateSkipDraw)
        draw();
    set_wide_uniforms(program, 0.0f, float(kVramW / 2), 1.0f, 0.0f);
    s_bd_gate = 0;
    if (s_ws_ablate != kAblateScaledTarget)
        hr_begin();
}

void wide_full_width_rect(int y, int h, uint16_t colour)
{
    if (s_ws_ablate == kAblateNoWide || g_wide_cur == 0)
        return;
    const float r = float((colour & kChannelMax) << 3) / 255.0f, g = float(((colour >> 5) & kChannelMax) << 3) / 255.0f,
                b = float(((colour >> 10) & kChannelMax) << 3) / 255.0f, a = s_mask_set ? 1.0f : 0.0f;
    const float x0 = 0, x1 = float(g_wide_w), y0 = float(y), y1 = float(y + h);
    const float v[6][kFlatFloats] = {{x0, y0, r, g, b, a}, {x1, y0, r, g, b, a}, {x0, y1, r, g, b, a},
                                     {x1, y0, r, g, b, a}, {x0, y1, r, g, b, a}, {x1, y1, r, g, b, a}};
    bind_wide_target(g_wide_cur);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, g_wide_w * s_scale, kVramH * s_scale);
    apply_psx_blend(current_semi());
    apply_mask_stencil(s_mask_set);
    p_glUseProgram(s_geo_prog);
    set_wide_uniforms(WideProgram::Flat, 0.0f, float(g_wide_w) / 2.0f, 1.0f, 0.0f);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    set_wide_uniforms(WideProgram::Flat, 0.0f, float(kVramW / 2), 1.0f, 0.0f);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    restore_default_state();
}

}  // namespace glr

using namespace glr;

void glb_wide_configure(int width, int margin)
{
    flush_batches();
    if (width <= 0) {
        if (s_ctx != nullptr)
            wide_free_all();
        g_wide_w = g_wide_off = 0;
        return;
    }
    if (width != g_wide_w && s_ctx != nullptr)
        wide_free_all();
    g_wide_w = width;
    g_wide_off = margin;
    if (s_raster_ok)
        scratch_ensure(width);
}

int glb_wide_set_target(int base)
{
    flush_batches();
    if (!s_raster_ok) {
        g_wide_cur = 0;
        return 0;
    }
    const int slot = wide_fbo_for(base);
    g_wide_cur = slot >= 0 ? s_wide_fbo[slot] : 0;
    g_wide_cur_base = base;
    return slot >= 0 ? 1 : 0;
}

int glb_wide_disable_target()
{
    flush_batches();
    g_wide_cur = 0;
    return 1;
}

int glb_wide_clear(int base, int y, int h, uint16_t colour)
{
    if (!s_raster_ok || s_ws_ablate == kAblateNoWide)
        return 0;
    flush_batches();
    const int slot = wide_fbo_for(base);
    if (slot < 0)
        return 0;
    clear_rows(slot, 0, g_wide_w * s_scale, y, h, colour);
    return 1;
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags)
{
    if (!s_raster_ok || s_ws_ablate == kAblateNoWide)
        return;
    const int S = s_scale;
    if (g_wide_off <= 0 || 2 * g_wide_off * S >= g_wide_w * S)
        return;
    flush_batches();
    const int slot = wide_fbo_for(base);
    if (slot < 0)
        return;
    if (flags & 1)
        clear_rows(slot, 0, g_wide_off * S, y, h, colour);
    if (flags & 2)
        clear_rows(slot, (g_wide_w - g_wide_off) * S, g_wide_w * S, y, h, colour);
}

int glb_render_wide_display(uint32_t* out, int stride, int base, int y, int h)
{
    if (!pipeline_and_context() || g_wide_w <= 0 || out == nullptr)
        return 0;
    const int slot = wide_slot_for(base);
    if (slot < 0)
        return 0;
    prepare_read(slot);
    const int S = s_scale;
    const int row0 = std::max(0, y * S);
    const int rows = std::min(h * S, kVramH * S - row0);
    if (rows <= 0)
        return 0;
    return read_rows(slot, row0, rows, out, stride);
}

int glb_wide_dump_full(uint32_t* out, int limit, int* out_w, int* out_h, int base)
{
    // A dump needs a destination of known size: without a positive limit nothing is written.
    if (!pipeline_and_context() || g_wide_w <= 0 || out == nullptr || limit <= 0)
        return 0;
    const int slot = wide_slot_for(base);
    if (slot < 0)
        return 0;
    prepare_read(slot);
    const int w = g_wide_w * s_scale;
    int rows = kVramH * s_scale;
    if (int64_t(limit) < int64_t(w) * rows)
        rows = limit / w;
    if (rows <= 0)
        return 0;
    if (out_w != nullptr)
        *out_w = w;
    if (out_h != nullptr)
        *out_h = rows;
    return read_rows(slot, 0, rows, out, w * int(sizeof(uint32_t)));
}

void gl_renderer_set_wide_fast(int on) { s_wide_fast = on != 0; }
int gl_renderer_get_wide_fast() { return s_wide_fast; }

void gl_renderer_set_ws_ablate(int mode) { s_ws_ablate = (mode < 0 || mode >= kAblateModes) ? 0 : mode; }
int gl_renderer_get_ws_ablate() { return s_ws_ablate; }
