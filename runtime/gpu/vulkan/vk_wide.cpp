// Native-wide targets: up to four images wider than VRAM (a frame buffer plus a margin on each
// side), keyed by the frame buffer's left edge; every flushed batch is drawn into the current one
// as well, shifted so that the frame buffer's left edge lands at the margin.
#include <algorithm>

#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_ops.h"

int s_wide_w = 0, s_wide_offset = 0, s_wide_cur = -1, s_wide_cur_base = 0;
int s_wide_base[VK_WIDE_SLOTS] = {-1, -1, -1, -1};
VkImage s_wide_img[VK_WIDE_SLOTS] = {};
VkImageLayout s_wide_layout[VK_WIDE_SLOTS] = {};

namespace {

// The drawing shaders' channel unit (8 x c / 255), so a cleared margin blends like drawn pixels.
constexpr float kChannelUnit = 8.0f / 255.0f;
constexpr uint16_t kMaskBit = 0x8000;

VkDeviceMemory s_wide_mem[VK_WIDE_SLOTS] = {};
VkImageView s_wide_view[VK_WIDE_SLOTS] = {};
VkImage s_wide_ds_img[VK_WIDE_SLOTS] = {};
VkDeviceMemory s_wide_ds_mem[VK_WIDE_SLOTS] = {};
VkImageView s_wide_ds_view[VK_WIDE_SLOTS] = {};
VkFramebuffer s_wide_fb[VK_WIDE_SLOTS] = {};

uint32_t target_w() { return uint32_t(s_wide_w * s_scale); }
uint32_t target_h() { return uint32_t(VK_VRAM_H * s_scale); }

void flush_batches()
{
    flush_tex_batch();
    flush_geometry();
}

void free_slot(int i)
{
    if (s_wide_fb[i] != VK_NULL_HANDLE)
        p_vkDestroyFramebuffer(s_dev, s_wide_fb[i], nullptr);
    s_wide_fb[i] = VK_NULL_HANDLE;
    destroy_image(&s_wide_img[i], &s_wide_mem[i], &s_wide_view[i]);
    destroy_image(&s_wide_ds_img[i], &s_wide_ds_mem[i], &s_wide_ds_view[i]);
    s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
    s_wide_base[i] = -1;
}

void clear_new_target(VkCommandBuffer cb, int i)
{
    s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
    img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    end_vram_pass();
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_wide_img[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    const VkImageSubresourceRange ds{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = s_wide_ds_img[i];
    b.subresourceRange = ds;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
    const VkClearDepthStencilValue dz{0.0f, 0};
    p_vkCmdClearDepthStencilImage(cb, s_wide_ds_img[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &dz, 1, &ds);
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b);
}

int wide_surf_for(int key)
{
    if (s_wide_w <= 0 || !s_ready)
        return -1;
    const int found = wide_slot_for_key(key);
    if (found >= 0)
        return found;
    int i = 0;
    while (i < VK_WIDE_SLOTS && s_wide_img[i] != VK_NULL_HANDLE)
        ++i;
    if (i == VK_WIDE_SLOTS)
        return -1;
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, target_w(), target_h(),
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_wide_img[i], &s_wide_mem[i], &s_wide_view[i]) ||
        !make_image(s_ds_format, target_w(), target_h(),
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_wide_ds_img[i], &s_wide_ds_mem[i],
                    &s_wide_ds_view[i])) {
        free_slot(i);
        return -1;
    }
    const VkImageView views[2] = {s_wide_view[i], s_wide_ds_view[i]};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = s_rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = target_w();
    fb.height = target_h();
    fb.layers = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (p_vkCreateFramebuffer(s_dev, &fb, nullptr, &s_wide_fb[i]) != VK_SUCCESS ||
        (cb = work_cb()) == VK_NULL_HANDLE) {
        free_slot(i);
        return -1;
    }
    clear_new_target(cb, i);
    s_work_pending = true;
    s_wide_base[i] = key;
    return i;
}

void begin_target_pass(VkCommandBuffer cb, int i)
{
    VkBarriers before;
    before.attachments(s_wide_img[i], &s_wide_layout[i], s_wide_ds_img[i]);
    before.record(cb);
    VkRenderPassBeginInfo rb{};
    rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rb.renderPass = s_rpass;
    rb.framebuffer = s_wide_fb[i];
    rb.renderArea = {{0, 0}, {target_w(), target_h()}};
    p_vkCmdBeginRenderPass(cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
}

// Clears rows y .. y + h - 1 of the key's target in the given column spans, colour and stencil.
void clear_spans(int key, int y, int h, uint16_t colour, const int* x0, const int* widths, int spans)
{
    flush_batches();
    const int i = wide_surf_for(key);
    if (i < 0)
        return;
    s_perf_cur.wclr += 1;
    const int top = std::max(0, y * s_scale), bottom = std::min(VK_VRAM_H * s_scale, (y + h) * s_scale);
    if (top >= bottom)
        return;
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE)
        return;
    begin_target_pass(cb, i);
    VkClearAttachment at[2]{};
    at[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    at[0].colorAttachment = 0;
    at[0].clearValue.color.float32[0] = float(colour & 31) * kChannelUnit;
    at[0].clearValue.color.float32[1] = float((colour >> 5) & 31) * kChannelUnit;
    at[0].clearValue.color.float32[2] = float((colour >> 10) & 31) * kChannelUnit;
    at[0].clearValue.color.float32[3] = (colour & kMaskBit) ? 1.0f : 0.0f;
    at[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    at[1].clearValue.depthStencil.stencil = (colour & kMaskBit) ? 1u : 0u;
    VkClearRect rects[2]{};
    for (int k = 0; k < spans; ++k)
        rects[k] = VkClearRect{{{x0[k], top}, {uint32_t(widths[k]), uint32_t(bottom - top)}}, 0, 1};
    if (spans > 0)
        p_vkCmdClearAttachments(cb, 2, at, uint32_t(spans), rects);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = true;
}

}  // namespace

int wide_slot_for_key(int key)
{
    for (int i = 0; i < VK_WIDE_SLOTS; ++i)
        if (s_wide_img[i] != VK_NULL_HANDLE && s_wide_base[i] == key)
            return i;
    return -1;
}

void wide_free_all()
{
    if (s_dev == VK_NULL_HANDLE)
        return;
    if (s_ready)
        vk_gpu_sync_internal();
    for (int i = 0; i < VK_WIDE_SLOTS; ++i)
        free_slot(i);
    s_wide_cur = -1;
}

void wide_pass_begin(VkCommandBuffer cb)
{
    const int i = s_wide_cur;
    s_perf_cur.wide += 1;
    begin_target_pass(cb, i);
    const VkViewport vp{0, 0, float(target_w()), float(target_h()), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    const int y0 = std::max(s_da_y1, 0);
    const int rows = std::max(std::min(s_da_y2, VK_VRAM_H - 1) - y0 + 1, 0);
    const VkRect2D sc{{0, y0 * s_scale}, {target_w(), uint32_t(rows * s_scale)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

void vkb_wide_configure(int width, int margin)
{
    if (!s_ready || (width == s_wide_w && margin == s_wide_offset))
        return;
    flush_batches();
    if (width <= 0) {
        wide_free_all();
        s_wide_w = 0;
        s_wide_offset = 0;
        return;
    }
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
    if (!(s_wide_cur >= 0 && s_wide_base[s_wide_cur] == key)) {
        flush_batches();
        s_wide_cur = wide_surf_for(key);
    }
    s_wide_cur_base = key;
    return s_wide_cur;
}

int vkb_wide_disable_target()
{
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
    const int x0 = 0, w = int(target_w());
    clear_spans(key, y, h, colour, &x0, &w, 1);
    return wide_slot_for_key(key) >= 0 ? 1 : 0;
}

void vkb_wide_clear_margins(int key, int y, int h, uint16_t colour, int sides)
{
    if (!s_ready || s_wide_w <= 0 || s_wide_offset <= 0 || 2 * s_wide_offset * s_scale >= s_wide_w * s_scale)
        return;
    const int m = s_wide_offset * s_scale;
    int x0[2], w[2], n = 0;
    if (sides & 1) {
        x0[n] = 0;
        w[n++] = m;
    }
    if (sides & 2) {
        x0[n] = int(target_w()) - m;
        w[n++] = m;
    }
    clear_spans(key, y, h, colour, x0, w, n);
}

int vkb_render_wide_display(uint32_t* pixels, int stride, int key, int y, int h)
{
    if (!s_ready || s_wide_w <= 0)
        return 0;
    const int i = wide_slot_for_key(key);
    if (i < 0)
        return 0;
    flush_cpu_upload();
    flush_batches();
    const int top = std::max(0, y * s_scale);
    const int count = std::min(h * s_scale, VK_VRAM_H * s_scale - top);
    if (count <= 0)
        return 0;
    const int width = int(target_w());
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
    img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    s_work_pending = true;
    vk_gpu_sync_internal();
    const uint8_t* src = static_cast<const uint8_t*>(map);
    uint8_t* dst_row = reinterpret_cast<uint8_t*>(pixels);
    for (int r = 0; r < count; ++r) {
        uint32_t* dst = reinterpret_cast<uint32_t*>(dst_row);
        for (int k = 0; k < width; ++k) {
            const uint8_t* p = src + (size_t(r) * width + k) * 4;
            dst[k] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        dst_row += stride;
    }
    staging_release(buf, mem);
    return count * width;
}
