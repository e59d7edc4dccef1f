// VRAM-to-VRAM copies on the GPU at internal scale (through a snapshot of the source, so that
// overlapping rectangles copy correctly, and with the mask-bit rules), fills through the CPU copy
// and the upload list, and the scan-outs of the display area from the CPU copy.
#include <algorithm>
#include <vector>

#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_ops.h"

namespace {

constexpr uint16_t kMaskBit = 0x8000;

struct BlitPush {
    float bias;
    int32_t mode, force_mask, scale_div;
    int32_t src_offset[2];
    int32_t pad[2];
    int32_t dst[4];
};

// The same copy on the CPU copy, from the source as it was before the copy.
void copy_cpu(int sx, int sy, int dx, int dy, int w, int h)
{
    static std::vector<uint16_t> snapshot(size_t(VK_VRAM_W) * VK_VRAM_H);
    for (int r = 0; r < h; ++r)
        std::copy_n(s_vram + size_t(sy + r) * VK_VRAM_W + sx, w, snapshot.data() + size_t(r) * w);
    const uint16_t set = s_mask_set ? kMaskBit : 0;
    for (int r = 0; r < h; ++r) {
        uint16_t* dst = s_vram + size_t(dy + r) * VK_VRAM_W + dx;
        const uint16_t* src = snapshot.data() + size_t(r) * w;
        for (int c = 0; c < w; ++c)
            if (!s_mask_check || (dst[c] & kMaskBit) == 0)
                dst[c] = uint16_t(src[c] | set);
    }
}

}  // namespace

namespace {

// Copies whose source is already in the scratch image and whose draw waits for the next VRAM pass:
// the snapshots of copies that follow one another go into the scratch image without a barrier
// between them (each at its own place, from VRAM that none of them has changed yet), and their
// draws share one pass.
struct PendingCopy {
    int sx, sy, dx, dy, w, h, mask_set, mask_check;
};
constexpr int kPendingCopies = 16;
PendingCopy s_copies[kPendingCopies];
int s_ncopies = 0;
VkDescriptorSet s_copy_set = VK_NULL_HANDLE;

bool overlap(int ax, int ay, int bx, int by, int w, int h, int bw, int bh)
{
    return ax < bx + bw && bx < ax + w && ay < by + bh && by < ay + h;
}

// Whether the area at (x, y) meets a waiting copy's destination (its draw has not happened yet) or
// its source (its snapshot in the scratch image).
bool meets_pending(int x, int y, int w, int h, bool destination)
{
    for (int i = 0; i < s_ncopies; ++i) {
        const PendingCopy& c = s_copies[i];
        if (overlap(x, y, destination ? c.dx : c.sx, destination ? c.dy : c.sy, w, h, c.w, c.h))
            return true;
    }
    return false;
}

}  // namespace

bool vk_copies_pending() { return s_ncopies > 0; }

void draw_pending_copies(VkCommandBuffer cb)
{
    const int S = s_scale;
    const VkViewport vp{0, 0, float(VK_VRAM_W * S), float(VK_VRAM_H * S), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &s_copy_set, 0, nullptr);
    for (int i = 0; i < s_ncopies; ++i) {
        const PendingCopy& c = s_copies[i];
        const VkRect2D sc{{c.dx * S, c.dy * S}, {uint32_t(c.w * S), uint32_t(c.h * S)}};
        p_vkCmdSetScissor(cb, 0, 1, &sc);
        BlitPush pc{vk_pixel_bias(S), 1, c.mask_set, 1, {S * (c.sx - c.dx), S * (c.sy - c.dy)}, {0, 0},
                    {c.dx, c.dy, c.dx + c.w, c.dy + c.h}};
        for (int draw = 0; draw < 2; ++draw) {
            pc.mode = draw + 1;
            const VkcStencil st = vkc_stencil_for(c.mask_check, draw == 0 ? c.mask_set : 1);
            p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, get_pipeline(VKC_KIND_BLIT, 0, st.mode, 0, 0));
            p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, st.reference);
            p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                 sizeof pc, &pc);
            p_vkCmdDraw(cb, 6, 1, 0, 0);
        }
    }
    s_ncopies = 0;
}

void drop_pending_copies() { s_ncopies = 0; }

void vkb_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    if (!s_ctx_ok || w <= 0 || h <= 0)
        return;
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    if (sy + h > VK_VRAM_H)
        h = VK_VRAM_H - sy;
    if (sx + w > VK_VRAM_W)
        w = VK_VRAM_W - sx;
    if (dx + w > VK_VRAM_W)
        w = VK_VRAM_W - dx;
    if (dy + h > VK_VRAM_H)
        h = VK_VRAM_H - dy;
    if (w < 1 || h < 1)
        return;
    const int S = s_scale;
    // A copy that reads what a waiting copy writes draws the waiting ones first.
    if (s_ncopies == kPendingCopies || meets_pending(sx, sy, w, h, true)) {
        VkCommandBuffer cb = work_cb();
        if (cb == VK_NULL_HANDLE)
            return;
        begin_geo_pass(cb);
    }
    if (s_ncopies == 0)
        s_copy_set = blit_set_for(s_scratch_view);
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE)
        return;
    VkBarriers to_copy;
    to_copy.to(s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    if (s_scratch_layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL || !meets_pending(sx, sy, w, h, false))
        to_copy.to(s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    else
        to_copy.add(s_scratch_img, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    to_copy.record(cb);
    end_vram_pass();
    VkImageCopy ic{};
    ic.srcSubresource = ic.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    ic.srcOffset = ic.dstOffset = {sx * S, sy * S, 0};
    ic.extent = {uint32_t(w * S), uint32_t(h * S), 1};
    p_vkCmdCopyImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_scratch_img,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &ic);
    s_copies[s_ncopies++] = PendingCopy{sx, sy, dx, dy, w, h, s_mask_set, s_mask_check};
    s_work_pending = true;
    s_perf_cur.copy += 1;
    s_perf_cur.blit += 1;
    pack_join(VkcRect{dx, dy, dx + w - 1, dy + h - 1});
    s_gpu_dirty = true;
    if (s_vram != nullptr)
        copy_cpu(sx, sy, dx, dy, w, h);
}

void vkb_fill_rect(int x, int y, int w, int h, uint16_t pixel)
{
    sw_fill_rect(x, y, w, h, pixel);
    if (!s_ctx_ok)
        return;
    up_add_transfer(x, y, w, h);
}

int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h)
{
    vram_readback();
    return sw_render_display(out, pitch, x, y, w, h);
}

int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h)
{
    vram_readback();
    return sw_render_display_hires(out, pitch, x, y, w, h);
}
