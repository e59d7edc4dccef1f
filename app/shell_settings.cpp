/*
 * Defines the shell's global settings and one function that puts them, and the host's settings,
 * back to built-in values. A constant's initialiser calls that function during static
 * construction, so later layers start from a complete set. Calling it again discards whatever
 * those layers stored.
 */
#include "app/shell_settings.h"

// These have no initialisers, so they start as zero and no later construction overwrites what the
// reset stored. A new global needs a line in the reset as well.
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
constexpr int kDefaultOfflinePads = 2;

// The built-in values are set by static construction, before main runs.
const bool s_initialised = (shell_settings_reset(), true);

}  // namespace

void shell_settings_reset()
{
    // This also runs before main, so the host settings and the setters called below must be usable
    // during static construction.
    HostSettings& hs = host_settings_edit();
    g_video_renderer = 1;
    hs.video_scale = 1;
    hs.video_win_w = 0;
    // Goes with the zero width above: no width has been chosen yet.
    g_video_win_w_explicit = false;
    hs.video_aa = 1;
    hs.video_texfilter = 0;
    hs.video_fmv_filter = 0;
    g_video_geometry_correction = 0;
    g_video_perspective_texturing = 0;
    g_video_pgxp_cpu_mode = 0;
    g_video_pgxp_tolerance = kDefaultPgxpTolerance;
    g_video_screen = 0;
    hs.video_aspect_num = 4;
    hs.video_aspect_den = 3;
    hs.video_vsync = 1;
    hs.low_latency_input = 1;
    hs.frame_interpolation = 0;
    g_frame_interpolation_fps = 0;
    g_frame_interpolation_blend = 0;
    smooth_60_set_enabled(false);
    hs.fullscreen = 0;
    hs.auto_skip_fmv = 0;
    hs.fmv_skip_total_table = 0;
    hs.fmv_skip_movie_id = 0;
    hs.fmv_skip_end_total = kDefaultFmvSkipEndTotal;
    hs.fmv_skip_no_xa = 0;
    hs.fmv_skip_no_xa_hold = kDefaultFmvSkipNoXaHold;
    g_audio_freq = kDefaultAudioFreq;
    g_audio_spu_hq = 0;
    g_rewind_depth = kDefaultRewindDepth;
    g_rewind_interval = kDefaultRewindInterval;
    set_hotkey_pad_rewind(kDefaultHotkeyPadRewind);
    set_hotkey_pad_save_state_menu(kDefaultHotkeyPadSaveStateMenu);
    ws_set_game_config(0, 0);
    ws_set_game_native_wide(1);
    // Provisional: apply_user_settings replaces it with a count derived from the number of
    // players.
    hs.offline_pad_count = kDefaultOfflinePads;
    g_force_digital_pads = 0;
    hs.gl_fbo_present = 1;
    hs.turbo_loads_enabled = 0;
    set_turbo_audio_sink_enabled(0);
    g_turbo_audio_sink_config_enabled = 0;
    hs.netplay_local_viewport = 0;
    hs.netplay_local_viewport_aspect = 0;
    set_controller_anti_deadzone(0);
}
