// Memory, images, buffers, the staging cache, and the work command buffer with its GPU sync.
#include <cstring>

#include "runtime/gpu/vulkan/vk_internal.h"

VkImage s_vram_img = VK_NULL_HANDLE;
VkDeviceMemory s_vram_mem = VK_NULL_HANDLE;
VkImageView s_vram_view = VK_NULL_HANDLE;
VkImageLayout s_vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
VkStagingEntry s_staging_cache[VK_STAGING_ENTRIES] = {};
VkCommandBuffer s_work_cb = VK_NULL_HANDLE;
bool s_work_pending = false;

namespace {

VkBuffer s_pending_buf[VK_PENDING_MAX];
VkDeviceMemory s_pending_mem[VK_PENDING_MAX];
int s_pending_n = 0;
// The work command buffer submitted by the running sync; freed once the queue is idle.
VkCommandBuffer s_submitted = VK_NULL_HANDLE;

void free_buffer(VkBuffer buffer, VkDeviceMemory memory, bool mapped)
{
    if (mapped && memory != VK_NULL_HANDLE)
        p_vkUnmapMemory(s_dev, memory);
    if (buffer != VK_NULL_HANDLE)
        p_vkDestroyBuffer(s_dev, buffer, nullptr);
    if (memory != VK_NULL_HANDLE)
        p_vkFreeMemory(s_dev, memory, nullptr);
}

// A buffer of exactly size bytes in host-visible, coherent memory, bound and mapped whole.
int host_buffer(uint64_t size, VkBufferUsageFlags usage, VkBuffer* buffer, VkDeviceMemory* memory, void** map,
                const char* buffer_msg, const char* memory_msg)
{
    *buffer = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
    *map = nullptr;
    VkBufferCreateInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bi.size = size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (p_vkCreateBuffer(s_dev, &bi, nullptr, buffer) != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        if (buffer_msg)
            vk_log("%s", buffer_msg);
        return 0;
    }
    VkMemoryRequirements req;
    p_vkGetBufferMemoryRequirements(s_dev, *buffer, &req);
    const int type =
        find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = uint32_t(type);
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, memory) != VK_SUCCESS ||
        p_vkBindBufferMemory(s_dev, *buffer, *memory, 0) != VK_SUCCESS ||
        p_vkMapMemory(s_dev, *memory, 0, VK_WHOLE_SIZE, 0, map) != VK_SUCCESS) {
        if (*memory == VK_NULL_HANDLE && memory_msg)
            vk_log("%s", memory_msg);
        free_buffer(*buffer, *memory, false);
        *buffer = VK_NULL_HANDLE;
        *memory = VK_NULL_HANDLE;
        *map = nullptr;
        return 0;
    }
    return 1;
}

}  // namespace

int find_memory_type(uint32_t allowed, VkMemoryPropertyFlags flags)
{
    for (uint32_t i = 0; i < s_memprops.memoryTypeCount; ++i)
        if ((allowed & (1u << i)) && (s_memprops.memoryTypes[i].propertyFlags & flags) == flags)
            return int(i);
    return -1;
}

int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage* image, VkDeviceMemory* memory, VkImageView* view)
{
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {w, h, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (p_vkCreateImage(s_dev, &ci, nullptr, image) != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        vk_log("image create failed");
        return 0;
    }
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_dev, *image, &req);
    const int type = find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = uint32_t(type);
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, memory) != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        vk_log("image memory alloc failed");
        return 0;
    }
    p_vkBindImageMemory(s_dev, *image, *memory, 0);
    if (view == nullptr)
        return 1;
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = *image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    if (p_vkCreateImageView(s_dev, &vi, nullptr, view) != VK_SUCCESS) {
        *view = VK_NULL_HANDLE;
        vk_log("image view failed");
        return 0;
    }
    return 1;
}

void destroy_image(VkImage* image, VkDeviceMemory* memory, VkImageView* view)
{
    if (view != nullptr && *view != VK_NULL_HANDLE)
        p_vkDestroyImageView(s_dev, *view, nullptr);
    if (*image != VK_NULL_HANDLE)
        p_vkDestroyImage(s_dev, *image, nullptr);
    if (*memory != VK_NULL_HANDLE)
        p_vkFreeMemory(s_dev, *memory, nullptr);
    if (view != nullptr)
        *view = VK_NULL_HANDLE;
    *image = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
}

int create_buffer_mapped(uint64_t size, VkBuffer* buffer, VkDeviceMemory* memory, void** map)
{
    return host_buffer(size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, buffer, memory, map, "vertex buffer failed",
                       "vertex buffer memory failed");
}

int make_staging(uint64_t size, VkBuffer* buffer, VkDeviceMemory* memory, void** map)
{
    uint64_t sizes[VK_STAGING_ENTRIES];
    bool in_use[VK_STAGING_ENTRIES], present[VK_STAGING_ENTRIES];
    for (int i = 0; i < VK_STAGING_ENTRIES; ++i) {
        sizes[i] = s_staging_cache[i].size;
        in_use[i] = s_staging_cache[i].in_use;
        present[i] = s_staging_cache[i].buffer != VK_NULL_HANDLE;
    }
    const int fit = vkc_staging_best_fit(sizes, in_use, present, VK_STAGING_ENTRIES, size);
    if (fit >= 0) {
        VkStagingEntry& e = s_staging_cache[fit];
        e.in_use = true;
        *buffer = e.buffer;
        *memory = e.memory;
        *map = e.map;
        return 1;
    }
    if (!host_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, buffer, memory, map,
                     nullptr, nullptr))
        return 0;
    s_perf_cur.alloc += 1;
    s_perf_cur.alloc_kb += uint32_t(size / 1024);
    for (VkStagingEntry& e : s_staging_cache) {
        if (e.buffer == VK_NULL_HANDLE) {
            e = VkStagingEntry{*buffer, *memory, size, *map, true};
            break;
        }
    }
    return 1;
}

void staging_release(VkBuffer buffer, VkDeviceMemory memory)
{
    for (VkStagingEntry& e : s_staging_cache) {
        if (e.buffer == buffer && e.memory == memory) {
            e.in_use = false;
            return;
        }
    }
    free_buffer(buffer, memory, true);
}

void staging_destroy(VkBuffer buffer, VkDeviceMemory memory)
{
    for (VkStagingEntry& e : s_staging_cache) {
        if (e.buffer == buffer && e.memory == memory) {
            free_buffer(e.buffer, e.memory, e.map != nullptr);
            e = VkStagingEntry{};
            return;
        }
    }
    free_buffer(buffer, memory, true);
}

void staging_destroy_all()
{
    for (VkStagingEntry& e : s_staging_cache)
        if (e.buffer != VK_NULL_HANDLE)
            staging_destroy(e.buffer, e.memory);
}

void staging_defer(VkBuffer buffer, VkDeviceMemory memory)
{
    if (s_pending_n == VK_PENDING_MAX)
        vk_gpu_sync_internal();
    s_pending_buf[s_pending_n] = buffer;
    s_pending_mem[s_pending_n] = memory;
    ++s_pending_n;
}

VkCommandBuffer work_cb()
{
    s_perf_cur.oneshot += 1;
    if (s_work_cb != VK_NULL_HANDLE)
        return s_work_cb;
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_work_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (p_vkAllocateCommandBuffers(s_dev, &ai, &cb) != VK_SUCCESS) {
        // The queue may still hold finished buffers; once idle their memory comes back.
        vk_gpu_sync_internal();
        if (p_vkAllocateCommandBuffers(s_dev, &ai, &cb) != VK_SUCCESS) {
            vk_log("work command buffer unavailable");
            return VK_NULL_HANDLE;
        }
    }
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(cb, &bi);
    s_work_cb = cb;
    return cb;
}

void vk_gpu_submit()
{
    // One submitted buffer waits for the sync at a time; a second one is submitted by the sync.
    if (s_work_cb == VK_NULL_HANDLE || s_submitted != VK_NULL_HANDLE)
        return;
    if (vk_copies_pending())
        begin_geo_pass(s_work_cb);
    end_vram_pass();
    p_vkEndCommandBuffer(s_work_cb);
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &s_work_cb;
    // After a failure the work is dropped: the device would not run it.
    if (!s_failed && vk_result_ok(p_vkQueueSubmit(s_queue, 1, &si, VK_NULL_HANDLE), "submitting drawing work")) {
        s_perf_cur.submit += 1;
        s_submitted = s_work_cb;
        s_work_pending = true;
    } else {
        p_vkFreeCommandBuffers(s_dev, s_work_pool, 1, &s_work_cb);
    }
    s_work_cb = VK_NULL_HANDLE;
}

void vk_gpu_sync_internal()
{
    s_perf_cur.sync += 1;
    if (s_work_cb != VK_NULL_HANDLE && s_submitted != VK_NULL_HANDLE) {
        // The buffer submitted ahead must finish before the next one is submitted and freed with it.
        vk_result_ok(p_vkQueueWaitIdle(s_queue), "waiting for drawing work");
        p_vkFreeCommandBuffers(s_dev, s_work_pool, 1, &s_submitted);
        s_submitted = VK_NULL_HANDLE;
    }
    vk_gpu_submit();
    if (s_work_pending) {
        const uint64_t t0 = SDL_GetPerformanceCounter();
        vk_result_ok(p_vkQueueWaitIdle(s_queue), "waiting for drawing work");
        s_perf_cur.wait_us += vk_elapsed_us(t0);
        if (s_submitted != VK_NULL_HANDLE)
            p_vkFreeCommandBuffers(s_dev, s_work_pool, 1, &s_submitted);
        s_submitted = VK_NULL_HANDLE;
        p_vkResetCommandPool(s_dev, s_work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
        s_work_pending = false;
    }
    for (int i = 0; i < s_pending_n; ++i)
        staging_release(s_pending_buf[i], s_pending_mem[i]);
    s_pending_n = 0;
    s_ds_blit_idx = 0;
    if (s_vbase > 0) {
        std::memmove(s_vmap, s_vmap + size_t(s_vbase) * VK_GEO_FLOATS, size_t(s_vcount) * VK_GEO_FLOATS * sizeof(float));
        s_vbase = 0;
    }
    if (s_tbase > 0) {
        std::memmove(s_tmap, s_tmap + size_t(s_tbase) * VK_TEX_FLOATS, size_t(s_tcount) * VK_TEX_FLOATS * sizeof(float));
        s_tbase = 0;
    }
}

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
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_work_pending = true;
    return 1;
}
