// Instance, surface, device, queue, command pools and frame-slot synchronisation; the context's
// creation in order (the swapchain, the targets and the pipelines from the files below) and its
// teardown.
#include <SDL_vulkan.h>

#include <vector>

#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_renderer.h"

namespace {

// Size of the fixed arrays in pick_device; devices enumerated after the eighth are not considered.
constexpr int kMaxPhysicalDevices = 8;
// Set only after SDL_Vulkan_LoadLibrary succeeds, so that shutdown unloads the library only when a
// load is there to match it.
bool s_library_loaded = false;

// Logs the reason and returns false, so that a failing step can log and leave in one return
// statement.
bool fail(const char* text)
{
    vk_log("%s", text);
    return false;
}

bool create_instance()
{
    // SDL is asked twice: with a null array it gives the number of names, then it fills the array
    // sized by that number. s_win must already be set.
    unsigned count = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(s_win, &count, nullptr))
        return fail("SDL_Vulkan_GetInstanceExtensions failed");
    // Every extension SDL needs is enabled: dropping one would only fail later at the surface.
    std::vector<const char*> names(count);
    if (count > 0 && !SDL_Vulkan_GetInstanceExtensions(s_win, &count, names.data()))
        return fail("SDL_Vulkan_GetInstanceExtensions failed");
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "corvane";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = count;
    ci.ppEnabledExtensionNames = names.data();
    if (p_vkCreateInstance(&ci, nullptr, &s_instance) != VK_SUCCESS) {
        // Shutdown decides by this handle whether there is an instance to destroy, so a failed
        // creation must leave it null.
        s_instance = VK_NULL_HANDLE;
        return fail("vkCreateInstance failed");
    }
    return true;
}

// Describes each device in plain VkcDevice records, lets vkc_pick_device choose among them, and
// keeps the winner's handle, queue family and memory properties. The surface must exist already,
// because support for presenting is asked per surface. Returns 1 on success and 0 when no device
// will do.
int pick_device()
{
    uint32_t n = 0;
    p_vkEnumeratePhysicalDevices(s_instance, &n, nullptr);
    if (n == 0) {
        vk_log("no Vulkan physical devices");
        return 0;
    }
    // The second enumeration writes at most n handles, so the clamp keeps it inside phys: with 10
    // devices present, n becomes 8 and the first 8 are looked at.
    if (n > kMaxPhysicalDevices)
        n = kMaxPhysicalDevices;
    VkPhysicalDevice phys[kMaxPhysicalDevices];
    p_vkEnumeratePhysicalDevices(s_instance, &n, phys);
    VkcDevice devs[kMaxPhysicalDevices]{};
    for (uint32_t d = 0; d < n; ++d) {
        VkPhysicalDeviceProperties props;
        p_vkGetPhysicalDeviceProperties(phys[d], &props);
        devs[d].discrete = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        uint32_t fc = 0;
        p_vkGetPhysicalDeviceQueueFamilyProperties(phys[d], &fc, nullptr);
        // The same clamp for queue families. Those kept are the first ones in order, so f is still
        // the real family index that the surface query and the device creation need.
        if (fc > VKC_MAX_FAMILIES)
            fc = VKC_MAX_FAMILIES;
        VkQueueFamilyProperties fam[VKC_MAX_FAMILIES];
        p_vkGetPhysicalDeviceQueueFamilyProperties(phys[d], &fc, fam);
        devs[d].family_count = int(fc);
        for (uint32_t f = 0; f < fc; ++f) {
            VkBool32 present = VK_FALSE;
            p_vkGetPhysicalDeviceSurfaceSupportKHR(phys[d], f, s_surface, &present);
            devs[d].families[f] = VkcFamily{(fam[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0, present == VK_TRUE};
        }
    }
    const VkcDeviceChoice c = vkc_pick_device(devs, int(n));
    if (c.device < 0) {
        vk_log("no graphics+present queue family");
        return 0;
    }
    // devs and phys were filled with the same index, so the chosen position serves for both.
    s_phys = phys[c.device];
    s_qfam = c.family;
    p_vkGetPhysicalDeviceMemoryProperties(s_phys, &s_memprops);
    VkPhysicalDeviceProperties props;
    p_vkGetPhysicalDeviceProperties(s_phys, &props);
    s_cpu_device = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    vk_log("device = %s", props.deviceName);
    return 1;
}

bool create_device()
{
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo q{};
    q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    q.queueFamilyIndex = s_qfam;
    q.queueCount = 1;
    q.pQueuePriorities = &priority;
    const char* ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    // The pack pass writes the 16-bit raw mirror as a storage image of format R16_UINT.
    VkPhysicalDeviceFeatures have{};
    p_vkGetPhysicalDeviceFeatures(s_phys, &have);
    VkPhysicalDeviceFeatures want{};
    // The feature is requested only where the device reports it: vkCreateDevice fails when asked
    // for a feature that is not supported.
    want.shaderStorageImageExtendedFormats = have.shaderStorageImageExtendedFormats;
    VkDeviceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &q;
    ci.enabledExtensionCount = 1;
    ci.ppEnabledExtensionNames = &ext;
    ci.pEnabledFeatures = &want;
    if (p_vkCreateDevice(s_phys, &ci, nullptr, &s_dev) != VK_SUCCESS) {
        s_dev = VK_NULL_HANDLE;
        return fail("vkCreateDevice failed");
    }
    return true;
}

bool create_pools_and_sync()
{
    VkCommandPoolCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets the command buffer of one frame slot be reset by itself; without the flag only the
    // whole pool could be reset, with the buffers of all slots.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = s_qfam;
    if (p_vkCreateCommandPool(s_dev, &pci, nullptr, &s_cmd_pool) != VK_SUCCESS)
        return fail("vkCreateCommandPool failed");
    // The same create info serves again with only the flags replaced. Buffers of this second pool
    // are short-lived and cannot be reset one by one, only through their pool.
    pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    if (p_vkCreateCommandPool(s_dev, &pci, nullptr, &s_work_pool) != VK_SUCCESS)
        return fail("vkCreateCommandPool(work) failed");
    return true;
}

bool create_frame_slots()
{
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = VK_FRAME_SLOTS;
    if (p_vkAllocateCommandBuffers(s_dev, &ai, s_cmd) != VK_SUCCESS)
        return fail("vkAllocateCommandBuffers failed");
    VkSemaphoreCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // The fences start signalled, so waiting on a slot that has never been submitted returns at
    // once instead of blocking for good.
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (int i = 0; i < VK_FRAME_SLOTS; ++i) {
        // A failure part way leaves the earlier objects in their arrays; shutdown tests each
        // handle and destroys those that were made.
        if (p_vkCreateSemaphore(s_dev, &si, nullptr, &s_sem_acquire[i]) != VK_SUCCESS ||
            p_vkCreateSemaphore(s_dev, &si, nullptr, &s_sem_render[i]) != VK_SUCCESS ||
            p_vkCreateFence(s_dev, &fi, nullptr, &s_fence[i]) != VK_SUCCESS)
            return fail("sync object creation failed");
    }
    return true;
}

// Runs the creation steps in the order of their dependencies: loader, global functions, instance,
// surface, device, queue, pools, swapchain, frame slots, images. It stops at the first failure
// without undoing anything; vk_renderer_init_context does that through vk_renderer_shutdown.
bool init_steps(SDL_Window* window)
{
    s_win = window;
    if (SDL_Vulkan_LoadLibrary(nullptr) != 0)
        return fail("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
    s_library_loaded = true;
    p_vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    if (p_vkGetInstanceProcAddr == nullptr)
        return fail("no vkGetInstanceProcAddr from SDL");
    // The order within the condition matters: the global functions provide vkCreateInstance, and
    // the instance functions can be looked up only once the instance exists.
    if (!vk_load_global_functions() || !create_instance() || !vk_load_instance_functions(s_instance))
        return false;
    if (!SDL_Vulkan_CreateSurface(s_win, s_instance, &s_surface)) {
        s_surface = VK_NULL_HANDLE;
        return fail("SDL_Vulkan_CreateSurface failed");
    }
    if (!pick_device() || !create_device() || !vk_load_device_functions(s_dev))
        return false;
    // Queue 0 is the only one that create_device requested from this family.
    p_vkGetDeviceQueue(s_dev, s_qfam, 0, &s_queue);
    if (!create_pools_and_sync())
        return false;
    if (!create_swapchain())
        return fail("no swapchain for the window");
    // The command buffers come from s_cmd_pool, so the pools must have been made before.
    if (!create_frame_slots())
        return false;
    if (!create_vram_image() || !create_render_targets())
        return false;
    // Drawing may start: the whole CPU copy goes up first.
    s_ready = true;
    // The corners are inclusive, hence the - 1 on the last column and row.
    up_add(0, 0, VK_VRAM_W - 1, VK_VRAM_H - 1);
    flush_cpu_upload();
    return true;
}

}  // namespace

int vk_renderer_failed() { return s_failed ? 1 : 0; }

// Returns 1 at once when the context already exists, so repeated calls do no harm to it. After a
// failure the state is cleared and a later call starts again from the beginning.
int vk_renderer_init_context(SDL_Window* window)
{
    if (s_ctx_ok)
        return 1;
    if (!init_steps(window)) {
        // Nothing half-made is left behind: the caller presents through software from here on.
        vk_renderer_shutdown();
        return 0;
    }
    s_ctx_ok = true;
    vk_log("instance/device/swapchain/VRAM + raw mirror/pipelines ready");
    return 1;
}

// Only stores the request and touches no Vulkan object, so it can be called before there is a
// context.
void vk_renderer_set_present_mode(int mode) { s_present_mode_req = mode; }

// Takes down a complete context as well as one whose creation stopped half way, which is why
// handles are tested before use and set to null afterwards. Objects go before what they were made
// from: the device's objects, the device, the surface, the instance, and the library last.
void vk_renderer_shutdown()
{
    if (s_dev != VK_NULL_HANDLE) {
        // Nothing may be destroyed while the GPU still uses it, so the device has to be idle
        // first.
        p_vkDeviceWaitIdle(s_dev);
        if (s_ready)
            vk_gpu_sync_internal();
        vk_present_free_all();
        staging_destroy_all();
        wide_free_all();
        destroy_pipeline_objects();
        destroy_render_targets();
        for (int i = 0; i < VK_FRAME_SLOTS; ++i) {
            if (s_sem_acquire[i] != VK_NULL_HANDLE)
                p_vkDestroySemaphore(s_dev, s_sem_acquire[i], nullptr);
            if (s_sem_render[i] != VK_NULL_HANDLE)
                p_vkDestroySemaphore(s_dev, s_sem_render[i], nullptr);
            if (s_fence[i] != VK_NULL_HANDLE)
                p_vkDestroyFence(s_dev, s_fence[i], nullptr);
            s_sem_acquire[i] = s_sem_render[i] = VK_NULL_HANDLE;
            s_fence[i] = VK_NULL_HANDLE;
            // Command buffers are freed together with their pool below, so here only the handle is
            // dropped.
            s_cmd[i] = VK_NULL_HANDLE;
        }
        // The swapchain was made for the surface and has to go before it.
        destroy_swapchain();
        if (s_work_pool != VK_NULL_HANDLE)
            p_vkDestroyCommandPool(s_dev, s_work_pool, nullptr);
        if (s_cmd_pool != VK_NULL_HANDLE)
            p_vkDestroyCommandPool(s_dev, s_cmd_pool, nullptr);
        s_work_pool = s_cmd_pool = VK_NULL_HANDLE;
        s_work_cb = VK_NULL_HANDLE;
        s_work_pending = false;
        p_vkDestroyDevice(s_dev, nullptr);
        s_dev = VK_NULL_HANDLE;
    }
    // The surface and the instance go even when no device was made.
    if (s_surface != VK_NULL_HANDLE && p_vkDestroySurfaceKHR != nullptr)
        p_vkDestroySurfaceKHR(s_instance, s_surface, nullptr);
    s_surface = VK_NULL_HANDLE;
    if (s_instance != VK_NULL_HANDLE && p_vkDestroyInstance != nullptr)
        p_vkDestroyInstance(s_instance, nullptr);
    s_instance = VK_NULL_HANDLE;
    s_phys = VK_NULL_HANDLE;
    s_cpu_device = false;
    s_queue = VK_NULL_HANDLE;
    s_ready = false;
    s_ctx_ok = false;
    s_failed = false;
    s_frame_idx = 0;
    // These records are static and outlive the context. Left alone they would describe images that
    // are gone; vk_coherence_reset_state, for one, forgets the areas drawn since the last pack and
    // read-back.
    vk_upload_reset_state();
    vk_coherence_reset_state();
    vk_pass_reset_state();
    vk_draw_reset_state();
    vk_batches_reset_state();
    vk_perf_reset();
    // The function pointers are cleared after the last Vulkan call and before the library is
    // unloaded, since they lead into it.
    vk_clear_functions();
    if (s_library_loaded)
        SDL_Vulkan_UnloadLibrary();
    s_library_loaded = false;
    s_win = nullptr;
}
