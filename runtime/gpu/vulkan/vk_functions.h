// The Vulkan commands the renderer uses, each held in a pointer p_<command> that is loaded at
// context start: global ones through vkGetInstanceProcAddr with no instance, the rest through the
// instance and the device.
#pragma once

#include <vulkan/vulkan.h>

// Commands that can be looked up before an instance exists, which is why vk_load_global_functions
// passes a null instance. Each list is a macro that applies its argument X to every name, so one
// entry gives the declaration, the definition, the load and the clear. Adding a command here needs
// no other edit.
#define VK_GLOBAL_FUNCS(X) \
    X(vkCreateInstance)    \
    X(vkEnumerateInstanceExtensionProperties) \
    X(vkEnumerateInstanceLayerProperties)

// Commands looked up with the instance. vkGetDeviceProcAddr has to stay in this list, since
// vk_load_device_functions calls through it. The KHR surface commands resolve only when the
// instance was created with the surface extension, and a null result makes the whole load return
// 0, so the extension is a requirement and not an option.
#define VK_INSTANCE_FUNCS(X)                    \
    X(vkDestroyInstance)                        \
    X(vkEnumeratePhysicalDevices)               \
    X(vkGetPhysicalDeviceProperties)            \
    X(vkGetPhysicalDeviceFeatures)              \
    X(vkGetPhysicalDeviceQueueFamilyProperties) \
    X(vkGetPhysicalDeviceMemoryProperties)      \
    X(vkGetPhysicalDeviceFormatProperties)      \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)     \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)     \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR) \
    X(vkCreateDevice)                           \
    X(vkDestroySurfaceKHR)                      \
    X(vkGetDeviceProcAddr)

// Commands looked up with the device. The swapchain entries need the swapchain extension enabled
// on that device; without it they come back null and the load returns 0. A command put in this
// list is therefore mandatory, and an optional one would need its own lookup outside the list.
#define VK_DEVICE_FUNCS(X)           \
    X(vkDestroyDevice)               \
    X(vkGetDeviceQueue)              \
    X(vkDeviceWaitIdle)              \
    X(vkQueueWaitIdle)               \
    X(vkCreateSwapchainKHR)          \
    X(vkDestroySwapchainKHR)         \
    X(vkGetSwapchainImagesKHR)       \
    X(vkAcquireNextImageKHR)         \
    X(vkQueuePresentKHR)             \
    X(vkCreateImageView)             \
    X(vkDestroyImageView)            \
    X(vkCreateImage)                 \
    X(vkDestroyImage)                \
    X(vkGetImageMemoryRequirements)  \
    X(vkBindImageMemory)             \
    X(vkCreateBuffer)                \
    X(vkDestroyBuffer)               \
    X(vkGetBufferMemoryRequirements) \
    X(vkBindBufferMemory)            \
    X(vkAllocateMemory)              \
    X(vkFreeMemory)                  \
    X(vkMapMemory)                   \
    X(vkUnmapMemory)                 \
    X(vkCreateCommandPool)           \
    X(vkDestroyCommandPool)          \
    X(vkResetCommandPool)            \
    X(vkAllocateCommandBuffers)      \
    X(vkFreeCommandBuffers)          \
    X(vkBeginCommandBuffer)          \
    X(vkEndCommandBuffer)            \
    X(vkResetCommandBuffer)          \
    X(vkQueueSubmit)                 \
    X(vkCreateSemaphore)             \
    X(vkDestroySemaphore)            \
    X(vkCreateFence)                 \
    X(vkDestroyFence)                \
    X(vkWaitForFences)               \
    X(vkResetFences)                 \
    X(vkCmdPipelineBarrier)          \
    X(vkCmdClearColorImage)          \
    X(vkCmdClearDepthStencilImage)   \
    X(vkCmdCopyBufferToImage)        \
    X(vkCmdCopyImageToBuffer)        \
    X(vkCmdBlitImage)                \
    X(vkCmdCopyImage)                \
    X(vkCreateRenderPass)            \
    X(vkDestroyRenderPass)           \
    X(vkCreateFramebuffer)           \
    X(vkDestroyFramebuffer)          \
    X(vkCreateShaderModule)          \
    X(vkDestroyShaderModule)         \
    X(vkCreatePipelineLayout)        \
    X(vkDestroyPipelineLayout)       \
    X(vkCreateGraphicsPipelines)     \
    X(vkCreateComputePipelines)      \
    X(vkDestroyPipeline)             \
    X(vkCreateDescriptorSetLayout)   \
    X(vkDestroyDescriptorSetLayout)  \
    X(vkCreateDescriptorPool)        \
    X(vkDestroyDescriptorPool)       \
    X(vkAllocateDescriptorSets)      \
    X(vkUpdateDescriptorSets)        \
    X(vkCreateSampler)               \
    X(vkDestroySampler)              \
    X(vkCmdBeginRenderPass)          \
    X(vkCmdEndRenderPass)            \
    X(vkCmdBindPipeline)             \
    X(vkCmdBindVertexBuffers)        \
    X(vkCmdBindDescriptorSets)       \
    X(vkCmdPushConstants)            \
    X(vkCmdSetViewport)              \
    X(vkCmdSetScissor)               \
    X(vkCmdSetStencilReference)      \
    X(vkCmdDispatch)                 \
    X(vkCmdDraw)                     \
    X(vkCmdClearAttachments)

// Token pasting builds both names: vkCmdDraw becomes extern PFN_vkCmdDraw p_vkCmdDraw. The PFN_
// type comes from the Vulkan header, so a misspelt list entry fails to compile.
#define VK_DECLARE_POINTER(name) extern PFN_##name p_##name;
// The source file expands the same three lists to define the pointers, so declarations and
// definitions cannot drift apart.
VK_GLOBAL_FUNCS(VK_DECLARE_POINTER)
VK_INSTANCE_FUNCS(VK_DECLARE_POINTER)
VK_DEVICE_FUNCS(VK_DECLARE_POINTER)
#undef VK_DECLARE_POINTER

extern PFN_vkGetInstanceProcAddr p_vkGetInstanceProcAddr;

// Each loads its list; a command that does not resolve prints "missing <name>" and gives 0.
int vk_load_global_functions();
// Needs p_vkGetInstanceProcAddr set and an instance that was created successfully.
int vk_load_instance_functions(VkInstance instance);
// Call after vk_load_instance_functions has succeeded, because the lookup goes through
// p_vkGetDeviceProcAddr.
int vk_load_device_functions(VkDevice device);
// Forgets every pointer, so a later use after shutdown is a clear null call, not a stale one.
void vk_clear_functions();
