// The Vulkan renderer's shared objects, below every file that makes, records into or presents
// with them: the context record (window, instance, device, queue, pools, frame slots, swapchain,
// scale, CPU copy of VRAM and the context's flags), the VRAM image and the targets beside it with
// their layouts, and the work command buffer. The files above make and destroy them.
#include "runtime/gpu/vulkan/vk_internal.h"

SDL_Window* s_win = nullptr;
VkInstance s_instance = VK_NULL_HANDLE;
VkSurfaceKHR s_surface = VK_NULL_HANDLE;
VkPhysicalDevice s_phys = VK_NULL_HANDLE;
uint32_t s_qfam = 0;
VkPhysicalDeviceMemoryProperties s_memprops{};
bool s_cpu_device = false;
VkDevice s_dev = VK_NULL_HANDLE;
VkQueue s_queue = VK_NULL_HANDLE;
VkCommandPool s_cmd_pool = VK_NULL_HANDLE;
VkCommandPool s_work_pool = VK_NULL_HANDLE;
VkCommandBuffer s_cmd[VK_FRAME_SLOTS] = {};
VkFence s_fence[VK_FRAME_SLOTS] = {};
VkSemaphore s_sem_acquire[VK_FRAME_SLOTS] = {};
VkSemaphore s_sem_render[VK_FRAME_SLOTS] = {};
uint32_t s_frame_idx = 0;
VkSwapchainKHR s_swapchain = VK_NULL_HANDLE;
VkFormat s_sc_format = VK_FORMAT_UNDEFINED;
VkExtent2D s_sc_extent{};
std::vector<VkImage> s_sc_images;
int s_present_mode_req = 1;
int s_scale = 1;
uint16_t* s_vram = nullptr;
bool s_ctx_ok = false;
bool s_ready = false;
bool s_sc_rebuild_due = false;
bool s_failed = false;

VkImage s_vram_img = VK_NULL_HANDLE;
VkDeviceMemory s_vram_mem = VK_NULL_HANDLE;
VkImageView s_vram_view = VK_NULL_HANDLE;
VkImageLayout s_vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
VkImage s_raw_img = VK_NULL_HANDLE;
VkDeviceMemory s_raw_mem = VK_NULL_HANDLE;
VkImageView s_raw_view = VK_NULL_HANDLE;
VkImageLayout s_raw_layout = VK_IMAGE_LAYOUT_UNDEFINED;
VkImage s_ds_img = VK_NULL_HANDLE;
VkDeviceMemory s_ds_mem = VK_NULL_HANDLE;
VkImageView s_ds_view = VK_NULL_HANDLE;
VkFormat s_ds_format = VK_FORMAT_D24_UNORM_S8_UINT;
VkImage s_scratch_img = VK_NULL_HANDLE;
VkDeviceMemory s_scratch_mem = VK_NULL_HANDLE;
VkImageView s_scratch_view = VK_NULL_HANDLE;
VkImageLayout s_scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
VkImage s_up_img = VK_NULL_HANDLE;
VkDeviceMemory s_up_mem = VK_NULL_HANDLE;
VkImageView s_up_view = VK_NULL_HANDLE;
VkImageLayout s_up_layout = VK_IMAGE_LAYOUT_UNDEFINED;

VkCommandBuffer s_work_cb = VK_NULL_HANDLE;
bool s_work_pending = false;

bool vk_result_ok(VkResult r, const char* what)
{
    if (r == VK_SUCCESS)
        return true;
    if (!s_failed)
        vk_log("%s failed (VkResult %d); nothing more is presented through Vulkan", what, int(r));
    s_failed = true;
    return false;
}
