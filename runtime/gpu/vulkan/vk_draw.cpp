// Drawing state and untextured primitives: the table's setters, the geometry batch of flat and
// gouraud triangles, lines and flat rectangles, and its flush into VRAM (and the native-wide
// target). Semi-transparency is fixed-function blending; the mask bit is alpha plus stencil bit 0.
#include "runtime/gpu/vulkan/vk_ops.h"

#include <algorithm>
#include <cmath>

#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"

int s_texfilter = 0, s_semi_en = 0, s_semi_mode = 0, s_mask_set = 0, s_mask_check = 0;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
bool s_pc_valid = false, s_pq_valid = false;
float s_pc_x[3] = {}, s_pc_y[3] = {}, s_pq[3] = {};
int s_da_x1 = 0, s_da_y1 = 0, s_da_x2 = VK_VRAM_W - 1, s_da_y2 = VK_VRAM_H - 1;

namespace {

constexpr int kFirstBatch = -2;
constexpr int kWindowFieldBits = 5;
constexpr int kWindowFieldMask = 31;
constexpr float kFixedOne = 65536.0f;
constexpr float kVramHalfWidth = 512.0f;

int s_geo_semi = kFirstBatch, s_geo_mask = 0, s_geo_check = 0;
bool s_geo_bbox_valid = false;
int s_geo_bx0 = 0, s_geo_by0 = 0, s_geo_bx1 = 0, s_geo_by1 = 0;
bool s_geo_mirror_suppress = false;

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

void push_geo(VkCommandBuffer cb, float x_offset, float half_width)
{
    const float pc[3] = {vk_pixel_bias(s_scale), x_offset, half_width};
    p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pc, pc);
}

void bind_geo(VkCommandBuffer cb, int semi, int check, int mask)
{
    const VkcStencil st = vkc_stencil_for(check, mask);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS,
                        get_pipeline(VKC_KIND_GEO, blend_for_semi(semi), st.mode, 0, 0));
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, st.reference);
    const VkDeviceSize zero = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &zero);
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

void vk_draw_reset_state()
{
    s_geo_semi = kFirstBatch;
    s_geo_mask = s_geo_check = 0;
    s_geo_bbox_valid = false;
    s_geo_mirror_suppress = false;
    s_pc_valid = s_pq_valid = false;
}

void set_vp_scissor(VkCommandBuffer cb)
{
    const VkViewport vp{0, 0, float(VK_VRAM_W * s_scale), float(VK_VRAM_H * s_scale), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    const int x0 = std::max(s_da_x1, 0), y0 = std::max(s_da_y1, 0);
    const int w = std::max(std::min(s_da_x2, VK_VRAM_W - 1) - x0 + 1, 0);
    const int h = std::max(std::min(s_da_y2, VK_VRAM_H - 1) - y0 + 1, 0);
    const VkRect2D sc{{x0 * s_scale, y0 * s_scale}, {uint32_t(w * s_scale), uint32_t(h * s_scale)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

void flush_geometry()
{
    if (s_vcount == 0 || !s_ready)
        return;
    const int first = s_vbase, n = s_vcount;
    s_vcount = 0;
    s_vbase = first + n;
    VkCommandBuffer cb = work_cb();
    if (cb != VK_NULL_HANDLE) {
        begin_geo_pass(cb);
        set_vp_scissor(cb);
        bind_geo(cb, s_geo_semi, s_geo_check, s_geo_mask);
        push_geo(cb, 0.0f, kVramHalfWidth);
        p_vkCmdDraw(cb, uint32_t(n), 1, uint32_t(first), 0);
        if (s_wide_cur >= 0 && !s_geo_mirror_suppress) {
            wide_pass_begin(cb);
            bind_geo(cb, s_geo_semi, s_geo_check, s_geo_mask);
            push_geo(cb, float(s_wide_offset - s_wide_cur_base), float(s_wide_w) * 0.5f);
            p_vkCmdDraw(cb, uint32_t(n), 1, uint32_t(first), 0);
            p_vkCmdEndRenderPass(cb);
        }
        s_work_pending = true;
    }
    s_geo_mirror_suppress = false;
    if (s_geo_bbox_valid) {
        const VkcRect d = vkc_drawn_span(float(s_geo_bx0), float(s_geo_by0), float(s_geo_bx1), float(s_geo_by1));
        const VkcRect r{std::max(d.x0, s_da_x1), std::max(d.y0, s_da_y1), std::min(d.x1, s_da_x2),
                        std::min(d.y1, s_da_y2)};
        if (r.x0 <= r.x1 && r.y0 <= r.y1)
            pack_join(r);
        s_geo_bbox_valid = false;
    }
    s_gpu_dirty = true;
    s_perf_cur.geo += 1;
}

void vkb_set_scale(int s)
{
    if (s >= 1 && s <= VK_MAX_SCALE)
        s_scale = s;
}

int vkb_scale() { return s_scale; }
void vkb_set_texture_filter(int on) { s_texfilter = on != 0; }
int vkb_texture_filter() { return s_texfilter; }

void vkb_set_semi_transparency(int enabled, int mode)
{
    s_semi_en = enabled != 0;
    s_semi_mode = mode & 3;
}

void vkb_set_mask_bits(int set, int check)
{
    s_mask_set = set != 0;
    s_mask_check = check != 0;
}

void vkb_set_texture_window(uint32_t w)
{
    s_tw_mask_x = int(w & kWindowFieldMask);
    s_tw_mask_y = int((w >> kWindowFieldBits) & kWindowFieldMask);
    s_tw_off_x = int((w >> (2 * kWindowFieldBits)) & kWindowFieldMask);
    s_tw_off_y = int((w >> (3 * kWindowFieldBits)) & kWindowFieldMask);
}

void vkb_set_color_modulation(int r, int g, int b, int raw)
{
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw != 0;
}

void vkb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    s_pc_valid = valid != 0;
    if (!s_pc_valid)
        return;
    s_pc_x[0] = float(x0) / kFixedOne;
    s_pc_x[1] = float(x1) / kFixedOne;
    s_pc_x[2] = float(x2) / kFixedOne;
    s_pc_y[0] = float(y0) / kFixedOne;
    s_pc_y[1] = float(y1) / kFixedOne;
    s_pc_y[2] = float(y2) / kFixedOne;
}

void vkb_set_perspective_triangle(int valid, float w0, float w1, float w2)
{
    s_pq_valid = valid != 0 && w0 > 0 && w1 > 0 && w2 > 0;
    s_pq[0] = w0;
    s_pq[1] = w1;
    s_pq[2] = w2;
    sw_set_perspective_triangle(valid, w0, w1, w2);
}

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

void vkb_set_draw_offset(int, int) {}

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
