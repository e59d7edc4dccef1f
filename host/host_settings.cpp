#include "host/host_settings.h"

namespace {
inline constexpr uint16_t kDefaultFmvEndTotal = 3;
inline constexpr int kDefaultNoXaHold = 4;
inline constexpr int kLogicalHeight43Width = 640;
}  // namespace

int g_headless = 0;
double g_frame_period_ms = kNtscFramePeriodMs;
bool g_mod_native_vblank_rate = false;
int g_video_vsync = 1;
double g_host_refresh_hz = 0.0;
int g_frame_interpolation = 0;
int g_netplay_vsync_forced_off = 0;
int g_low_latency_input = 1;
int g_offline_pad_count = 2;

int g_turbo_loads_enabled = 0;
int g_turbo_load_release_frames = kDefaultTurboReleaseFrames;
int g_turbo_load_wall_multiplier = 0;

int g_auto_skip_fmv = 0;
uint32_t g_fmv_skip_movie_id = 0;
uint32_t g_fmv_skip_total_table = 0;
uint16_t g_fmv_skip_end_total = kDefaultFmvEndTotal;
int g_fmv_skip_no_xa = 0;
int g_fmv_skip_no_xa_hold = kDefaultNoXaHold;

bool g_gl_active = false;
bool g_vk_active = false;
int g_gl_fbo_present = 1;
int g_video_scale = 1;
int g_video_aa = 1;
int g_video_fmv_filter = 0;
int g_video_texfilter = 0;
int g_fullscreen = 0;
int g_video_win_w = 0;
std::filesystem::path g_runtime_settings_path;

int g_video_aspect_num = kAspect4x3.num;
int g_video_aspect_den = kAspect4x3.den;
bool g_ws_adaptive_view = false;
int g_ws_adaptive_max_num = kAspect16x9.num;
int g_ws_adaptive_max_den = kAspect16x9.den;
int g_logical_w = kLogicalHeight43Width;

int g_netplay_from_lobby = 0;
int g_netplay_local_viewport = 0;
int g_netplay_local_viewport_aspect = 0;

SDL_Window* sdl_window = nullptr;
