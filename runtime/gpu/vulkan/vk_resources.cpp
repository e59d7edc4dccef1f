// Memory, images, buffers and the staging cache.
#include "runtime/gpu/vulkan/vk_internal.h"

// Makes images and mapped host-visible buffers on the device and recycles transfer buffers through
// a fixed table. Creation hands back 0 on failure, and the caller decides what to do. make_staging
// first looks for an idle table entry and otherwise allocates a new buffer, recording it in an
// empty slot if there is one. staging_release marks a recorded buffer idle but keeps it allocated
// and mapped, while staging_destroy gives its memory back. Because a released buffer can be handed
// out or freed at once, the GPU must have finished with it before either call.
VkStagingEntry s_staging_cache[VK_STAGING_ENTRIES] = {};

namespace {

// Frees in dependency order: mapping, buffer, then memory. Null handles are skipped, so a
// half-made buffer can be passed as it is.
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
    // The driver's size is used, not the caller's, because alignment can make req.size larger than
    // size.
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = uint32_t(type);
    // The chain stops at the first failure. Testing type first keeps the index made from -1 from
    // reaching the allocation.
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, memory) != VK_SUCCESS ||
        p_vkBindBufferMemory(s_dev, *buffer, *memory, 0) != VK_SUCCESS ||
        p_vkMapMemory(s_dev, *memory, 0, VK_WHOLE_SIZE, 0, map) != VK_SUCCESS) {
        // Null memory here means that no type fitted or the allocation failed. A failed bind or
        // map leaves the handle set and logs nothing.
        if (*memory == VK_NULL_HANDLE && memory_msg)
            vk_log("%s", memory_msg);
        // Mapping is the last step of the chain, so on this path no mapping exists to undo.
        free_buffer(*buffer, *memory, false);
        *buffer = VK_NULL_HANDLE;
        *memory = VK_NULL_HANDLE;
        *map = nullptr;
        return 0;
    }
    return 1;
}

}  // namespace

// Returns the first type whose bit is set in allowed and which has at least the wanted flags. With
// allowed = 6, types 1 and 2 are considered and type 0 is skipped. The result is -1 when nothing
// fits, so callers test it before using it as an index.
int find_memory_type(uint32_t allowed, VkMemoryPropertyFlags flags)
{
    for (uint32_t i = 0; i < s_memprops.memoryTypeCount; ++i)
        if ((allowed & (1u << i)) && (s_memprops.memoryTypes[i].propertyFlags & flags) == flags)
            return int(i);
    return -1;
}

// On failure, what was already made stays in the caller's handles, so destroy_image can clean up
// after a partial result. The image starts in an undefined layout and needs a transition before
// use.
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
    // A null view pointer asks for the image and its memory alone; aspect is then unused.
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

// The view goes before its image and the image before its memory. Resetting the handles makes a
// second call do nothing.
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
    // The table is split into plain arrays because that is the form the chooser takes; a negative
    // result means that no entry can serve the request.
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
    // No messages are passed, so a failure here is reported through the return value alone.
    if (!host_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, buffer, memory, map,
                     nullptr, nullptr))
        return 0;
    // These counters cover new allocations, not reuse. Sizes count in whole units of 1024 bytes,
    // so 1536 bytes adds 1.
    s_perf_cur.alloc += 1;
    s_perf_cur.alloc_kb += uint32_t(size / 1024);
    // If no slot is empty, the loop ends without recording the buffer. It still works, but
    // staging_release will free it instead of keeping it.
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
    // Not in the table, so nothing could reuse it. It is unmapped first, since make_staging
    // returns its buffers mapped.
    free_buffer(buffer, memory, true);
}

// Unlike staging_release, this empties the slot, so a later make_staging can record a new buffer
// there. It does not look at in_use.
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

// Frees recorded entries whether in use or idle. Buffers made while the table was full are not
// reached and remain their holder's to release.
void staging_destroy_all()
{
    for (VkStagingEntry& e : s_staging_cache)
        if (e.buffer != VK_NULL_HANDLE)
            staging_destroy(e.buffer, e.memory);
}
