// Image layout transitions, the barriers that order one drawing pass after another, and the VRAM
// drawing pass that stays open in the work command buffer. A software device finishes all earlier
// work at every barrier command and every pass boundary, so barriers are recorded together and
// flushes that follow one another draw in one pass: draws inside a pass are ordered by the device.
#include <algorithm>

#include "runtime/gpu/vulkan/vk_internal.h"

namespace {

// True while the render pass on s_fbo is open in the work command buffer. begin_geo_pass sets it;
// end_vram_pass and vk_pass_reset_state clear it. It must match what was really recorded, because
// both the reuse of the pass and its end are decided from it alone.
bool s_vram_pass_open = false;

struct LayoutUse {
    VkPipelineStageFlags stage;
    VkAccessFlags access;
};

// Gives the stages and accesses that go with a layout, used for either side of a transition: what
// to wait for when leaving it, what to hold back when entering it. A layout not listed, such as
// UNDEFINED, has no earlier work to wait for.
LayoutUse layout_use(VkImageLayout l)
{
    switch (l) {
    case VK_IMAGE_LAYOUT_GENERAL:
        return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_SHADER_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};
    default:
        return {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0};
    }
}

}  // namespace

// Appends one image barrier. The access masks stay per image, but the stage masks are merged into
// src and dst, since one pipeline barrier command has a single pair for all its images. n is not
// checked here, so a caller must not gather more than barrier can hold.
void VkBarriers::add(VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
                     VkPipelineStageFlags src_stage, VkAccessFlags src_access, VkPipelineStageFlags dst_stage,
                     VkAccessFlags dst_access)
{
    VkImageMemoryBarrier& b = barrier[n++];
    b = VkImageMemoryBarrier{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    src |= src_stage;
    dst |= dst_stage;
}

// Does nothing when the layout already matches, so it does not order two uses in the same layout.
// The tracked layout changes at once, before the barrier reaches a command buffer, so a gathered
// batch has to be recorded.
void VkBarriers::to(VkImage image, VkImageLayout* layout, VkImageLayout new_layout)
{
    if (*layout == new_layout)
        return;
    const LayoutUse from = layout_use(*layout), use = layout_use(new_layout);
    add(image, VK_IMAGE_ASPECT_COLOR_BIT, *layout, new_layout, from.stage, from.access, use.stage, use.access);
    *layout = new_layout;
}

// Orders a new drawing pass after earlier writes to the same attachments, which needs barriers
// even where no layout changes. The stencil image has no tracked layout and must already be in the
// attachment layout.
void VkBarriers::attachments(VkImage colour, VkImageLayout* colour_layout, VkImage stencil)
{
    add(stencil, VK_IMAGE_ASPECT_STENCIL_BIT | VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
        VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    if (*colour_layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        to(colour, colour_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        // The transition already waits for the colour image's previous use, so a second barrier on
        // it is not needed.
        return;
    }
    add(colour, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
        VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
}

// An empty batch returns before touching the pass, which lets flushes share one.
void VkBarriers::record(VkCommandBuffer cb)
{
    if (n == 0)
        return;
    // Image barriers like these may not be recorded inside the open pass, so it is ended first.
    // Recording into another command buffer leaves it open.
    if (cb == s_work_cb)
        end_vram_pass();
    p_vkCmdPipelineBarrier(cb, src, dst, 0, 0, nullptr, 0, nullptr, uint32_t(n), barrier);
    n = 0;
    src = dst = 0;
}

void img_to(VkCommandBuffer cb, VkImage image, VkImageLayout* layout, VkImageLayout new_layout)
{
    VkBarriers b;
    b.to(image, layout, new_layout);
    b.record(cb);
}

// Continues the open pass when there are no gathered barriers and no pending copies; otherwise
// starts a new one. end_vram_pass ends the pass on s_work_cb, so cb must be that buffer.
void begin_geo_pass(VkCommandBuffer cb, VkBarriers* before)
{
    VkBarriers none;
    VkBarriers& b = before != nullptr ? *before : none;
    const bool copies = vk_copies_pending();
    if (s_vram_pass_open && b.n == 0 && !copies)
        return;
    // The copies sample the scratch image, and its transition has to come before the pass begins.
    if (copies)
        b.to(s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // This adds at least one barrier, so record never takes its empty exit here and an open pass
    // is ended before the next begins.
    b.attachments(s_vram_img, &s_vram_layout, s_ds_img);
    b.record(cb);
    VkRenderPassBeginInfo rb{};
    rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rb.renderPass = s_rpass;
    rb.framebuffer = s_fbo;
    rb.renderArea = {{0, 0}, {uint32_t(VK_VRAM_W * s_scale), uint32_t(VK_VRAM_H * s_scale)}};
    p_vkCmdBeginRenderPass(cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
    s_vram_pass_open = true;
    // Pending copies are drawn first, so that the caller's draws land on top of them.
    if (copies)
        draw_pending_copies(cb);
}

// The draw area has inclusive corners in unscaled pixels: 0..319 by 0..239 at scale 2 gives a 640
// x 480 scissor. A reversed area, such as 100..50, gets width 0 and draws nothing.
void set_vp_scissor(VkCommandBuffer cb)
{
    const VkViewport vp{0, 0, float(VK_VRAM_W * s_scale), float(VK_VRAM_H * s_scale), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    // Vulkan rejects negative scissor offsets. The size is measured from the clamped corner, so
    // -10..50 becomes 51 pixels from 0.
    const int x0 = std::max(s_da_x1, 0), y0 = std::max(s_da_y1, 0);
    const int w = std::max(std::min(s_da_x2, VK_VRAM_W - 1) - x0 + 1, 0);
    const int h = std::max(std::min(s_da_y2, VK_VRAM_H - 1) - y0 + 1, 0);
    const VkRect2D sc{{x0 * s_scale, y0 * s_scale}, {uint32_t(w * s_scale), uint32_t(h * s_scale)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

// Forgets the pass without recording its end, so it suits only a command buffer that will not be
// continued.
void vk_pass_reset_state()
{
    s_vram_pass_open = false;
    drop_pending_copies();
}

void end_vram_pass()
{
    if (!s_vram_pass_open)
        return;
    p_vkCmdEndRenderPass(s_work_cb);
    s_vram_pass_open = false;
}
