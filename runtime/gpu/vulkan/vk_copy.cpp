// VRAM-to-VRAM copies on the GPU at internal scale (through a snapshot of the source in the scratch
// image, so that overlapping rectangles copy correctly, drawn with the mask-bit rules at the next
// VRAM pass), fills through the CPU copy and the upload list, and the scan-outs of the display area
// from the CPU copy.
#include <algorithm>
#include <vector>

#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_ops.h"

namespace {

constexpr uint16_t kMaskBit = 0x8000;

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
    if (vk_copy_queue_full() || vk_copy_meets_pending(sx, sy, w, h, true)) {
        VkCommandBuffer cb = work_cb();
        if (cb == VK_NULL_HANDLE)
            return;
        begin_geo_pass(cb);
    }
    if (!vk_copies_pending())
        vk_copy_queue_open(blit_set_for(s_scratch_view));
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE)
        return;
    VkBarriers to_copy;
    to_copy.to(s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    if (s_scratch_layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL || !vk_copy_meets_pending(sx, sy, w, h, false))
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
    vk_copy_queue_add(VkPendingCopy{sx, sy, dx, dy, w, h, s_mask_set, s_mask_check});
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
