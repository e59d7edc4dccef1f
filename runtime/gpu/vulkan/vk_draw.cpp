// Untextured primitives: flat and gouraud triangles, lines and flat rectangles queued into the
// geometry batch (a flat rectangle over the whole native-wide content drawn across the whole target
// at once), and the drawing area, whose change ends the open batches.
#include "runtime/gpu/vulkan/vk_ops.h"

#include <algorithm>
#include <cmath>

#include "runtime/gpu/vulkan/vk_internal.h"

namespace {

struct Rgb {
    float r, g, b;
};

// Vertex colours are 5-bit channel values; the fragment stage truncates the interpolated value to
// whole steps and writes it as an upload would (8 x c / 255).
Rgb rgb15(uint16_t c) { return Rgb{float(c & 31), float((c >> 5) & 31), float((c >> 10) & 31)}; }

void grow_box(float fx, float fy)
{
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy)), x1 = int(std::ceil(fx)), y1 = int(std::ceil(fy));
    if (!s_geo_bbox_valid) {
        s_geo_bx0 = x0, s_geo_by0 = y0, s_geo_bx1 = x1, s_geo_by1 = y1;
        s_geo_bbox_valid = true;
        return;
    }
    s_geo_bx0 = std::min(s_geo_bx0, x0);
    s_geo_by0 = std::min(s_geo_by0, y0);
    s_geo_bx1 = std::max(s_geo_bx1, x1);
    s_geo_by1 = std::max(s_geo_by1, y1);
}

void put_vertex(float x, float y, const Rgb& c)
{
    float* v = s_vmap + size_t(s_vbase + s_vcount) * VK_GEO_FLOATS;
    v[0] = x;
    v[1] = y;
    v[2] = c.r;
    v[3] = c.g;
    v[4] = c.b;
    v[5] = s_geo_mask ? 1.0f : 0.0f;
    ++s_vcount;
    grow_box(x, y);
    // Queued drawing is GPU work the CPU copy lacks: a read-back flushes and fetches it.
    s_gpu_dirty = true;
}

// Makes room for n vertices; false when nothing can be drawn (no render targets).
bool room(int n)
{
    if (!s_ready)
        return false;
    if (s_vbase + s_vcount + n > VK_GEO_VERTS)
        flush_geometry();
    if (s_vbase + n > VK_GEO_VERTS)
        vk_gpu_sync_internal();
    return true;
}

void open_batch()
{
    flush_cpu_upload();
    flush_tex_batch();
    const int semi = s_semi_en ? s_semi_mode : -1;
    if (s_vcount > 0 && (semi != s_geo_semi || s_mask_set != s_geo_mask || s_mask_check != s_geo_check))
        flush_geometry();
    if (s_vcount == 0) {
        s_geo_semi = semi;
        s_geo_mask = s_mask_set;
        s_geo_check = s_mask_check;
    }
}

void triangle(const int x[3], const int y[3], const Rgb c[3])
{
    open_batch();
    if (room(3)) {
        for (int i = 0; i < 3; ++i)
            put_vertex(s_pc_valid ? s_pc_x[i] : float(x[i]), s_pc_valid ? s_pc_y[i] : float(y[i]), c[i]);
    }
    s_pc_valid = false;
    s_pq_valid = false;
}

void line(int x0, int y0, int x1, int y1, const Rgb& a, const Rgb& b)
{
    open_batch();
    const VkcLineQuad q = vkc_line_quad(x0, y0, x1, y1);
    if (!room(6))
        return;
    for (int i = 0; i < 6; ++i)
        put_vertex(q.x[i], q.y[i], q.from_a[i] ? a : b);
}

// The full-width part of a flat rectangle: the whole native-wide target's width on the same rows.
void full_width_rect(int y, int h, const Rgb& c)
{
    flush_geometry();
    if (s_wide_cur < 0 || !room(6))
        return;
    const float W = float(s_wide_w), fy = float(y), fh = float(y + h);
    const int first = s_vbase + s_vcount;
    const float xs[6] = {0, W, W, 0, W, 0};
    const float ys[6] = {fy, fy, fh, fy, fh, fh};
    s_geo_mask = s_mask_set;
    for (int i = 0; i < 6; ++i)
        put_vertex(xs[i], ys[i], c);
    s_vcount = 0;
    s_vbase = first + 6;
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE)
        return;
    wide_pass_begin(cb);
    const VkRect2D all{{0, 0}, {uint32_t(s_wide_w * s_scale), uint32_t(VK_VRAM_H * s_scale)}};
    p_vkCmdSetScissor(cb, 0, 1, &all);
    bind_geo(cb, s_semi_en ? s_semi_mode : -1, s_mask_check, s_mask_set);
    push_geo(cb, 0.0f, W * 0.5f);
    p_vkCmdDraw(cb, 6, 1, uint32_t(first), 0);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = true;
}

}  // namespace

void vkb_set_draw_area(int x1, int y1, int x2, int y2)
{
    if (x1 == s_da_x1 && y1 == s_da_y1 && x2 == s_da_x2 && y2 == s_da_y2)
        return;
    flush_tex_batch();
    flush_geometry();
    s_da_x1 = x1;
    s_da_y1 = y1;
    s_da_x2 = x2;
    s_da_y2 = y2;
}

void vkb_get_draw_area(int* x1, int* y1, int* x2, int* y2)
{
    if (x1)
        *x1 = s_da_x1;
    if (y1)
        *y1 = s_da_y1;
    if (x2)
        *x2 = s_da_x2;
    if (y2)
        *y2 = s_da_y2;
}

void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour)
{
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const Rgb c = rgb15(colour);
    const Rgb cs[3] = {c, c, c};
    triangle(x, y, cs);
}

void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2)
{
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const Rgb cs[3] = {rgb15(c0), rgb15(c1), rgb15(c2)};
    triangle(x, y, cs);
}

void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour)
{
    const Rgb c = rgb15(colour);
    line(x0, y0, x1, y1, c, c);
}

void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    line(x0, y0, x1, y1, rgb15(c0), rgb15(c1));
}

void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour)
{
    bool full_width = false;
    if (s_wide_cur >= 0) {
        const int content = s_wide_w - 2 * s_wide_offset;
        full_width = x <= s_wide_cur_base && content >= 1 && x + w - s_wide_cur_base >= content;
        if (full_width) {
            flush_tex_batch();
            flush_geometry();
        }
    }
    open_batch();
    const Rgb c = rgb15(colour);
    if (full_width)
        s_geo_mirror_suppress = true;
    const float fx = float(x), fy = float(y), fx1 = float(x + w), fy1 = float(y + h);
    if (!room(3))
        return;
    put_vertex(fx, fy, c);
    put_vertex(fx1, fy, c);
    put_vertex(fx1, fy1, c);
    if (!room(3))
        return;
    put_vertex(fx, fy, c);
    put_vertex(fx1, fy1, c);
    put_vertex(fx, fy1, c);
    if (full_width)
        full_width_rect(y, h, c);
}
