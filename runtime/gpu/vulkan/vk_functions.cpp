/*
 * Fills the p_<command> pointers from the lists in the header by expanding a load macro once per
 * command. The caller sets p_vkGetInstanceProcAddr first, then loads in the order global,
 * instance, device, because vkGetDeviceProcAddr itself comes from the instance list. Clearing also
 * drops p_vkGetInstanceProcAddr, so it must be set again before another load.
 */
#include "runtime/gpu/vulkan/vk_functions.h"

#include "runtime/gpu/vulkan/vk_log.h"

#define VK_DEFINE_POINTER(name) PFN_##name p_##name = nullptr;
VK_GLOBAL_FUNCS(VK_DEFINE_POINTER)
VK_INSTANCE_FUNCS(VK_DEFINE_POINTER)
VK_DEVICE_FUNCS(VK_DEFINE_POINTER)
#undef VK_DEFINE_POINTER

PFN_vkGetInstanceProcAddr p_vkGetInstanceProcAddr = nullptr;

namespace {

bool resolved(const void* fn, const char* name)
{
    if (fn == nullptr)
        vk_log("missing %s", name);
    return fn != nullptr;
}

}  // namespace

int vk_load_global_functions()
{
    bool ok = true;
// Once ok is false, && skips the check, so a list logs its first missing name while the later
// pointers are still fetched.
#define VK_LOAD(name)                                                                  \
    p_##name = reinterpret_cast<PFN_##name>(p_vkGetInstanceProcAddr(nullptr, #name)); \
    ok = ok && resolved(reinterpret_cast<const void*>(p_##name), #name);
    VK_GLOBAL_FUNCS(VK_LOAD)
#undef VK_LOAD
    return ok ? 1 : 0;
}

int vk_load_instance_functions(VkInstance instance)
{
    bool ok = true;
#define VK_LOAD(name)                                                                   \
    p_##name = reinterpret_cast<PFN_##name>(p_vkGetInstanceProcAddr(instance, #name)); \
    ok = ok && resolved(reinterpret_cast<const void*>(p_##name), #name);
    VK_INSTANCE_FUNCS(VK_LOAD)
#undef VK_LOAD
    return ok ? 1 : 0;
}

int vk_load_device_functions(VkDevice device)
{
    bool ok = true;
// Device-level lookup returns entry points for this device, so the pointers must not be used with
// another one.
#define VK_LOAD(name)                                                           \
    p_##name = reinterpret_cast<PFN_##name>(p_vkGetDeviceProcAddr(device, #name)); \
    ok = ok && resolved(reinterpret_cast<const void*>(p_##name), #name);
    VK_DEVICE_FUNCS(VK_LOAD)
#undef VK_LOAD
    return ok ? 1 : 0;
}

void vk_clear_functions()
{
#define VK_CLEAR(name) p_##name = nullptr;
    VK_GLOBAL_FUNCS(VK_CLEAR)
    VK_INSTANCE_FUNCS(VK_CLEAR)
    VK_DEVICE_FUNCS(VK_CLEAR)
#undef VK_CLEAR
    p_vkGetInstanceProcAddr = nullptr;
}
