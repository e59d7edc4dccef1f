// Textured primitives: per-triangle UV limits with their one-texel adjustments, the texture hazard
// check that packs drawn VRAM into the raw mirror before it is sampled, and the queueing of
// triangles and rectangles into the textured batch.
#include <algorithm>

#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_ops.h"

namespace {

// Turns textured triangles and rectangles into vertices of one growing batch, drawn when its state
// changes, its buffer fills or a texture hazard appears. The entry points choose colours and blend
// mode, and a rectangle becomes two triangles that share one set of UV limits. Before queueing,
// gpu_textured_triangle sends out earlier work and checks whether the texture or its colour table
// lies in VRAM drawn since the last pack. Afterwards it adds the covered area to the region still
// to be packed. Batch state, positions and dirty flags are shared globals, so the order of these
// steps matters.
constexpr int kPageUnitX = 64;
// Multiplies the page's bit 4, which is already worth 16, so the base row is 0 or 256.
constexpr int kPageBaseYFactor = 16;
constexpr float kByteUnit = 1.0f / 255.0f;
constexpr uint16_t kTexelBit15 = 0x8000;

// Both ends are inclusive texel coordinates within 0 to 255.
struct UvLimits {
    int u0, v0, u1, v1;
};

// Gives k the sign of k / area without dividing, since callers need the direction alone: k = -6
// with area = -12 gives 6.
int sgn_apply(int k, int area) { return area < 0 ? -k : k; }

// The limits of one texture axis: within one 256 block the range itself, else no clamping.
void axis_limits(int lo, int hi, int* out_lo, int* out_hi)
{
    // 260 to 300 lies in one block and becomes 4 to 44. 250 to 260 crosses a block edge, so the
    // full 0 to 255 is allowed.
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

// Lowers the far end (or raises the near end and the coordinates) of an axis whose coordinate
// changes along exactly one screen axis, so that the last texel sampled is the last one meant.
void adjust_axis(int t[3], int gx, int gy, int area, int* lo, int* hi)
{
    // When both gradients are nonzero the texture is rotated or skewed, g becomes 0 and nothing is
    // adjusted.
    const int g = gx == 0 ? gy : (gy == 0 ? gx : 0);
    // A single-texel range has no far end to trim.
    if (*lo >= *hi)
        return;
    const int s = sgn_apply(g, area);
    // A rising axis names the texel just past its end: 0 to 16 becomes 0 to 15. A falling one, 16
    // down to 0, gets the limits 1 to 16, and its coordinates move up to 17 and 1.
    if (s > 0) {
        *hi -= 1;
    } else if (s < 0) {
        *lo += 1;
        for (int i = 0; i < 3; ++i)
            t[i] += 1;
    }
}

// May change u and v as well as computing limits, so callers pass copies and queue the changed
// values.
UvLimits triangle_limits(const int x[3], const int y[3], int u[3], int v[3])
{
    int umin = std::min({u[0], u[1], u[2]}), umax = std::max({u[0], u[1], u[2]});
    int vmin = std::min({v[0], v[1], v[2]}), vmax = std::max({v[0], v[1], v[2]});
    // Twice the signed area; its sign is the winding. Zero means a degenerate triangle with no
    // gradient, so the adjustments are skipped.
    const int area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area != 0) {
        // Gradients multiplied by area. For corners (0,0), (16,0), (0,16) with u = 0, 16, 0, area
        // is 256, ux is 256 and uy is 0, so u rises along x and umax drops from 16 to 15.
        const int ux = u[0] * (y[1] - y[2]) + u[1] * (y[2] - y[0]) + u[2] * (y[0] - y[1]);
        const int uy = u[0] * (x[2] - x[1]) + u[1] * (x[0] - x[2]) + u[2] * (x[1] - x[0]);
        const int vx = v[0] * (y[1] - y[2]) + v[1] * (y[2] - y[0]) + v[2] * (y[0] - y[1]);
        const int vy = v[0] * (x[2] - x[1]) + v[1] * (x[0] - x[2]) + v[2] * (x[1] - x[0]);
        adjust_axis(u, ux, uy, area, &umin, &umax);
        adjust_axis(v, vx, vy, area, &vmin, &vmax);
    }
    UvLimits l;
    axis_limits(umin, umax, &l.u0, &l.u1);
    axis_limits(vmin, vmax, &l.v0, &l.v1);
    return l;
}

struct Colour3 {
    float r, g, b;
};

// Appends at s_tbase + s_tcount without a bounds check; gpu_textured_triangle makes room
// beforehand.
void put_tex_vertex(float x, float y, int u, int v, const Colour3& c, int page, int clut_x, int clut_y, int raw,
                    const UvLimits& l, float w)
{
    float* p = s_tmap + size_t(s_tbase + s_tcount) * VK_TEX_FLOATS;
    // Bits 7 and 8 of page select the depth; the value 3 is treated as direct colour, like 2.
    int depth = (page >> 7) & 3;
    if (depth == 3)
        depth = 2;
    // The order of these values is the vertex layout and must agree with the pipeline's
    // attributes. Page, colour table and limits travel in each vertex, which lets triangles with
    // different textures share a batch.
    const float vals[VK_TEX_FLOATS] = {x,
                                       y,
                                       float(u),
                                       float(v),
                                       c.r,
                                       c.g,
                                       c.b,
                                       1.0f,
                                       float((page & 15) * kPageUnitX),
                                       float((page & 16) * kPageBaseYFactor),
                                       float(clut_x),
                                       float(clut_y),
                                       float(depth),
                                       float(raw),
                                       float(l.u0),
                                       float(l.v0),
                                       float(l.u1),
                                       float(l.v1),
                                       w};
    for (int i = 0; i < VK_TEX_FLOATS; ++i)
        p[i] = vals[i];
    ++s_tcount;
}

void hazard_check(int page, int clut_x, int clut_y)
{
    if (!s_pack_valid)
        return;
    if (!vkc_texture_hazard(s_pack_dirty, page, clut_x, clut_y))
        return;
    // Queued triangles may be what drew the texture, so they go out before the pack reads VRAM.
    // The flags are tested again because the flush can change them.
    flush_tex_batch();
    if (s_ready && s_pack_valid)
        pack_flush();
}

// False only when no texel of a primitive can have bit 15: its colour table, read from the CPU copy
// where that holds what the GPU holds, has no entry with it. Direct (15-bit) texels may always.
bool texels_may_have_bit15(int page, int clut_x, int clut_y)
{
    const int depth = (page >> 7) & 3;
    if (depth >= 2)
        return true;
    VkcRect spans[2];
    const int n = vkc_clut_spans(depth, clut_x, clut_y, spans);
    uint16_t bits = 0;
    for (int i = 0; i < n; ++i) {
        // A stale CPU copy proves nothing, so the answer falls back to true.
        if (!vk_cpu_copy_current(spans[i]))
            return true;
        // One row is read per span, with both x ends included.
        const uint16_t* row = s_vram + size_t(spans[i].y0) * VK_VRAM_W;
        for (int x = spans[i].x0; x <= spans[i].x1; ++x)
            bits |= row[x];
    }
    return (bits & kTexelBit15) != 0;
}

// Both sides must be opaque (-1), so each semi-transparent triangle gets a batch of its own. Page
// and colour table are not compared, as the vertices carry them.
bool batch_continues(int semi)
{
    return semi == -1 && s_tb_semi == -1 && s_tb_mask == s_mask_set && s_tb_check == s_mask_check &&
           s_tb_filter == s_texfilter && s_tb_twin[0] == s_tw_mask_x && s_tb_twin[1] == s_tw_mask_y &&
           s_tb_twin[2] == s_tw_off_x && s_tb_twin[3] == s_tw_off_y;
}

// Queues one textured triangle; limits are computed from the vertices when none are given.
void gpu_textured_triangle(const int xs[3], const int ys[3], const int us_in[3], const int vs_in[3],
                           const Colour3 colours[3], int page, int clut_x, int clut_y, int raw, int semi,
                           const UvLimits* limits)
{
    int us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
    const UvLimits l = limits ? *limits : triangle_limits(xs, ys, us, vs);
    // Earlier geometry and uploads go first, to keep drawing order and to let the texture read see
    // their results.
    flush_geometry();
    flush_cpu_upload();
    hazard_check(page, clut_x, clut_y);
    if (s_tcount > 0 && !batch_continues(semi))
        flush_tex_batch();
    // A triangle is not split across batches: the current batch is flushed when three more
    // vertices do not fit. If even an empty batch at s_tbase lacks room, a full sync follows.
    if (s_tbase + s_tcount + 3 > VK_TEX_VERTS)
        flush_tex_batch();
    if (s_tbase + 3 > VK_TEX_VERTS)
        vk_gpu_sync_internal();
    // The first triangle fixes the state that batch_continues compares later ones against.
    if (s_tcount == 0) {
        s_tb_semi = semi;
        s_tb_twin[0] = s_tw_mask_x;
        s_tb_twin[1] = s_tw_mask_y;
        s_tb_twin[2] = s_tw_off_x;
        s_tb_twin[3] = s_tw_off_y;
        s_tb_mask = s_mask_set;
        s_tb_check = s_mask_check;
        s_tb_filter = s_texfilter;
        s_tb_bit15 = false;
    }
    // Once set, it stays set for the batch, and the colour table scan is skipped for the remaining
    // triangles.
    s_tb_bit15 = s_tb_bit15 || texels_may_have_bit15(page, clut_x, clut_y);
    float px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        // When s_pc_valid is set, float positions replace the integer ones for drawing; the UV
        // limits were still worked out from the integers.
        px[i] = s_pc_valid ? s_pc_x[i] : float(xs[i]);
        py[i] = s_pc_valid ? s_pc_y[i] : float(ys[i]);
        put_tex_vertex(px[i], py[i], us[i], vs[i], colours[i], page, clut_x, clut_y, raw, l,
                       s_pq_valid ? s_pq[i] : 0.0f);
    }
    const VkcRect drawn = vkc_drawn_span(std::min({px[0], px[1], px[2]}), std::min({py[0], py[1], py[2]}),
                                         std::max({px[0], px[1], px[2]}), std::max({py[0], py[1], py[2]}));
    // Clipped to the drawing area with inclusive edges. With a right edge of 319, a span of 300 to
    // 340 becomes 300 to 319, while 330 to 340 ends up with x0 above x1 and is not joined.
    const VkcRect box{std::max(drawn.x0, s_da_x1), std::max(drawn.y0, s_da_y1), std::min(drawn.x1, s_da_x2),
                      std::min(drawn.y1, s_da_y2)};
    if (box.x0 <= box.x1 && box.y0 <= box.y1)
        pack_join(box);
    s_gpu_dirty = true;
}

Colour3 modulation()
{
    return Colour3{float(s_mod_r) * kByteUnit, float(s_mod_g) * kByteUnit, float(s_mod_b) * kByteUnit};
}

// Red is the lowest byte, so 0x0000FF gives r = 1 and the others 0.
Colour3 colour24(uint32_t c)
{
    return Colour3{float(c & 255) * kByteUnit, float((c >> 8) & 255) * kByteUnit, float((c >> 16) & 255) * kByteUnit};
}

// Applies the adjustment of adjust_axis directly from the two ends and passes the limits on, so
// they are not computed again per triangle. Ends 0 to 16 give limits 0 to 15; mirrored ends 16 to
// 0 give 1 to 16.
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y, int page,
                       int semi)
{
    int ulo = std::min(u0, u1), uhi = std::max(u0, u1), vlo = std::min(v0, v1), vhi = std::max(v0, v1);
    if (u1 > u0)
        uhi -= 1;
    else if (u1 < u0)
        ulo += 1;
    if (v1 > v0)
        vhi -= 1;
    else if (v1 < v0)
        vlo += 1;
    UvLimits l;
    axis_limits(ulo, uhi, &l.u0, &l.u1);
    axis_limits(vlo, vhi, &l.v0, &l.v1);
    // Both ends move together, so the mirrored direction and the texel step stay the same.
    if (u1 < u0) {
        u0 += 1;
        u1 += 1;
    }
    if (v1 < v0) {
        v0 += 1;
        v1 += 1;
    }
    if (!s_ready)
        return;
    const Colour3 c = modulation();
    const Colour3 cs[3] = {c, c, c};
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h}, ua[3] = {u0, u1, u0}, va[3] = {v0, v0, v1};
    gpu_textured_triangle(xa, ya, ua, va, cs, page, clut_x, clut_y, s_mod_raw, semi, &l);
    // The second half shares the diagonal from the top right to the bottom left corner with the
    // first.
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h}, ub[3] = {u1, u0, u1}, vb[3] = {v0, v1, v1};
    gpu_textured_triangle(xb, yb, ub, vb, cs, page, clut_x, clut_y, s_mod_raw, semi, &l);
}

}  // namespace

void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t clut_x, uint16_t clut_y, uint16_t page)
{
    if (s_ready) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const Colour3 c = modulation();
        const Colour3 cs[3] = {c, c, c};
        gpu_textured_triangle(xs, ys, us, vs, cs, page, clut_x, clut_y, s_mod_raw, s_semi_en ? s_semi_mode : -1,
                              nullptr);
    }
    // The float positions and s_pq values serve one triangle. They are dropped even when nothing
    // was drawn, so they cannot leak into the next one.
    s_pc_valid = false;
    s_pq_valid = false;
}

// Differs from the flat version in taking a colour per vertex and its raw flag from the argument
// instead of s_mod_raw.
void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t page, int raw)
{
    if (s_ready) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const Colour3 cs[3] = {colour24(c0), colour24(c1), colour24(c2)};
        gpu_textured_triangle(xs, ys, us, vs, cs, page, clut_x, clut_y, raw != 0, s_semi_en ? s_semi_mode : -1,
                              nullptr);
    }
    s_pc_valid = false;
    s_pq_valid = false;
}

void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t page)
{
    if (w < 1 || h < 1)
        return;
    // The ends are exclusive and give one texel per pixel: u = 32 with w = 16 ends at 48 and
    // samples 32 to 47.
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, page, s_semi_en ? s_semi_mode : -1);
}

// The caller gives both texture ends, so the image can be stretched, or mirrored when an end lies
// below its start.
void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t page)
{
    if (w < 1 || h < 1)
        return;
    gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page, s_semi_en ? s_semi_mode : -1);
}
