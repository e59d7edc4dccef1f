// The host frame loop's settings: one record the application shell fills at start-up from the
// configuration (the built-in mods' setters change some later). The host reads it through
// host_settings(); the shell, and the host where a presenter or a session changes a value, write it
// through host_settings_edit(). Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>

struct SDL_Window;

inline constexpr double kNtscFramePeriodMs = 1000.0 / 59.94;

// Frames load turbo keeps running after a load ends, unless a mod chose otherwise.
inline constexpr int kDefaultTurboReleaseFrames = 6;

// The display aspects the host names: the console's own, and the netplay views' fixed choices.
struct DisplayAspect {
    int num, den;
};
inline constexpr DisplayAspect kAspect4x3 = {4, 3};
inline constexpr DisplayAspect kAspect16x9 = {16, 9};
inline constexpr DisplayAspect kAspect21x9 = {21, 9};

// FMV auto-skip's built-in frame total and the vblanks it holds Start when a movie has no XA sound.
inline constexpr uint16_t kDefaultFmvSkipEndTotal = 3;
inline constexpr int kDefaultFmvSkipNoXaHold = 4;
// The software presenter's logical width for a 4:3 picture.
inline constexpr int kLogicalHeight43Width = 640;

struct HostSettings {
    // Run without a window: no events, no controllers, no rumble, no presents.
    int headless = 0;
    // Guest frame period for NTSC; 0 or below runs uncapped.
    double frame_period_ms = kNtscFramePeriodMs;
    // A mod fixed the vblank rate: PAL is then paced with frame_period_ms too.
    bool mod_native_vblank_rate = false;
    int video_vsync = 1;
    double host_refresh_hz = 0.0;
    int frame_interpolation = 0;
    int netplay_vsync_forced_off = 0;
    int low_latency_input = 1;
    int offline_pad_count = 2;

    // Load turbo.
    int turbo_loads_enabled = 0;
    int turbo_load_release_frames = kDefaultTurboReleaseFrames;
    int turbo_load_wall_multiplier = 0;

    // FMV auto-skip: the guest addresses of the movie number byte and of the frame-total table.
    int auto_skip_fmv = 0;
    uint32_t fmv_skip_movie_id = 0;
    uint32_t fmv_skip_total_table = 0;
    uint16_t fmv_skip_end_total = kDefaultFmvSkipEndTotal;
    int fmv_skip_no_xa = 0;
    int fmv_skip_no_xa_hold = kDefaultFmvSkipNoXaHold;

    // Presenters: OpenGL, Vulkan, or (neither) the software presenter.
    bool gl_active = false;
    bool vk_active = false;
    int gl_fbo_present = 1;
    int video_scale = 1;
    int video_aa = 1;
    int video_fmv_filter = 0;
    // Texture filtering of the hardware renderers (0 nearest).
    int video_texfilter = 0;
    // 0 windowed, 1 borderless, 2 exclusive.
    int fullscreen = 0;
    // The window width in pixels (0 until start-up sets it).
    int video_win_w = 0;
    // settings.toml, where the runtime settings menu saves; empty means changes are not saved.
    std::filesystem::path runtime_settings_path;

    // Display aspect and the software presenter's logical width.
    int video_aspect_num = kAspect4x3.num;
    int video_aspect_den = kAspect4x3.den;
    bool ws_adaptive_view = false;
    int ws_adaptive_max_num = kAspect16x9.num;
    int ws_adaptive_max_den = kAspect16x9.den;
    int logical_w = kLogicalHeight43Width;

    // Netplay session settings.
    int netplay_from_lobby = 0;
    int netplay_local_viewport = 0;
    int netplay_local_viewport_aspect = 0;

    // The game window (made by the shell; null when headless).
    SDL_Window* window = nullptr;
};

const HostSettings& host_settings();
HostSettings& host_settings_edit();
