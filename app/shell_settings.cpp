#include "app/shell_settings.h"

int g_video_renderer;
bool g_video_win_w_explicit;
int g_video_geometry_correction;
int g_video_perspective_texturing;
int g_video_pgxp_cpu_mode;
float g_video_pgxp_tolerance;
int g_video_screen;
int g_frame_interpolation_fps;
int g_frame_interpolation_blend;
int g_audio_freq;
uint8_t g_audio_spu_hq;
int g_rewind_depth;
int g_rewind_interval;
int g_force_digital_pads;
int g_turbo_audio_sink_config_enabled;

namespace {

constexpr int kDefaultAudioFreq = 44100;
constexpr float kDefaultPgxpTolerance = 0.5f;
constexpr int kDefaultFmvSkipEndTotal = 3;
constexpr int kDefaultFmvSkipNoXaHold = 4;
constexpr int kDefaultOfflinePads = 2;

// The built-in values are set by static construction, before main runs.
const bool s_initialised = (shell_settings_reset(), true);

}  // namespace

void shell_settings_reset()
{
    g_video_renderer = 1;
    g_video_scale = 1;
    g_video_win_w = 0;
    g_video_win_w_explicit = false;
    g_video_aa = 1;
    g_video_texfilter = 0;
    g_video_fmv_filter = 0;
    g_video_geometry_correction = 0;
    g_video_perspective_texturing = 0;
    g_video_pgxp_cpu_mode = 0;
    g_video_pgxp_tolerance = kDefaultPgxpTolerance;
    g_video_screen = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_video_vsync = 1;
    g_low_latency_input = 1;
    g_frame_interpolation = 0;
    g_frame_interpolation_fps = 0;
    g_frame_interpolation_blend = 0;
    g_smooth_60fps = 0;
    g_fullscreen = 0;
    g_auto_skip_fmv = 0;
    g_fmv_skip_total_table = 0;
    g_fmv_skip_movie_id = 0;
    g_fmv_skip_end_total = kDefaultFmvSkipEndTotal;
    g_fmv_skip_no_xa = 0;
    g_fmv_skip_no_xa_hold = kDefaultFmvSkipNoXaHold;
    g_audio_freq = kDefaultAudioFreq;
    g_audio_spu_hq = 0;
    g_rewind_depth = kDefaultRewindDepth;
    g_rewind_interval = kDefaultRewindInterval;
    g_hotkey_pad_rewind = kDefaultHotkeyPadRewind;
    g_hotkey_pad_save_state_menu = kDefaultHotkeyPadSaveStateMenu;
    g_ws_anchor_addr = 0;
    g_ws_hud_sprt = 0;
    g_ws_native_wide = 1;
    g_offline_pad_count = kDefaultOfflinePads;
    g_force_digital_pads = 0;
    g_gl_fbo_present = 1;
    g_turbo_loads_enabled = 0;
    g_turbo_audio_sink_enabled = 0;
    g_turbo_audio_sink_config_enabled = 0;
    g_netplay_local_viewport = 0;
    g_netplay_local_viewport_aspect = 0;
    controller_anti_deadzone = 0;
}
