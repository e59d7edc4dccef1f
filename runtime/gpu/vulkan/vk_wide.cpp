// The table's native-wide operations: the targets' width and margin, the current target (every
// flushed batch is drawn into it as well, shifted so that the frame buffer's left edge lands at the
// margin), clears of rows and margins, and the read-back of a target for display.
#include <algorithm>

#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_ops.h"

namespace {

// The drawing shaders' channel unit (8 x c / 255), so a cleared margin blends like drawn pixels.
constexpr float kChannelUnit = 8.0f / 255.0f;
constexpr uint16_t kMaskBit = 0x8000;

// Called before anything that changes the current target, its size or its contents, because
// batches are drawn with the state in force when they are flushed.
void flush_batches()
{
    flush_tex_batch();
    flush_geometry();
}

// Clears rows y .. y + h - 1 of the key's target in the given column spans, colour and stencil.
void clear_spans(int key, int y, int h, uint16_t colour, const int* x0, const int* widths, int spans)
{
    flush_batches();
    // Makes the target if the key has none yet, so a clear may come before the first draw.
    const int i = wide_surf_for(key);
    if (i < 0)
        return;
    s_perf_cur.wclr += 1;
    // Rows outside VRAM are cut after scaling: y = -4, h = 8 at scale 2 clears rows 0 to 7 of the
    // image.
    const int top = std::max(0, y * s_scale), bottom = std::min(VK_VRAM_H * s_scale, (y + h) * s_scale);
    if (top >= bottom)
        return;
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE)
        return;
    wide_target_pass_begin(cb, i);
    VkClearAttachment at[2]{};
    at[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    at[0].colorAttachment = 0;
    at[0].clearValue.color.float32[0] = float(colour & 31) * kChannelUnit;
    at[0].clearValue.color.float32[1] = float((colour >> 5) & 31) * kChannelUnit;
    at[0].clearValue.color.float32[2] = float((colour >> 10) & 31) * kChannelUnit;
    at[0].clearValue.color.float32[3] = (colour & kMaskBit) ? 1.0f : 0.0f;
    at[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    // The stencil carries the mask bit as 0 or 1, in step with the alpha written above.
    at[1].clearValue.depthStencil.stencil = (colour & kMaskBit) ? 1u : 0u;
    // Room for two spans, the most that the callers pass: the full width, or a left and a right
    // margin.
    VkClearRect rects[2]{};
    for (int k = 0; k < spans; ++k)
        rects[k] = VkClearRect{{{x0[k], top}, {uint32_t(widths[k]), uint32_t(bottom - top)}}, 0, 1};
    // Vulkan does not accept a clear with no rectangles, which happens when the caller selects
    // neither side.
    if (spans > 0)
        p_vkCmdClearAttachments(cb, 2, at, uint32_t(spans), rects);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = true;
}

}  // namespace

void vkb_wide_configure(int width, int margin)
{
    if (!s_ready || (width == s_wide_w && margin == s_wide_offset))
        return;
    // Pending batches belong to the old width and margin, so they are drawn before either changes.
    flush_batches();
    if (width <= 0) {
        wide_free_all();
        s_wide_w = 0;
        s_wide_offset = 0;
        return;
    }
    // The images are sized by the width, so a new width discards them all; a new margin alone
    // keeps them.
    if (width != s_wide_w)
        wide_free_all();
    s_wide_w = width;
    s_wide_offset = margin;
}

int vkb_wide_set_target(int key)
{
    if (!s_ready) {
        s_wide_cur = -1;
        return 0;
    }
    // Choosing the current key again costs no flush. On a real change the batches go to the old
    // target first.
    if (!(s_wide_cur >= 0 && s_wide_base[s_wide_cur] == key)) {
        flush_batches();
        s_wide_cur = wide_surf_for(key);
    }
    s_wide_cur_base = key;
    return s_wide_cur;
}

int vkb_wide_disable_target()
{
    // What was batched while the target was active is still drawn into it.
    if (s_wide_cur >= 0) {
        flush_batches();
        s_wide_cur = -1;
    }
    return 0;
}

int vkb_wide_clear(int key, int y, int h, uint16_t colour)
{
    if (!s_ready || s_wide_w <= 0)
        return 0;
    const int x0 = 0, w = int(wide_target_w());
    clear_spans(key, y, h, colour, &x0, &w, 1);
    // Looks the key up again because clear_spans may have failed to make a target; 1 means that
    // one exists, not that rows were cleared.
    return wide_slot_for_key(key) >= 0 ? 1 : 0;
}

void vkb_wide_clear_margins(int key, int y, int h, uint16_t colour, int sides)
{
    // The two margins must leave some columns between them: width 400 with margin 200 is refused,
    // as there would be no frame left.
    if (!s_ready || s_wide_w <= 0 || s_wide_offset <= 0 || 2 * s_wide_offset * s_scale >= s_wide_w * s_scale)
        return;
    const int m = s_wide_offset * s_scale;
    int x0[2], w[2], n = 0;
    // Bit 0 of sides selects the left margin and bit 1 the right. Chosen spans are packed from
    // index 0, so n is also their count.
    if (sides & 1) {
        x0[n] = 0;
        w[n++] = m;
    }
    if (sides & 2) {
        x0[n] = int(wide_target_w()) - m;
        w[n++] = m;
    }
    clear_spans(key, y, h, colour, x0, w, n);
}

int vkb_render_wide_display(uint32_t* pixels, int stride, int key, int y, int h)
{
    if (!s_ready || s_wide_w <= 0)
        return 0;
    // Only looks the target up; asking for a display never creates one.
    const int i = wide_slot_for_key(key);
    if (i < 0)
        return 0;
    flush_cpu_upload();
    flush_batches();
    const int top = std::max(0, y * s_scale);
    // Cut at the bottom of the image, so the count may be less than h rows at scale and the return
    // value tells how much was written.
    const int count = std::min(h * s_scale, VK_VRAM_H * s_scale - top);
    if (count <= 0)
        return 0;
    const int width = int(wide_target_w());
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    if (!make_staging(uint64_t(count) * uint64_t(width) * 4, &buf, &mem, &map))
        return 0;
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE) {
        staging_release(buf, mem);
        return 0;
    }
    img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    end_vram_pass();
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {0, top, 0};
    c.imageExtent = {uint32_t(width), uint32_t(count), 1};
    p_vkCmdCopyImageToBuffer(cb, s_wide_img[i], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &c);
    // Back to the layout that drawing needs, before the next pass uses the target.
    img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    s_work_pending = true;
    // The mapped buffer is filled only when the GPU has run the copy, so the loop below has to
    // wait for it.
    vk_gpu_sync_internal();
    const uint8_t* src = static_cast<const uint8_t*>(map);
    uint8_t* dst_row = reinterpret_cast<uint8_t*>(pixels);
    for (int r = 0; r < count; ++r) {
        uint32_t* dst = reinterpret_cast<uint32_t*>(dst_row);
        for (int k = 0; k < width; ++k) {
            const uint8_t* p = src + (size_t(r) * width + k) * 4;
            // Memory holds red, green, blue, alpha; the output is 0xAARRGGBB, so bytes F8 00 08
            // give 0xFFF80008. Alpha is forced opaque because the stored one is the mask bit.
            dst[k] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        // The stride is in bytes, hence the byte pointer for rows.
        dst_row += stride;
    }
    staging_release(buf, mem);
    return count * width;
}
