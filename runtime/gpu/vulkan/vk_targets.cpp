// The VRAM image and the render targets beside it (raw mirror, stencil, scratch, upload), made
// and cleared in the work command buffer, with the pipeline objects and the vertex buffers; and
// their destruction.
#include "runtime/gpu/vulkan/vk_internal.h"

namespace {

// Creates the scaled VRAM image and the targets around it, and records their first clears and
// layout changes in the shared work command buffer. create_vram_image has to run first, because
// create_render_targets begins by making a view on that image. The colour images keep their
// current layout in globals that img_to reads and updates, while the stencil image is moved once
// by explicit barriers. A failed step returns at once and leaves earlier handles set, and
// destroy_render_targets accepts that partial state.
bool supports_depth_stencil(VkFormat f)
{
    VkFormatProperties fp;
    p_vkGetPhysicalDeviceFormatProperties(s_phys, f, &fp);
    return (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0;
}

// Clears the stencil image and leaves it ready as an attachment. It goes through the transfer
// layout because the clear command does not accept the attachment layout.
void stencil_to_attachment(VkCommandBuffer cb, VkImage image)
{
    // The format combines depth and stencil, so the barriers name both aspects even though the
    // depth values go unused.
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // The old contents are discarded by the undefined layout, so there is no earlier write to wait
    // for.
    b.srcAccessMask = 0;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = range;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
    const VkClearDepthStencilValue zero{0.0f, 0};
    p_vkCmdClearDepthStencilImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // Makes the cleared values visible before the first stencil test reads them.
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b);
}

bool create_images()
{
    // The stencil and scratch images match the scaled VRAM size, so at scale 2 they hold four
    // times the texels. The raw mirror and the upload image stay at native size.
    const uint32_t sw = uint32_t(VK_VRAM_W * s_scale), sh = uint32_t(VK_VRAM_H * s_scale);
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = s_vram_img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8G8B8A8_UNORM;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // create_vram_image makes its image without a view, so the view is added here.
    if (p_vkCreateImageView(s_dev, &vi, nullptr, &s_vram_view) != VK_SUCCESS) {
        s_vram_view = VK_NULL_HANDLE;
        vk_log("vram image view failed");
        return false;
    }
    // One unsigned 16-bit word per native VRAM texel. Storage use lets a shader write the words,
    // and sampled use lets a later one read them.
    if (!make_image(VK_FORMAT_R16_UINT, VK_VRAM_W, VK_VRAM_H,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                        VK_IMAGE_USAGE_STORAGE_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_raw_img, &s_raw_mem, &s_raw_view))
        return false;
    // Vulkan requires a device to support at least one of these two formats as a depth-stencil
    // attachment, so the last arm is a formality.
    s_ds_format = supports_depth_stencil(VK_FORMAT_D24_UNORM_S8_UINT)    ? VK_FORMAT_D24_UNORM_S8_UINT
                  : supports_depth_stencil(VK_FORMAT_D32_SFLOAT_S8_UINT) ? VK_FORMAT_D32_SFLOAT_S8_UINT
                                                                         : VK_FORMAT_D24_UNORM_S8_UINT;
    if (!make_image(s_ds_format, sw, sh,
                    VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                    // An attachment view of a combined format names both aspects; only stencil is used.
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_ds_img, &s_ds_mem, &s_ds_view))
        return false;
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, sw, sh, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_scratch_img, &s_scratch_mem, &s_scratch_view) ||
        !make_image(VK_FORMAT_R8G8B8A8_UNORM, VK_VRAM_W, VK_VRAM_H,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    &s_up_img, &s_up_mem, &s_up_view))
        return false;
    // New images start undefined. The tracked layouts must say so before img_to uses them as the
    // old layout of a barrier.
    s_raw_layout = s_scratch_layout = s_up_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE)
        return false;
    // The mirror is zeroed and left readable by shaders, so sampling it before anything has been
    // packed gives zeros and not undefined memory.
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    stencil_to_attachment(cb, s_ds_img);
    // Marks that the work command buffer now holds recorded commands.
    s_work_pending = true;
    return true;
}

}  // namespace

// Makes the image that stands for VRAM, cleared to zero in all four channels. The layout is
// tracked in s_vram_layout from here on.
int create_vram_image()
{
    const uint32_t w = uint32_t(VK_VRAM_W * s_scale), h = uint32_t(VK_VRAM_H * s_scale);
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = VK_FORMAT_R8G8B8A8_UNORM;
    ci.extent = {w, h, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    // The one image is drawn into, copied both ways and sampled, so each of these uses has to be
    // declared at creation.
    ci.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (p_vkCreateImage(s_dev, &ci, nullptr, &s_vram_img) != VK_SUCCESS) {
        s_vram_img = VK_NULL_HANDLE;
        vk_log("vram image create failed");
        return 0;
    }
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_dev, s_vram_img, &req);
    const int type = find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Checked before the cast below, which would turn -1 into a huge type index.
    if (type < 0) {
        vk_log("no device-local memory");
        return 0;
    }
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = uint32_t(type);
    if (p_vkAllocateMemory(s_dev, &ai, nullptr, &s_vram_mem) != VK_SUCCESS) {
        s_vram_mem = VK_NULL_HANDLE;
        vk_log("vram memory alloc failed");
        return 0;
    }
    p_vkBindImageMemory(s_dev, s_vram_img, s_vram_mem, 0);
    s_vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE)
        return 0;
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue black{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    // Left as a copy source; the next user changes it from whatever s_vram_layout records.
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_work_pending = true;
    return 1;
}

// The steps run in order and stop at the first failure. The sync is reached when all three have
// succeeded, with the clears already recorded.
int create_render_targets()
{
    if (!create_images() || !create_pipeline_objects() || !create_vertex_buffers())
        return 0;
    vk_gpu_sync_internal();
    return 1;
}

// Also destroys the VRAM image, so rebuilding has to start again at create_vram_image. The GPU
// must no longer be using any of these images. Pipeline objects are not touched here.
void destroy_render_targets()
{
    destroy_image(&s_vram_img, &s_vram_mem, &s_vram_view);
    destroy_image(&s_raw_img, &s_raw_mem, &s_raw_view);
    destroy_image(&s_ds_img, &s_ds_mem, &s_ds_view);
    destroy_image(&s_scratch_img, &s_scratch_mem, &s_scratch_view);
    destroy_image(&s_up_img, &s_up_mem, &s_up_view);
    // A layout left over from an old image would give the next image's first barrier a wrong
    // starting state.
    s_vram_layout = s_raw_layout = s_scratch_layout = s_up_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    destroy_vertex_buffers();
}
