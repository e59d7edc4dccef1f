// What the host frame loop calls of the OpenGL renderer. The renderer is not built yet, so the host
// never selects it (g_gl_active stays false): presents decline, syncs and settings do nothing.
#pragma once

#include <cstdint>

inline void gl_renderer_present_vram(int /*x*/, int /*y*/, int /*w*/, int /*h*/, int /*smooth*/, int /*pillar*/) {}
inline int gl_renderer_present_wide_fbo(int /*x*/, int /*y*/, int /*h*/, int /*smooth*/) { return 0; }
inline void gl_renderer_present(const uint32_t* /*pixels*/, int /*w*/, int /*h*/, int /*smooth*/, int /*pillar*/,
                                int /*flags*/) {}
inline void gl_renderer_present_blank() {}
inline int gl_renderer_present_hold_last() { return 0; }
inline void gl_renderer_sync_cpu() {}
inline int gl_renderer_cpu_auth_dual() { return 0; }
inline void gl_renderer_set_cpu_auth_dual(int /*on*/) {}
inline void gl_renderer_set_interpolation_suspended(int /*on*/) {}
inline void gl_renderer_set_fmv_filter(int /*v*/) {}
inline void gl_renderer_set_display_aspect(int /*num*/, int /*den*/) {}
inline void gl_renderer_set_swap_interval(int /*interval*/) {}
inline void gl_renderer_flush_cpu_uploads() {}
inline void gl_renderer_restage_vram_after_savestate() {}
inline void gl_renderer_invalidate_present() {}
