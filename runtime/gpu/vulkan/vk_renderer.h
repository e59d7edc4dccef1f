// What the host frame loop calls of the Vulkan renderer. The renderer is not built yet, so the host
// never selects it (g_vk_active stays false): presents decline and the other calls do nothing.
#pragma once

#include <cstdint>

inline void vk_renderer_present_vram(int /*x*/, int /*y*/, int /*w*/, int /*h*/, int /*smooth*/, int /*pillar*/) {}
inline int vk_renderer_present_wide(int /*x*/, int /*y*/, int /*h*/, int /*smooth*/) { return 0; }
inline void vk_renderer_present_cpu(const uint32_t* /*pixels*/, int /*w*/, int /*h*/, int /*a*/, int /*b*/) {}
inline void vk_renderer_present_blank() {}
inline void vk_renderer_set_present_mode(int /*interval*/) {}
inline void vk_renderer_restage_vram_after_savestate() {}
inline void vk_renderer_sync_cpu() {}
inline void vk_renderer_shutdown() {}
