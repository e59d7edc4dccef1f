// Triangles, rectangles and lines of the backend table: the flat and textured vertices, the texel
// limits of each primitive, the flush rules between the two batches, the render-to-texture pack and
// the dirty bookkeeping of every primitive.
#include <algorithm>
#include <cmath>

#include "runtime/gpu/opengl/gl_backend_ops.h"
#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace glr {
namespace {

constexpr int kPageXUnit = 64;
constexpr int kPageYUnit = 256;
constexpr int kPageRows = 256;
// Texture coordinates wrap within 256 texels, so a coordinate of 260 addresses texel 4.
constexpr int kTexelMask = 255;
constexpr float kByte = 255.0f;
// Moves a 5-bit channel to the top of a byte. The low three bits stay zero, so a full channel of
// 31 becomes 248, which is 248/255 and not 1.0.
constexpr int kColourShift = 3;
// The weight of a rectangle's vertices: not perspective, and sampled one texel per pixel rather than
// by the triangle walk.
constexpr float kRectQ = -1.0f;
// The texture shader's UV_BIAS, and the move of a backward rectangle's coordinates (rect_axis).
constexpr float kShaderUvBias = 1.0f / 256.0f;
constexpr float kBackwardRectShift = 1.0f - 2.0f * kShaderUvBias;

// These values index s_batch_reason, which counts what forced a textured batch to be flushed, so
// the order here is the order of those counters.
enum FlushReason { kReasonSemi, kReasonAfterSemi, kReasonMask, kReasonFilter, kReasonGate, kReasonWindow, kReasonFull };

// Inclusive texel bounds for sampling, already reduced to 0..255 by axis_limits.
struct Limits {
    int umin, vmin, umax, vmax;
};

// The software rasteriser draws when the GL one is unavailable, and also beside it in dual mode.
// The second case is why the entry points test this and s_raster_ok separately instead of using an
// else.
bool software_draws() { return s_cpu_auth_dual || !s_raster_ok; }

int c5(uint16_t c, int shift) { return (c >> shift) & kChannelMax; }

void flat_colour(uint16_t c, float out[4])
{
    // The channels sit at bits 0, 5 and 10. Alpha carries the mask bit to be written, taken from
    // the current mask setting and not from bit 15 of the colour.
    out[0] = float(c5(c, 0) << kColourShift) / kByte;
    out[1] = float(c5(c, 5) << kColourShift) / kByte;
    out[2] = float(c5(c, 10) << kColourShift) / kByte;
    out[3] = s_mask_set ? 1.0f : 0.0f;
}

// The vertex positions of the next triangle: sub-pixel when precise positions are valid.
void positions(const int xi[3], const int yi[3], float x[3], float y[3])
{
    // Reads s_pc_valid, so it must run before end_triangle clears it.
    for (int i = 0; i < 3; ++i) {
        x[i] = s_pc_valid ? s_pc_x[i] : float(xi[i]);
        y[i] = s_pc_valid ? s_pc_y[i] : float(yi[i]);
    }
}

// The inclusive box a primitive's vertices span, cut to the drawing area.
struct Box {
    // Both corners belong to the box. It is empty when x0 > x1 or y0 > y1.
    int x0, y0, x1, y1;
};

Box clip_to_area(int x0, int y0, int x1, int y1)
{
    // The result is not normalised: a primitive wholly outside the drawing area gives an inverted
    // box, which the caller has to test for.
    return Box{std::max(x0, s_area_x1), std::max(y0, s_area_y1), std::min(x1, s_area_x2), std::min(y1, s_area_y2)};
}

// A triangle at integer positions never draws its right-most column or its bottom row (the
// rasterisers' edges there are exclusive), so what it changes ends one pixel before its largest
// vertex; sub-pixel positions and lines may reach one pixel past the vertex box.
void mark_prim_dirty(const float* x, const float* y, int n)
{
    ++s_scene_prims;
    ++s_bdg_prims;
    float lx = x[0], hx = x[0], ly = y[0], hy = y[0];
    for (int i = 1; i < n; ++i) {
        lx = std::min(lx, x[i]);
        hx = std::max(hx, x[i]);
        ly = std::min(ly, y[i]);
        hy = std::max(hy, y[i]);
    }
    // Floor rather than a plain cast, because a cast rounds toward zero and would move a left edge
    // at -0.5 to 0.
    const int x0 = int(std::floor(lx)), y0 = int(std::floor(ly));
    const int extra = s_pc_valid ? 1 : 0;
    const Box recorded = clip_to_area(x0, y0, int(std::floor(hx)) + extra, int(std::floor(hy)) + extra);
    const bool exclusive_edges = n == 3 && !s_pc_valid;
    // Two boxes are kept. For integer vertices at x 10 and 20, a triangle records columns 10..20
    // but can only change 10..19. The tighter box goes to the pack area, so a texture lying
    // directly beside the triangle does not force a needless pack.
    const Box drawn = exclusive_edges ? clip_to_area(x0, y0, int(std::ceil(hx)) - 1, int(std::ceil(hy)) - 1) : recorded;
    if (drawn.x0 <= drawn.x1 && drawn.y0 <= drawn.y1)
        pack_dirty_add(std::max(drawn.x0, 0), std::max(drawn.y0, 0), std::min(drawn.x1, kVramW - 1),
                       std::min(drawn.y1, kVramH - 1));
    // In dual mode the software rasteriser has drawn the same primitive, so the GPU copy is not
    // flagged as being ahead.
    if (!s_cpu_auth_dual)
        s_gpu_dirty = 1;
    coh_record(kCohPrim, recorded.x0, recorded.y0, recorded.x1, recorded.y1);
}

// Appends one triangle to the flat batch. Textured triangles queued earlier and pending uploads go
// out first, because primitives must reach VRAM in the order they were issued.
void queue_flat(const float x[3], const float y[3], const float col[3][4])
{
    flush_tex_batch();
    flush_pending_uploads();
    mark_prim_dirty(x, y, 3);
    const int semi = current_semi();
    // Blend mode and mask setting are state of the whole batch, so a change of either ends it. The
    // size is tested before the three vertices are added, so the limit must leave room for them.
    if (s_fb_n > 0 && (s_fb_semi != semi || s_fb_mask != s_mask_set || s_fb_n > kBatchAppendLimit))
        flush_flat_batch();
    s_fb_semi = semi;
    s_fb_mask = s_mask_set;
    for (int i = 0; i < 3; ++i) {
        // Each vertex is x, y and four colour floats, the layout that draw_line_now also uses.
        float* v = s_fb + s_fb_n * kFlatFloats;
        v[0] = x[i];
        v[1] = y[i];
        for (int c = 0; c < 4; ++c)
            v[2 + c] = col[i][c];
        ++s_fb_n;
    }
}

void axis_limits(int lo, int hi, int* out_lo, int* out_hi)
{
    // Both ends in the same block of 256 keep their low bytes: 256..300 becomes 0..44. A range
    // that crosses a block boundary wraps, so 250..260 would become 250..4. No single interval
    // describes that, and the whole 0..255 is allowed instead.
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & kTexelMask;
        *out_hi = hi & kTexelMask;
    } else {
        *out_lo = 0;
        *out_hi = kTexelMask;
    }
}

// One axis of a triangle's limits; the vertex coordinates move up by one when the texture runs
// backwards along exactly one screen axis.
void triangle_axis(const float x[3], const float y[3], int t[3], int* out_lo, int* out_hi)
{
    int lo = std::min({t[0], t[1], t[2]}), hi = std::max({t[0], t[1], t[2]});
    // Twice the signed area of the triangle. When it is zero there is no gradient to solve for,
    // and the plain range of the vertices is used with the coordinates unmoved.
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area != 0.0f) {
        // The change of the coordinate per pixel in x and in y, solved from the two edges leaving
        // vertex 0. Dividing by the signed area makes the result independent of the winding.
        const float dx = (float(t[1] - t[0]) * (y[2] - y[0]) - float(t[2] - t[0]) * (y[1] - y[0])) / area;
        const float dy = ((x[1] - x[0]) * float(t[2] - t[0]) - (x[2] - x[0]) * float(t[1] - t[0])) / area;
        // Exactly one non-zero gradient means the texture runs along a screen axis, as in a sprite
        // built from triangles. Rotated or skewed mappings keep their full range.
        if ((dx != 0.0f) != (dy != 0.0f)) {
            const float g = dx != 0.0f ? dx : dy;
            // The vertex on the exclusive far edge names a texel that is not drawn, so that end is
            // trimmed. Running forward, 0..16 becomes 0..15. Running backward from 16 to 0 the
            // limits become 1..16, and the vertex values move to 17 and 1.
            if (lo < hi) {
                if (g > 0)
                    --hi;
                else
                    ++lo;
            }
            if (g < 0)
                for (int i = 0; i < 3; ++i)
                    ++t[i];
        }
    }
    axis_limits(lo, hi, out_lo, out_hi);
}

// One axis of a rectangle's limits (a mirrored rectangle samples from the other side), and how far
// its vertex coordinates move. The shader takes texel floor(coordinate + its bias) where a pixel
// starts; a rectangle whose texture runs backwards shows there the texel below the coordinate
// (the software rasteriser's span rounds toward its start), so its coordinates move up by one texel
// less twice that bias.
float rect_axis(int a, int b, int* out_lo, int* out_hi)
{
    // The end coordinate b is exclusive. From 0 to 16 the limits are 0..15 with no move; from 16
    // to 0 they are 1..16 with a move of 0.9921875. Equal ends keep their one texel and do not
    // move.
    int lo = std::min(a, b), hi = std::max(a, b);
    if (b > a && lo < hi)
        --hi;
    if (b < a && lo < hi)
        ++lo;
    axis_limits(lo, hi, out_lo, out_hi);
    return a > b ? kBackwardRectShift : 0.0f;
}

// Width of a texture page in VRAM pixels: 256 texels packed four, two or one to a 16-bit pixel
// give 64, 128 or 256.
int page_width(int depth) { return depth == 0 ? kPageXUnit : (depth == 1 ? 2 * kPageXUnit : 4 * kPageXUnit); }

bool overlaps(const DirtyRect& r, int x0, int y0, int x1, int y1)
{
    // Edges are inclusive on both sides, so rectangles sharing one column or row overlap. A record
    // that is not valid overlaps nothing.
    return r.valid && r.x0 <= x1 && x0 <= r.x1 && r.y0 <= y1 && y0 <= r.y1;
}

// One textured triangle on its way into the batch. A semi below zero means opaque.
struct TexTriangle {
    float x[3], y[3];
    int u[3], v[3];
    float col[3][3];  // 0..1
    uint16_t clut_x, clut_y, attr;
    int raw;
    int semi;
    // A non-null pointer also marks the triangle as half of a rectangle, which gives its vertices
    // the weight kRectQ. It is read during queue_textured and not kept, so it may point to a
    // local.
    const Limits* limits;  // null: computed from the vertices
    float u_shift, v_shift;  // added to every vertex's u and v
};

// Takes its own copy because triangle_axis may move the u and v values. The steps below depend on
// their order: pack what the texture needs, record this triangle's area, settle the batch state,
// then append.
void queue_textured(TexTriangle t)
{
    Limits lim{};
    if (t.limits != nullptr) {
        lim = *t.limits;
    } else {
        triangle_axis(t.x, t.y, t.u, &lim.umin, &lim.umax);
        triangle_axis(t.x, t.y, t.v, &lim.vmin, &lim.vmax);
    }
    // Bits 0-3 of attr give the page column, bit 4 the page row and bits 7-8 the depth. An attr of
    // 0x1A selects the page at x 640, y 256. Depth 3 is treated as 2, direct colour without a
    // palette.
    const int page_x = (t.attr & 0xF) * kPageXUnit;
    const int page_y = ((t.attr >> 4) & 1) * kPageYUnit;
    int depth = (t.attr >> 7) & 3;
    depth = depth > 2 ? 2 : depth;
    const int palette = depth == 0 ? 16 : (depth == 1 ? 256 : 0);
    ++s_scene_prims_tex;
    flush_pending_uploads();
    const int pw = page_width(depth);
    // The texture page or palette may lie where earlier primitives drew. Both batches are drawn
    // before the pack, otherwise the pack would miss triangles still queued and this one would
    // sample old pixels. The palette is one row of 16 or 256 entries.
    if (s_pack_dirty.valid &&
        (overlaps(s_pack_dirty, page_x, page_y, page_x + pw - 1, page_y + kPageRows - 1) ||
         (palette > 0 && overlaps(s_pack_dirty, t.clut_x, t.clut_y, t.clut_x + palette - 1, t.clut_y)))) {
        flush_batches();
        pack_flush();
    }
    // Comes after the overlap test, so the triangle's own area counts for later textures and does
    // not trigger a pack for itself.
    mark_prim_dirty(t.x, t.y, 3);
    flush_flat_batch();
    const int twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
    const int gate =
        g_wide_cur != 0 ? wide_geometric_gate(std::min({t.x[0], t.x[1], t.x[2]}), std::max({t.x[0], t.x[1], t.x[2]})) : 0;
    const int s = t.semi;
    int batch_semi = -1;
    if (s >= 0) {
        // With no mask check, the blend modes other than 2 share the dual-source setting. Mode 2,
        // or any mode under a mask check, keeps its own number.
        batch_semi = (!s_mask_check && s != 2) ? kSemiDualSource : s;
        // A semi-transparent triangle never joins a waiting batch, and the flush at the end of
        // this function draws it at once. It is therefore alone in its batch.
        if (s_tb_n > 0) {
            ++s_batch_reason[kReasonSemi];
            flush_tex_batch();
        }
    } else if (s_tb_n > 0) {
        int reason = -1;
        // The first difference found names the reason, so when several settings changed together
        // only one counter goes up. The flush itself is the same for all of them.
        if (s_tb_semi != -1)
            reason = kReasonAfterSemi;
        else if (s_tb_mask != s_mask_set)
            reason = kReasonMask;
        else if (s_tb_filter != s_tex_filter)
            reason = kReasonFilter;
        else if (s_tb_gate != gate)
            reason = kReasonGate;
        else if (!std::equal(twin, twin + 4, s_tb_twin))
            reason = kReasonWindow;
        else if (s_tb_n > kBatchAppendLimit)
            reason = kReasonFull;
        if (reason >= 0) {
            ++s_batch_reason[reason];
            flush_tex_batch();
        }
    }
    // The batch state is stored with its first triangle. Later ones are appended only if the tests
    // above found it equal.
    if (s_tb_n == 0) {
        s_tb_semi = batch_semi;
        s_tb_mask = s_mask_set;
        s_tb_filter = s_tex_filter;
        s_tb_gate = gate;
        std::copy(twin, twin + 4, s_tb_twin);
    }
    // Page, palette, depth and limits are repeated in every vertex, so triangles with different
    // textures can share one batch. The semi mode is stored plus one, leaving 0 for opaque. The
    // last value is -1 for a rectangle, the perspective weight when valid, and 0 otherwise.
    for (int i = 0; i < 3; ++i) {
        float* v = s_tb + s_tb_n * kTexFloats;
        const float vals[kTexFloats] = {t.x[i], t.y[i], float(t.u[i]) + t.u_shift, float(t.v[i]) + t.v_shift, t.col[i][0], t.col[i][1],
                                        t.col[i][2], 1.0f, float(page_x), float(page_y), float(t.clut_x),
                                        float(t.clut_y), float(depth), float(t.raw), float(lim.umin),
                                        float(lim.vmin), float(lim.umax), float(lim.vmax),
                                        float(s >= 0 ? s + 1 : 0), t.limits != nullptr ? kRectQ : (s_pq_valid ? s_pq[i] : 0.0f)};
        std::copy(vals, vals + kTexFloats, v);
        ++s_tb_n;
    }
    if (s >= 0)
        flush_tex_batch();
}

void modulation_colours(float col[3][3])
{
    // The same modulation colour goes to all three vertices.
    for (int i = 0; i < 3; ++i) {
        col[i][0] = float(s_mod_r) / kByte;
        col[i][1] = float(s_mod_g) / kByte;
        col[i][2] = float(s_mod_b) / kByte;
    }
}

void colour24(uint32_t c, float out[3])
{
    // Red is in the low byte, then green, then blue.
    out[0] = float(c & 0xFF) / kByte;
    out[1] = float((c >> 8) & 0xFF) / kByte;
    out[2] = float((c >> 16) & 0xFF) / kByte;
}

// Precise positions and perspective weights apply to one triangle only, in both rasterisers: the
// software one forgets them when it draws, and is told to when it did not.
void end_triangle()
{
    // Called after the triangle is queued, and also when nothing was drawn, so that the values
    // cannot leak into the next triangle.
    s_pc_valid = 0;
    s_pq_valid = 0;
    if (!software_draws()) {
        sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        sw_set_perspective_triangle(0, 0, 0, 0);
    }
}

// Splits the rectangle along the diagonal from top right to bottom left. Both halves share limits
// and shifts worked out from the whole rectangle, so sampling does not change across the diagonal.
void queue_textured_rect(int x, int y, int w, int h, int ua, int va, int ub, int vb, uint16_t clut_x,
                         uint16_t clut_y, uint16_t attr)
{
    Limits lim{};
    const float u_shift = rect_axis(ua, ub, &lim.umin, &lim.umax);
    const float v_shift = rect_axis(va, vb, &lim.vmin, &lim.vmax);
    TexTriangle t{};
    modulation_colours(t.col);
    t.clut_x = clut_x;
    t.clut_y = clut_y;
    t.attr = attr;
    t.raw = s_mod_raw;
    t.semi = current_semi();
    t.limits = &lim;
    // A rectangle has integer corners. With precise positions still marked valid, mark_prim_dirty
    // would widen its area by a pixel. The flags are put back afterwards because they belong to a
    // triangle still to come.
    const int saved_pc = s_pc_valid, saved_pq = s_pq_valid;
    s_pc_valid = s_pq_valid = 0;
    // The right and bottom corners are exclusive: x 10 with w 4 covers columns 10..13.
    const float fx = float(x), fy = float(y), fx2 = float(x + w), fy2 = float(y + h);
    const TexTriangle a{{fx, fx2, fx}, {fy, fy, fy2}, {ua, ub, ua}, {va, va, vb}, {}, clut_x, clut_y, attr,
                        t.raw, t.semi, &lim, u_shift, v_shift};
    const TexTriangle b{{fx2, fx, fx2}, {fy, fy2, fy2}, {ub, ua, ub}, {va, vb, vb}, {}, clut_x, clut_y, attr,
                        t.raw, t.semi, &lim, u_shift, v_shift};
    TexTriangle tris[2] = {a, b};
    // The initialisers above leave the colours at zero, so the modulation colours are copied in
    // before each half is queued.
    for (TexTriangle& tri : tris) {
        std::copy(&t.col[0][0], &t.col[0][0] + 9, &tri.col[0][0]);
        queue_textured(tri);
    }
    s_pc_valid = saved_pc;
    s_pq_valid = saved_pq;
}

void flat_rect_triangles(int x, int y, int w, int h, uint16_t colour)
{
    float col[3][4];
    flat_colour(colour, col[0]);
    std::copy(col[0], col[0] + 4, col[1]);
    std::copy(col[0], col[0] + 4, col[2]);
    // Precise positions are set aside here for the same reason as in queue_textured_rect.
    const int saved = s_pc_valid;
    s_pc_valid = 0;
    const float fx = float(x), fy = float(y), fx2 = float(x + w), fy2 = float(y + h);
    const float ax[3] = {fx, fx2, fx}, ay[3] = {fy, fy, fy2};
    const float bx[3] = {fx2, fx, fx2}, by[3] = {fy, fy2, fy2};
    queue_flat(ax, ay, col);
    queue_flat(bx, by, col);
    s_pc_valid = saved;
}

// Lines are not batched: everything queued is drawn first, then the line is drawn at once with its
// own program.
void draw_line_now(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    flush_tex_batch();
    flush_pending_uploads();
    const float x[2] = {float(x0), float(x1)}, y[2] = {float(y0), float(y1)};
    // Cleared only around the marking, so that the line's box is taken from its integer end
    // points.
    const int saved = s_pc_valid;
    s_pc_valid = 0;
    mark_prim_dirty(x, y, 2);
    s_pc_valid = saved;
    flush_flat_batch();
    float verts[2 * kFlatFloats];
    verts[0] = x[0];
    verts[1] = y[0];
    flat_colour(c0, verts + 2);
    verts[kFlatFloats] = x[1];
    verts[kFlatFloats + 1] = y[1];
    flat_colour(c1, verts + kFlatFloats + 2);
    hr_begin();
    apply_psx_blend(current_semi());
    apply_mask_stencil(s_mask_set);
    p_glUseProgram(s_line_prog);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof verts, verts, GL_STREAM_DRAW);
    // A line one native pixel wide covers s_scale pixels of the scaled target. The width is
    // context state, so it goes back to 1 afterwards.
    glLineWidth(float(s_scale));
    glDrawArrays(GL_LINES, 0, 2);
    if (g_wide_cur != 0 && !s_wide_suppress)
        wide_extra_draw(WideProgram::Line, -1, std::min(x[0], x[1]), std::max(x[0], x[1]), true,
                        [] { glDrawArrays(GL_LINES, 0, 2); });
    glLineWidth(1.0f);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    restore_default_state();
}

}  // namespace
}  // namespace glr

using namespace glr;

// Both rasterisers may run here, the software one first. Its call must precede end_triangle, which
// drops the precise positions.
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour)
{
    if (software_draws())
        sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    if (s_raster_ok) {
        const int xi[3] = {x0, x1, x2}, yi[3] = {y0, y1, y2};
        float x[3], y[3], col[3][4];
        positions(xi, yi, x, y);
        for (auto& c : col)
            flat_colour(colour, c);
        queue_flat(x, y, col);
    }
    end_triangle();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2)
{
    // The three corner colours are 5-bit colours like the flat one, and the GL path differs from
    // the flat triangle only in converting each separately.
    if (software_draws())
        sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (s_raster_ok) {
        const int xi[3] = {x0, x1, x2}, yi[3] = {y0, y1, y2};
        const uint16_t cs[3] = {c0, c1, c2};
        float x[3], y[3], col[3][4];
        positions(xi, yi, x, y);
        for (int i = 0; i < 3; ++i)
            flat_colour(cs[i], col[i]);
        queue_flat(x, y, col);
    }
    end_triangle();
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t attr)
{
    if (software_draws())
        sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, attr);
    if (s_raster_ok) {
        const int xi[3] = {x0, x1, x2}, yi[3] = {y0, y1, y2};
        TexTriangle t{};
        positions(xi, yi, t.x, t.y);
        const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        std::copy(us, us + 3, t.u);
        std::copy(vs, vs + 3, t.v);
        // The current modulation colour and raw flag apply here, whereas the shaded variant
        // receives both as arguments.
        modulation_colours(t.col);
        t.clut_x = clut_x;
        t.clut_y = clut_y;
        t.attr = attr;
        t.raw = s_mod_raw;
        t.semi = current_semi();
        queue_textured(t);
    }
    end_triangle();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t attr, int raw)
{
    if (software_draws())
        sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                         attr, raw);
    if (s_raster_ok) {
        const int xi[3] = {x0, x1, x2}, yi[3] = {y0, y1, y2};
        TexTriangle t{};
        positions(xi, yi, t.x, t.y);
        const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const uint32_t cs[3] = {c0, c1, c2};
        std::copy(us, us + 3, t.u);
        std::copy(vs, vs + 3, t.v);
        // Corner colours here are 24-bit, so they keep all eight bits per channel, unlike those of
        // untextured triangles.
        for (int i = 0; i < 3; ++i)
            colour24(cs[i], t.col[i]);
        t.clut_x = clut_x;
        t.clut_y = clut_y;
        t.attr = attr;
        t.raw = raw;
        t.semi = current_semi();
        queue_textured(t);
    }
    end_triangle();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour)
{
    if (software_draws())
        sw_draw_flat_rect(x, y, w, h, colour);
    // Empty or negative sizes are dropped for the GL path only; the software call above has
    // already received them unchanged.
    if (!s_raster_ok || w < 1 || h < 1)
        return;
    const int base = g_wide_cur_base, cw = g_wide_w - 2 * g_wide_off;
    // True when the rectangle covers the whole native width inside the wide picture. With a base
    // of 0, a wide width of 426 and an offset of 53, cw is 320: x 0 with w 320 qualifies, w 319
    // does not.
    if (g_wide_cur != 0 && x <= base && cw >= 1 && x + w - base >= cw) {
        s_wide_suppress = 1;
        flat_rect_triangles(x, y, w, h, colour);
        // The two triangles are only queued so far. Without this flush they would be drawn after
        // the suppress flag has returned to 0.
        flush_flat_batch();
        s_wide_suppress = 0;
        wide_full_width_rect(y, h, colour);
        return;
    }
    flat_rect_triangles(x, y, w, h, colour);
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t attr)
{
    if (software_draws())
        sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, attr);
    if (s_raster_ok && w >= 1 && h >= 1)
        queue_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, attr);
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int ua, int va, int ub, int vb, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t attr)
{
    if (software_draws())
        sw_draw_textured_rect_scaled(x, y, w, h, ua, va, ub, vb, clut_x, clut_y, attr);
    // The texture ends are independent of the size, so the image can be stretched, and ua > ub or
    // va > vb mirrors it.
    if (s_raster_ok && w >= 1 && h >= 1)
        queue_textured_rect(x, y, w, h, ua, va, ub, vb, clut_x, clut_y, attr);
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour)
{
    if (software_draws())
        sw_draw_line(x0, y0, x1, y1, colour);
    if (s_raster_ok)
        draw_line_now(x0, y0, colour, x1, y1, colour);
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    if (software_draws())
        sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    if (s_raster_ok)
        draw_line_now(x0, y0, c0, x1, y1, c1);
}
