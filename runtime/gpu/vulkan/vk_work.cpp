// The work command buffer that all drawing, copies, uploads and read-backs are recorded into, its
// submission, and the GPU sync that waits for it and hands back what its commands used: staging
// buffers, the blit descriptor ring and the vertex rings' space.
#include <cstring>

#include "runtime/gpu/vulkan/vk_internal.h"

namespace {

VkBuffer s_pending_buf[VK_PENDING_MAX];
VkDeviceMemory s_pending_mem[VK_PENDING_MAX];
int s_pending_n = 0;
// The work command buffer submitted by the running sync; freed once the queue is idle.
VkCommandBuffer s_submitted = VK_NULL_HANDLE;

}  // namespace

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

VkDescriptorSet blit_set_for(VkImageView view)
{
    if (s_ds_blit_idx >= VK_BLIT_SETS)
        vk_gpu_sync_internal();
    VkDescriptorSet set = s_ds_blit_ring[s_ds_blit_idx++];
    const VkDescriptorImageInfo info{s_samp, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &info;
    p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
    return set;
}
