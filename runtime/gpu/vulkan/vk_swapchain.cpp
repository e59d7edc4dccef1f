// The swapchain on the window's surface: made at context start and again whenever presentation
// finds it out of date or the window's shape changed.
#include <SDL_vulkan.h>

#include "runtime/gpu/vulkan/vk_internal.h"

namespace {

constexpr uint32_t kMaxSurfaceFormats = 16;
constexpr uint32_t kMaxPresentModes = 8;

}  // namespace

int create_swapchain()
{
    VkSurfaceCapabilitiesKHR caps{};
    if (p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s_phys, s_surface, &caps) != VK_SUCCESS) {
        vk_log("surface capabilities unavailable");
        return 0;
    }
    uint32_t nf = kMaxSurfaceFormats;
    VkSurfaceFormatKHR formats[kMaxSurfaceFormats];
    p_vkGetPhysicalDeviceSurfaceFormatsKHR(s_phys, s_surface, &nf, formats);
    const int fi = vkc_pick_surface_format(formats, nf);
    if (fi < 0) {
        vk_log("surface offers no formats");
        return 0;
    }
    int ww = 0, wh = 0;
    SDL_Vulkan_GetDrawableSize(s_win, &ww, &wh);
    const VkExtent2D extent = vkc_swapchain_extent(caps, ww, wh);
    if (extent.width == 0 || extent.height == 0) {
        // A minimised window has no area: there is nothing to present into until it has one.
        return 0;
    }
    uint32_t nm = kMaxPresentModes;
    VkPresentModeKHR modes[kMaxPresentModes];
    p_vkGetPhysicalDeviceSurfacePresentModesKHR(s_phys, s_surface, &nm, modes);

    VkSwapchainCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    ci.surface = s_surface;
    ci.minImageCount = vkc_swapchain_image_count(caps);
    ci.imageFormat = formats[fi].format;
    ci.imageColorSpace = formats[fi].colorSpace;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    ci.presentMode = vkc_pick_present_mode(s_present_mode_req, modes, nm);
    ci.clipped = VK_TRUE;
    if (p_vkCreateSwapchainKHR(s_dev, &ci, nullptr, &s_swapchain) != VK_SUCCESS) {
        s_swapchain = VK_NULL_HANDLE;
        vk_log("vkCreateSwapchainKHR failed");
        return 0;
    }
    s_sc_format = formats[fi].format;
    s_sc_extent = extent;
    // Every image the swapchain has is tracked, so any index an acquire returns has its image.
    uint32_t count = 0;
    p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &count, nullptr);
    s_sc_images.assign(count, VK_NULL_HANDLE);
    p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &count, s_sc_images.data());
    s_sc_images.resize(count);
    return 1;
}

void destroy_swapchain()
{
    if (s_swapchain != VK_NULL_HANDLE)
        p_vkDestroySwapchainKHR(s_dev, s_swapchain, nullptr);
    s_swapchain = VK_NULL_HANDLE;
    s_sc_images.clear();
}
