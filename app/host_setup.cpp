#include "app/host_setup.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/presenter_rules.h"
#include "app/runtime_files.h"
#include "app/shell_settings.h"
#include "app/window_icon.h"
#include "host/audio_pump.h"
#include "host/controllers.h"
#include "host/frontend_hooks.h"
#include "host/host_debug_view.h"
#include "host/host_osd.h"
#include "host/input_config.h"
#include "host/present_cadence.h"
#include "host/host_settings.h"
#include "host/sw_present.h"
#include "host/vblank.h"
#include "mods/mod_setters.h"
#include "platform/log.h"
#include "platform/sdl_shim.h"
#include "runtime/diag/latency_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/savestate/savestate.h"

namespace {

inline constexpr double kPanelNear60Low = 58.8;
inline constexpr double kPanelNear60High = 61.2;
inline constexpr double kMsPerSecond = 1000.0;
inline constexpr int kStickRange = 32767;
inline constexpr int kGlMajor = 3;
inline constexpr int kGlMinor = 3;
inline constexpr int kGlStencilBits = 8;
// What a player without a window can do instead, after each failure that leaves no window.
inline constexpr const char* kHeadlessHint = "start corvane with --headless to play without a window";

// The OSD pictures for the OpenGL presenters; the presenter thread gets the published snapshot.
void osd_snapshot(std::shared_ptr<const void>* keep, GlOsdImage* text, GlOsdImage* bar)
{
    auto snap = std::make_shared<const HostOsdSnapshot>(host_osd_snapshot());
    *text = snap->text ? GlOsdImage{snap->text->pixels, snap->text->width, snap->text->height} : GlOsdImage{};
    *bar = snap->bar ? GlOsdImage{snap->bar->pixels, snap->bar->width, snap->bar->height} : GlOsdImage{};
    *keep = std::move(snap);
}

const GlOsdProviders kHostOsdProviders{host_osd_image,
                                       host_osd_volume_image,
                                       host_osd_needs_present,
                                       host_osd_present_done,
                                       osd_snapshot,
                                       psx_rewind_overlay_image,
                                       psx_rewind_slide,
                                       psx_savestate_menu_overlay_image};

std::string format(const char* fmt, auto... args)
{
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

void set_hints()
{
    SDL_SetHint("SDL_RENDER_SCALE_QUALITY", host_settings().video_aa ? "1" : "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI", "1");
    SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
    SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", SDL_HINT_OVERRIDE);
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
}

// The common dead zone (the built-in one when unset) and each player's own, clamped to the stick
// range; the common one then follows host player 1.
void apply_dead_zones(int common)
{
    set_controller_deadzone(common < 0 ? kDefaultDeadzone : std::clamp(common, 0, kStickRange));
    for (PlayerInput& p : host_players())
        p.deadzone = p.deadzone < 0 ? controller_deadzone() : std::clamp(p.deadzone, 0, kStickRange);
    set_controller_deadzone(host_players()[0].deadzone);
}

bool create_window(const char* argv0, const std::string& title)
{
    HostSettings& hs = host_settings_edit();
    // SDL falls back to a video driver that draws nowhere when no display is reachable; the game
    // would run unseen, so the window fails as one SDL could not make.
    if (!platform::sdl_video_shows_windows()) {
        std::fprintf(stderr,
                     "SDL_CreateWindow failed: no display to show the game window on (SDL video driver %s); %s\n",
                     platform::sdl_video_driver_name(), kHeadlessHint);
        return false;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (g_video_renderer == GR_OPENGL) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, kGlStencilBits);
        flags |= SDL_WINDOW_OPENGL;
    }
    else if (g_video_renderer == GR_VULKAN)
        flags |= SDL_WINDOW_VULKAN;
    if (hs.fullscreen == 1 || hs.fullscreen == 2)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Rect usable{};
    const bool bounds = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    const WindowSize size = choose_window_size(hs.video_win_w, bounds ? usable.w : 0, bounds ? usable.h : 0,
                                               hs.video_aspect_num, hs.video_aspect_den);
    hs.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                 size.height, flags);
    if (hs.window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s; %s\n", SDL_GetError(), kHeadlessHint);
        return false;
    }
    psx_apply_window_icon(hs.window, argv0);
    if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == 0 && !g_video_win_w_explicit)
        SDL_MaximizeWindow(hs.window);
    return true;
}

void read_display_refresh()
{
    int display = SDL_GetWindowDisplayIndex(host_settings().window);
    if (display < 0)
        display = 0;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        platform::log_progress("%s", apply_host_refresh(mode.refresh_rate).c_str());
}

// The Vulkan presenter on the game window; a context that cannot be made leaves the software
// presenter to show the frames.
void start_vulkan_presenter()
{
    HostSettings& hs = host_settings_edit();
    const NetplayPresentation& np = netplay_presentation();
    vk_renderer_set_overlay_sources(VkOverlaySources{host_osd_image, host_osd_volume_image, psx_rewind_overlay_image,
                                                     psx_rewind_slide, psx_savestate_menu_overlay_image,
                                                     host_osd_present_done});
    vk_renderer_set_present_mode(present_effective_swap_interval());
    hs.vk_active = vk_renderer_init_context(hs.window) != 0;
    if (!hs.vk_active)
        gr_set_backend(GR_SOFTWARE);
    if (!np.sw_gpu_locked && !np.gl_present && !np.sim_native_scale)
        hs.video_scale = gr_scale();
}

// The bezel mod's artwork, drawn in the letterbox bars by the OpenGL presenter; a missing or
// undecodable file only says so.
void load_bezel_artwork()
{
    const std::string& path = mod_bezel_path();
    if (path.empty())
        return;
    IconImage image;
    if (!load_icon_image(path, &image)) {
        std::printf("corvane: bezel artwork not loaded: %s\n", path.c_str());
        return;
    }
    gl_renderer_set_bezel(image.rgba.data(), image.width, image.height);
    std::printf("corvane: bezel artwork %dx%d from %s\n", image.width, image.height, path.c_str());
}

// The OpenGL presenter on the game window. A context that fails leaves the software presenter, and
// in netplay the native scale; one that works becomes the dual-raster presenter in netplay.
void start_opengl_presenter()
{
    HostSettings& hs = host_settings_edit();
    NetplayPresentation& np = netplay_presentation_edit();
    gl_renderer_set_osd_providers(&kHostOsdProviders);
    gl_renderer_set_swap_marks(latency_ring_mark);
    gl_renderer_set_swap_interval(present_effective_swap_interval());
    hs.gl_active = gl_renderer_init_context(hs.window) != 0;
    if (hs.gl_active)
        load_bezel_artwork();
    if (!hs.gl_active) {
        gr_set_backend(GR_SOFTWARE);
        gl_renderer_set_cpu_auth_dual(0);
        hs.gl_fbo_present = 0;
        if (np.gl_present) {
            gr_set_scale(1);
            np.sim_native_scale = 1;
        }
        np.gl_present = 0;
    } else if (np.gl_present) {
        gl_renderer_set_cpu_auth_dual(1);
        hs.gl_fbo_present = 1;
        np.sim_native_scale = 1;
    }
    if (!np.sw_gpu_locked && !np.sim_native_scale)
        hs.video_scale = gr_scale();
    // Also after a failed context, so no interpolation state of an earlier presenter survives.
    gl_renderer_set_interpolation(hs.frame_interpolation, hs.host_refresh_hz, g_frame_interpolation_fps,
                                  g_frame_interpolation_blend);
}

// The presenter of the chosen renderer; a hardware one that cannot start leaves the software
// presenter to show the frames.
void start_presenter()
{
    HostSettings& hs = host_settings_edit();
    hs.vk_active = false;
    hs.gl_active = false;
    if (g_video_renderer == GR_VULKAN)
        start_vulkan_presenter();
    else if (g_video_renderer == GR_OPENGL && gr_backend() == GR_OPENGL)
        start_opengl_presenter();
    else if (g_video_renderer == GR_OPENGL)
        gr_set_backend(GR_SOFTWARE);
    latency_ring_set_backend(hs.vk_active ? "vulkan" : (hs.gl_active ? "opengl" : "software"));
    latency_ring_set_present_mode(present_effective_swap_interval());
}

}  // namespace

std::string present_cadence_line(bool vsync_owns_cadence, double period_ms, bool vsync_requested, bool interpolation,
                                 bool netplay_vsync_off, double refresh_hz)
{
    if (vsync_owns_cadence)
        return format("present cadence: driver vsync (%.1f Hz panel, wall-clock pacer skipped)", refresh_hz);
    if (period_ms <= 0)
        return "present cadence: uncapped (no pacer, no vsync)";
    if (vsync_requested && !interpolation && !netplay_vsync_off) {
        if (refresh_hz > 0)
            return format("present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel",
                          period_ms, refresh_hz);
        return format("present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)",
                      period_ms);
    }
    return format("present cadence: wall-clock pacer (%.4f ms/frame)", period_ms);
}

std::string apply_host_refresh(double refresh_hz)
{
    HostSettings& hs = host_settings_edit();
    hs.host_refresh_hz = refresh_hz;
    const int whole = int(std::lround(refresh_hz));
    if (refresh_hz >= kPanelNear60Low && refresh_hz <= kPanelNear60High) {
        hs.frame_period_ms = kMsPerSecond / refresh_hz;
        return format("sync-to-host-refresh: pacing to %d Hz panel (%.4f ms/frame)", whole, hs.frame_period_ms);
    }
    return format("host panel %d Hz not ~60 Hz; keeping PSX 59.94 Hz pacing", whole);
}

int host_setup_session(const char* argv0, const std::string& window_title, int common_deadzone)
{
    const HostSettings& hs = host_settings();
    host_debug_view_install();
    if (hs.headless) {
        // No window and no controllers are read, but the bindings are loaded as in every run
        // (input.ini is written with its defaults when missing).
        load_input_config(argv0);
        apply_dead_zones(common_deadzone);
        sdl_audio_start(true, g_audio_freq);
        platform::log_progress("headless frontend enabled");
        gpu_set_vblank_callback(sdl_vblank_present);
        return 0;
    }
    set_hints();
    if (SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0 &&
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s; %s\n", SDL_GetError(), kHeadlessHint);
        return 1;
    }
    // The bind files live where the launcher writes them (a read-only program folder's go to the
    // state folder); a text that ends in a separator names that folder.
    load_input_config((bind_files_folder(runtime_folders_for(exe_dir_from_argv(argv0))) / "").c_str());
    apply_dead_zones(common_deadzone);
    refresh_player_devices();
    sdl_audio_start(false, g_audio_freq);
    if (!create_window(argv0, window_title))
        return 1;
    read_display_refresh();
    start_presenter();
    if ((hs.vk_active || hs.gl_active) ? !sw_staging_ensure() : ensure_sw_sdl_present() != 0)
        return 1;
    platform::log_progress("%s", present_cadence_line(present_vsync_owns_cadence() != 0, hs.frame_period_ms,
                                                      hs.video_vsync != 0, hs.frame_interpolation != 0,
                                                      hs.netplay_vsync_forced_off != 0, hs.host_refresh_hz)
                                     .c_str());
    gpu_set_vblank_callback(sdl_vblank_present);
    return 0;
}

void host_close_presenter_and_window()
{
    HostSettings& hs = host_settings_edit();
    if (hs.vk_active)
        vk_renderer_shutdown();
    hs.vk_active = false;
    if (hs.gl_active)
        gl_renderer_shutdown();
    hs.gl_active = false;
    sw_present_shutdown();
    if (hs.window != nullptr)
        SDL_DestroyWindow(hs.window);
    hs.window = nullptr;
}

void host_teardown()
{
    host_close_presenter_and_window();
    if (SDL_WasInit(0) != 0)
        SDL_Quit();
}
