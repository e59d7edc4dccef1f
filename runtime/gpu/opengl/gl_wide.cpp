// Native-wide drawing: surfaces W VRAM pixels wide, one per display buffer (its base), into which
// every batch and line is drawn a second time, shifted so that the display area lands between two
// margins, with the backdrop stretch that widens 2D backgrounds and its gate statistics, and the
// centre blit of the fast path.
#include <algorithm>
#include <cmath>

#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_renderer.h"

namespace glr {

// Surface width and left margin in VRAM pixels. A width of 426 with a margin of 53 leaves a centre
// of 320.
int g_wide_w = 0, g_wide_off = 0;
// Zero means no surface is selected, and the second draw is skipped.
GLuint g_wide_cur = 0;
int g_wide_cur_base = 0;
GLuint s_wide_fbo[kWideSlots] = {}, s_wide_tex[kWideSlots] = {}, s_wide_rb[kWideSlots] = {};
int s_wide_base[kWideSlots] = {-1, -1, -1, -1};
// Lets wide_extra_draw skip primitives lying wholly in the centre, whose pixels wide_blit_center
// brings over from the scaled target.
int s_wide_fast = 1;
int s_wide_suppress = 0;
int s_bd_gate = 0;
int s_ws_ablate = 0;
uint64_t s_bdg_applied = 0, s_bdg_prims = 0;

namespace {

constexpr int kGateEdge = 2;
constexpr float kPercent = 100.0f;
// How far left of the display a backdrop primitive may start, in VRAM pixels.
constexpr int kBackdropPhaseThresh = 0;

int centre_width() { return g_wide_w - 2 * g_wide_off; }

// glUniform writes to the program in use, so the program named here must already be current.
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

// The rows of the drawing area over the whole target width.
void scissor_area_rows()
{
    const int top = std::max(s_area_y1, 0);
    // The area's last row is inclusive: rows 16..239 give 224. An area that is inverted or below
    // VRAM gives a negative height, which the scissor call raises to 0 because GL rejects negative
    // sizes and would keep the old box.
    const int h = s_area_y2 > kVramH - 1 ? kVramH - top : s_area_y2 - top + 1;
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, top * s_scale, g_wide_w * s_scale, std::max(h, 0) * s_scale);
}

// A line gets its gate here, not from the caller. The flat backdrop setting passes it without
// looking at its position.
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

}  // namespace

void bind_wide_target(GLuint fbo)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, g_wide_w * s_scale, kVramH * s_scale);
}

int wide_slot_for(int base)
{
    // A slot without a framebuffer never matches, whatever base it holds.
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] != 0 && s_wide_base[i] == base)
            return i;
    return -1;
}

void wide_reset_slots()
{
    // Forgets the GL names without deleting the objects, so any clean-up that needs these names
    // has to come first.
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
    // The scissor test would clip the blit. It stays off afterwards, and framebuffer 0 is left
    // bound.
    glDisable(GL_SCISSOR_TEST);
    // With base 320, centre 320, margin 53 and scale 2, columns 640..1280 land at 106..746. The
    // margins and the stencil are not touched.
    p_glBlitFramebuffer(base * S, 0, (base + cw) * S, kVramH * S, g_wide_off * S, 0, (g_wide_off + cw) * S,
                        kVramH * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int wide_geometric_gate(float min_x, float max_x)
{
    if (g_wide_w <= 0 || !g_ws_bd_stretch_on)
        return 0;
    // In this phase the hook's answer replaces the position test below.
    if (ws_nw_phase_backdrop)
        return g_gpu_ws_hooks.prim_in_backdrop();
    const int base = g_wide_cur_base, cw = centre_width();
    if (cw <= 0 || g_gpu_ws_hooks.prim_is_tagged() || min_x < float(base - kBackdropPhaseThresh))
        return 0;
    // The limit equals base plus the centre width. With base 0, width 426 and margin 53, a span of
    // 0..320 passes and one ending at 321 does not.
    return max_x <= float(g_wide_w + base + kBackdropPhaseThresh - 2 * g_wide_off) ? 1 : 0;
}

// Repeats a batch or line on the current wide surface through the draw callback, with uniforms
// that shift and perhaps stretch it, then puts the uniforms back for normal drawing. The caller's
// program must stay in use throughout.
void wide_extra_draw(WideProgram program, int gate, float min_x, float max_x, bool line, void (*draw)())
{
    if (g_wide_cur == 0 || s_ws_ablate == kAblateNoWide)
        return;
    const int base = g_wide_cur_base, cw = centre_width();
    if (line)
        gate = line_gate(min_x, max_x);
    // Textured batches may be skipped when their own gate is 0; flat batches and lines only while
    // the stretch is off altogether.
    const bool may_skip = program == WideProgram::Textured ? gate == 0 : !g_ws_bd_stretch_on;
    if (s_wide_fast && cw > 0 && may_skip) {
        // Batch bounds are rounded outwards, so with base 0 and centre 320 a right edge of 319.5
        // becomes 320 and is still drawn.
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
        // A percentage of 133 gives 1.33; without one the centre is stretched to the full surface,
        // 426 / 320 = 1.33.
        float s = g_ws_bd_stretch_pct > 0 ? float(g_ws_bd_stretch_pct) / kPercent : float(g_wide_w) / float(cw);
        // The edge gate is passed on as a negative scale, with its own percentage if one is set.
        if (gate == kGateEdge)
            s = -(g_ws_tex_edge_pct > 0 ? float(g_ws_tex_edge_pct) / kPercent : s);
        xscale = s;
        // The stretch centre is in VRAM coordinates, before the shift: base 320 and centre 320
        // give 480.
        xcenter = float(base) + float(cw) / 2.0f;
        if (s != 1.0f)
            ++s_bdg_applied;
    }
    // Base 320 with margin 53 gives a shift of -267, which takes column 320 to 53.
    set_wide_uniforms(program, float(g_wide_off - base), float(g_wide_w) / 2.0f, xscale, xcenter);
    if (s_ws_ablate != kAblateSkipDraw)
        draw();
    // Back to no shift, no stretch and half the VRAM width, or the next draw into the scaled
    // target would be displaced.
    set_wide_uniforms(program, 0.0f, float(kVramW / 2), 1.0f, 0.0f);
    s_bd_gate = 0;
    if (s_ws_ablate != kAblateScaledTarget)
        hr_begin();
}

// Covers the margins as well as the centre. The corners are already surface coordinates, hence the
// zero shift, and the scissor spans the whole surface instead of the drawing area's rows.
void wide_full_width_rect(int y, int h, uint16_t colour)
{
    if (s_ws_ablate == kAblateNoWide || g_wide_cur == 0)
        return;
    // Each 5-bit channel is widened by a shift, so 31 becomes 248 / 255. Alpha carries the mask
    // setting.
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
    // Must come before restore_default_state, while the flat program is known to be in use.
    set_wide_uniforms(WideProgram::Flat, 0.0f, float(kVramW / 2), 1.0f, 0.0f);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    restore_default_state();
}

}  // namespace glr

using namespace glr;

void gl_renderer_set_wide_fast(int on) { s_wide_fast = on != 0; }
int gl_renderer_get_wide_fast() { return s_wide_fast; }

// Modes outside 0..kAblateModes - 1 fall back to 0.
void gl_renderer_set_ws_ablate(int mode) { s_ws_ablate = (mode < 0 || mode >= kAblateModes) ? 0 : mode; }
int gl_renderer_get_ws_ablate() { return s_ws_ablate; }
