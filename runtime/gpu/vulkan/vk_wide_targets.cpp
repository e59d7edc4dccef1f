// Native-wide targets: up to four images wider than VRAM (a frame buffer plus a margin on each
// side), keyed by the frame buffer's left edge, each with its stencil and framebuffer, made and
// cleared on first use; and the pass that draws a flushed batch into the current one.
#include <algorithm>

#include "runtime/gpu/vulkan/vk_internal.h"

// Width and margin are in unscaled pixels and are multiplied by s_scale where they are used.
// s_wide_cur is a slot index, -1 when no target is active.
int s_wide_w = 0, s_wide_offset = 0, s_wide_cur = -1, s_wide_cur_base = 0;
// -1 marks a slot without a key, but whether a slot is free is decided by its image handle.
int s_wide_base[VK_WIDE_SLOTS] = {-1, -1, -1, -1};
VkImage s_wide_img[VK_WIDE_SLOTS] = {};
VkImageLayout s_wide_layout[VK_WIDE_SLOTS] = {};

namespace {

VkDeviceMemory s_wide_mem[VK_WIDE_SLOTS] = {};
VkImageView s_wide_view[VK_WIDE_SLOTS] = {};
VkImage s_wide_ds_img[VK_WIDE_SLOTS] = {};
VkDeviceMemory s_wide_ds_mem[VK_WIDE_SLOTS] = {};
VkImageView s_wide_ds_view[VK_WIDE_SLOTS] = {};
VkFramebuffer s_wide_fb[VK_WIDE_SLOTS] = {};

// Also runs on slots that are empty or half made, since wide_surf_for calls it after a failed step
// and wide_free_all calls it for every slot. The framebuffer goes before the views it refers to.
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

// New images have undefined contents. They are cleared with transfer commands, outside any render
// pass, and end in the attachment layouts that drawing expects.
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
    // The depth-stencil image has no tracked layout like the colour image, so its barriers are
    // written out here. The source access stays zero because nothing has written the new image
    // before.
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
    // Stencil 0 agrees with the zero alpha of the colour clear: both say that the mask bit is
    // unset.
    const VkClearDepthStencilValue dz{0.0f, 0};
    p_vkCmdClearDepthStencilImage(cb, s_wide_ds_img[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &dz, 1, &ds);
    // The same barrier is reused to make the clear visible to the depth and stencil tests and to
    // move the image to its attachment layout.
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b);
}

}  // namespace

// Returns the key's slot, making it on first use, or -1 when no width is configured, creation
// fails or all slots are taken. No slot is evicted: with four in use, a fifth key gets -1 until
// wide_free_all runs.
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
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, wide_target_w(), wide_target_h(),
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_wide_img[i], &s_wide_mem[i], &s_wide_view[i]) ||
        !make_image(s_ds_format, wide_target_w(), wide_target_h(),
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_wide_ds_img[i], &s_wide_ds_mem[i],
                    &s_wide_ds_view[i])) {
        free_slot(i);
        return -1;
    }
    // The order has to match the render pass: colour first, then depth-stencil.
    const VkImageView views[2] = {s_wide_view[i], s_wide_ds_view[i]};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = s_rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = wide_target_w();
    fb.height = wide_target_h();
    fb.layers = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (p_vkCreateFramebuffer(s_dev, &fb, nullptr, &s_wide_fb[i]) != VK_SUCCESS ||
        (cb = work_cb()) == VK_NULL_HANDLE) {
        // Nothing has been recorded for these images yet, so they can be destroyed without waiting
        // for the GPU.
        free_slot(i);
        return -1;
    }
    clear_new_target(cb, i);
    s_work_pending = true;
    // The key is set last, so a slot whose creation failed is never found by wide_slot_for_key.
    s_wide_base[i] = key;
    return i;
}

// Layout changes are recorded before the pass begins. The pass is left open: the caller records
// its commands and ends it, as clear_spans does.
void wide_target_pass_begin(VkCommandBuffer cb, int i)
{
    VkBarriers before;
    before.attachments(s_wide_img[i], &s_wide_layout[i], s_wide_ds_img[i]);
    before.record(cb);
    VkRenderPassBeginInfo rb{};
    rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rb.renderPass = s_rpass;
    rb.framebuffer = s_wide_fb[i];
    rb.renderArea = {{0, 0}, {wide_target_w(), wide_target_h()}};
    p_vkCmdBeginRenderPass(cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
}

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
    // Recorded or running commands may still use the images, so the GPU has to finish before they
    // are destroyed.
    if (s_ready)
        vk_gpu_sync_internal();
    for (int i = 0; i < VK_WIDE_SLOTS; ++i)
        free_slot(i);
    // The current index would otherwise point to a freed slot.
    s_wide_cur = -1;
}

// Needs a current target, as s_wide_cur is used as an index without a check.
void wide_pass_begin(VkCommandBuffer cb)
{
    const int i = s_wide_cur;
    s_perf_cur.wide += 1;
    wide_target_pass_begin(cb, i);
    const VkViewport vp{0, 0, float(wide_target_w()), float(wide_target_h()), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    // The drawing area limits rows only; the scissor keeps the full width so that the margins can
    // be drawn. Both ends are inclusive: rows 16 to 255 at scale 2 give offset 32 and height 480,
    // and an area that is empty or outside VRAM gives height 0.
    const int y0 = std::max(s_da_y1, 0);
    const int rows = std::max(std::min(s_da_y2, VK_VRAM_H - 1) - y0 + 1, 0);
    const VkRect2D sc{{0, y0 * s_scale}, {wide_target_w(), uint32_t(rows * s_scale)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}
