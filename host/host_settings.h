// The host frame loop's settings: globals the application shell fills at start-up from the
// configuration (the built-in mods' setters change some later). Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>

struct SDL_Window;

inline constexpr double kNtscFramePeriodMs = 1000.0 / 59.94;

// Run without a window: no events, no controllers, no rumble, no presents.
extern int g_headless;
// Guest frame period for NTSC; 0 or below runs uncapped.
extern double g_frame_period_ms;
// A mod fixed the vblank rate: PAL is then paced with g_frame_period_ms too.
extern bool g_mod_native_vblank_rate;
extern int g_video_vsync;
extern double g_host_refresh_hz;
extern int g_frame_interpolation;
extern int g_netplay_vsync_forced_off;
extern int g_low_latency_input;
extern int g_offline_pad_count;

// Load turbo.
// Frames load turbo keeps running after a load ends, unless a mod chose otherwise.
inline constexpr int kDefaultTurboReleaseFrames = 6;
extern int g_turbo_loads_enabled;
extern int g_turbo_load_release_frames;
extern int g_turbo_load_wall_multiplier;

// FMV auto-skip: the guest addresses of the movie number byte and of the frame-total table.
extern int g_auto_skip_fmv;
extern uint32_t g_fmv_skip_movie_id;
extern uint32_t g_fmv_skip_total_table;
extern uint16_t g_fmv_skip_end_total;
extern int g_fmv_skip_no_xa;
extern int g_fmv_skip_no_xa_hold;

// Presenters: OpenGL, Vulkan, or (neither) the software presenter.
extern bool g_gl_active;
extern bool g_vk_active;
extern int g_gl_fbo_present;
extern int g_video_scale;
extern int g_video_aa;
extern int g_video_fmv_filter;
// Texture filtering of the hardware renderers (0 nearest).
extern int g_video_texfilter;
// 0 windowed, 1 borderless, 2 exclusive.
extern int g_fullscreen;
// The window width in pixels (0 until start-up sets it).
extern int g_video_win_w;
// settings.toml, where the runtime settings menu saves; empty means changes are not saved.
extern std::filesystem::path g_runtime_settings_path;

// The display aspects the host names: the console's own, and the netplay views' fixed choices.
struct DisplayAspect {
    int num, den;
};
inline constexpr DisplayAspect kAspect4x3 = {4, 3};
inline constexpr DisplayAspect kAspect16x9 = {16, 9};
inline constexpr DisplayAspect kAspect21x9 = {21, 9};

// Display aspect and the software presenter's logical width.
extern int g_video_aspect_num;
extern int g_video_aspect_den;
extern bool g_ws_adaptive_view;
extern int g_ws_adaptive_max_num;
extern int g_ws_adaptive_max_den;
extern int g_logical_w;

// Netplay session settings.
extern int g_netplay_from_lobby;
extern int g_netplay_local_viewport;
extern int g_netplay_local_viewport_aspect;

// The game window (made by the shell; null when headless).
extern SDL_Window* sdl_window;
