#include "host/frontend_hooks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/audio_pump.h"
#include "host/host_diag.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/input_guard.h"
#include "host/menus/keel_runtime_ui_render.h"
#include "host/netplay_presentation.h"
#include "host/present.h"
#include "host/present_cadence.h"
#include "host/smooth_60.h"
#include "host/sw_present.h"
#include "host/ws_projection.h"
#include "mods/mod_runtime.h"
#include "netplay/psx_netplay.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/diag/latency_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/mdec/mdec.h"
#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_menu.h"
#include "runtime/widescreen/ws_viewport.h"

namespace {

inline constexpr int kSavestateOsdMs = 2000;
inline constexpr int kOsdChars = 192;
inline constexpr int kRbMovieFrames = 8;
inline constexpr int kBackendSoftware = 0;
inline constexpr int kBackendOpenGl = 1;
inline constexpr int kMaxScale = 4;

// Created on first use; the process releases it at exit.
std::vector<void (*)()>& mod_frame_hooks()
{
    static std::vector<void (*)()> hooks;
    return hooks;
}

void restage_renderers()
{
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
}

void set_fixed_aspect(DisplayAspect a)
{
    HostSettings& hs = host_settings_edit();
    hs.video_aspect_num = a.num;
    hs.video_aspect_den = a.den;
    std::printf("corvane: mod selected fixed display aspect %u:%u\n", unsigned(a.num), unsigned(a.den));
}

}  // namespace

void mod_register_frame_hook(void (*fn)())
{
    if (fn != nullptr)
        mod_frame_hooks().push_back(fn);
}

void mod_run_frame_hooks()
{
    for (void (*fn)() : mod_frame_hooks())
        fn();
}

int psx_smooth_60fps_set(int on)
{
    smooth_60_set_enabled(on != 0);
    return smooth_60_enabled() ? 1 : 0;
}

void psx_frontend_on_savestate_notify(int loaded, int slot, int ok)
{
    char text[kOsdChars];
    const int shown = slot + 1;
    if (!loaded && ok) {
        psx_savestate_menu_note_slots_changed();
        std::snprintf(text, sizeof text, "Saved slot %d", shown);
    } else if (!loaded) {
        std::snprintf(text, sizeof text, "Save failed slot %d: %s", shown, savestate_last_status_detail());
    } else if (ok) {
        host_input_guard_arm();
        std::snprintf(text, sizeof text, "Loaded slot %d", shown);
    } else {
        std::snprintf(text, sizeof text, "Load failed slot %d: %s", shown, savestate_last_status_detail());
    }
    host_osd_push(text, kSavestateOsdMs);
}

void psx_frontend_on_savestate_loaded()
{
    mod_runtime_on_savestate_loaded();
    smooth_60_reset();
    s_disabled_frame_presented = false;
    s_force_present_after_load = true;
    s_frame_pacer.deadline = 0;
    fps_readout_reset_reference();
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = gpu_display_is_depth24();
    restage_renderers();
    post_load_probe_arm_if_requested();
}

int psx_frontend_on_rb_snap_loaded()
{
    const bool movie = gpu_display_is_depth24() || mdec_recently_active(kRbMovieFrames) || cdrom_fmv_stream_pending() ||
                       cdrom_xa_stream_active();
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    s_d24_cutover_blank = 0;
    if (movie) {
        s_d24_saw_gap = 0;
        s_d24_prev_mdec = gpu_display_is_depth24() || mdec_recently_active(kRbMovieFrames) ? 1 : 0;
        s_disabled_frame_presented = false;
        s_force_present_after_load = true;
    }
    restage_renderers();
    return psx_netplay_on_rb_snap_loaded();
}

void apply_netplay_local_viewport_aspect(int active)
{
    HostSettings& hs = host_settings_edit();
    if (!active || hs.netplay_local_viewport != 1 || hs.netplay_local_viewport_aspect == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
    switch (hs.netplay_local_viewport_aspect) {
    case 1:
        hs.ws_adaptive_view = false;
        set_fixed_aspect(kAspect16x9);
        break;
    case 2:
        hs.ws_adaptive_view = false;
        set_fixed_aspect(kAspect21x9);
        break;
    case 3:
        set_fixed_aspect(kAspect16x9);
        hs.ws_adaptive_view = true;
        hs.ws_adaptive_max_num = kAspect21x9.num;
        hs.ws_adaptive_max_den = kAspect21x9.den;
        std::printf("corvane: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                    kAspect16x9.num, kAspect16x9.den, unsigned(kAspect21x9.num), unsigned(kAspect21x9.den));
        break;
    default:
        break;
    }
}

void psx_frontend_netplay_force_sw_gpu()
{
    HostSettings& hs = host_settings_edit();
    NetplayPresentation& np = netplay_presentation_edit();
    const int scale = std::clamp(hs.video_scale, 1, kMaxScale);
    if (np.sw_gpu_locked) {
        if (hs.gl_active && np.gl_present && hs.gl_fbo_present && gl_renderer_cpu_auth_dual()) {
            gr_set_backend(kBackendOpenGl);
            gl_renderer_set_cpu_auth_dual(1);
            gr_set_scale(scale);
            np.sim_native_scale = 1;
            return;
        }
        const bool sw_ready = !hs.gl_active && !hs.vk_active && sdl_renderer != nullptr && sdl_texture != nullptr &&
                              sdl_pixel_buf != nullptr;
        if ((hs.gl_active && !hs.gl_fbo_present) || sw_ready) {
            gr_set_scale(1);
            np.sim_native_scale = 1;
            return;
        }
    }
    if (hs.gl_active && gr_backend() == kBackendOpenGl && !gl_renderer_cpu_auth_dual())
        gl_renderer_sync_cpu();
    if (hs.vk_active) {
        vk_renderer_sync_cpu();
        vk_renderer_shutdown();
        hs.vk_active = false;
        np.gl_present = 0;
    }
    if (hs.gl_active) {
        gr_set_backend(kBackendOpenGl);
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_scale(scale);
        hs.gl_fbo_present = 1;
        np.gl_present = 1;
        np.sim_native_scale = 1;
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        np.sw_gpu_locked = 1;
        latency_ring_set_backend("opengl");
        std::fprintf(stderr, "corvane: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
                     scale);
        std::fflush(stderr);
        return;
    }
    hs.gl_fbo_present = 0;
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(kBackendSoftware);
    gr_set_scale(1);
    np.sim_native_scale = 1;
    np.gl_present = 0;
    if (ensure_sw_sdl_present() != 0) {
        np.sw_gpu_locked = 0;
        std::fprintf(stderr,
                     "corvane: netplay SW GPU forced but present path failed (expect black/empty window — will retry)\n");
    } else {
        np.sw_gpu_locked = 1;
        latency_ring_set_backend("software");
        std::fprintf(stderr, "corvane: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    }
    std::fflush(stderr);
}

namespace {

void render_runtime_menu(void* ui, uint32_t* pixels, int width, int height, int stride_bytes)
{
    keel_runtime_ui_render_argb8888(static_cast<KeelRuntimeUi*>(ui), pixels, width, height, stride_bytes);
}

// The savestate poll tells the host of finished saves and loads through these; the savestate menu's
// overlay draws the runtime settings menu through the launcher kit's renderer.
const bool s_savestate_frontend_set = [] {
    savestate_set_frontend(SavestateFrontend{psx_frontend_on_savestate_notify, psx_frontend_on_savestate_loaded});
    psx_savestate_menu_set_runtime_renderer(render_runtime_menu);
    return true;
}();

}  // namespace
