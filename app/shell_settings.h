// The shell's settings: the globals the launcher edits and the play path applies, and the working
// values of one start-up. Layers apply in order: built-in values, game.toml, settings.toml, the
// mod-owned rules, the environment, the launcher, then the command line's last word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "config/user_settings.h"
#include "host/audio_step.h"
#include "host/controllers.h"
#include "host/input_config.h"
#include "host/frontend_hooks.h"
#include "host/host_settings.h"
#include "host/smooth_60.h"

inline constexpr int32_t kDefaultRewindDepth = 50;
inline constexpr int32_t kDefaultRewindInterval = 15;

// The host frame loop owns the settings it reads every frame (vsync, input latency, aspect, scale,
// movie skip, the pad hotkeys, the widescreen facts, ...); the shell owns the rest below and puts
// both back to their built-in values.

extern int g_video_renderer;
extern bool g_video_win_w_explicit;
extern int g_video_geometry_correction;
extern int g_video_perspective_texturing;
extern int g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;
extern int g_video_screen;
extern int g_frame_interpolation_fps;
extern int g_frame_interpolation_blend;  // 0 linear crossfade, 1 motion-adaptive
extern int g_audio_freq;
extern uint8_t g_audio_spu_hq;
extern int g_rewind_depth;
extern int g_rewind_interval;
extern int g_force_digital_pads;
extern int g_turbo_audio_sink_config_enabled;

// Puts the shell's and the host's settings back to their built-in values (before main runs, and
// at the start of a test).
void shell_settings_reset();

// The values of one start-up that are not globals (locals of main in spirit).
struct ShellWorkingValues {
    std::string game_name, game_id, game_region;
    // The game's expected disc CRC-32 ([game] disc_crc), when it names one.
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::filesystem::path game_dir;
    std::filesystem::path game_exe_path;
    uint32_t game_entry_pc = 0;
    uint32_t game_load_address = 0;
    std::filesystem::path disc_path;  // chosen so far: game.toml, then settings.toml
    std::filesystem::path memcard_dir;
    std::filesystem::path card1, card2;
    bool card1_enabled = true, card2_enabled = true;
    bool multitap = true;
    bool multitap_analog = true;
    std::string p1_device = "keyboard", p2_device = "none";
    int32_t p1_mode = CorvaneV4::kPadModeAnalog, p2_mode = CorvaneV4::kPadModeAnalog;
    int32_t game_p1_mode = CorvaneV4::kPadModeAnalog, game_p2_mode = CorvaneV4::kPadModeAnalog;
    int32_t p1_deadzone = CorvaneV4::kDefaultDeadzone, p2_deadzone = CorvaneV4::kDefaultDeadzone;
    int32_t common_deadzone = -1;  // -1: no override
    bool lock_mode = false, lock_device = false;
    std::string language = "en";
    std::vector<CorvaneV4::RuntimeConfig::LanguageOption> languages;
    std::string window_title = "Moth Crown Ported";
    // The antialiasing level the player chose (0 when none is known; g_video_aa says on or off).
    int32_t antialiasing_level = 0;
    bool fast_boot = false, bios_hle = false, bios_hle_keep_intro = false;
    std::string disc_speed;
    int32_t instant_max_per_frame = 0;
    std::vector<CorvaneV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
    std::string player_name;
    std::string lobby_url;
    std::string address_service = "api.ipify.org";
    bool skip_launcher = false;
    bool offer_vulkan = false;
    bool settings_named_renderer = false;  // settings.toml chose the renderer
    int32_t players = 1;
    bool overlay_cache = false;  // the pre-worker's own settings are read from the record when it lands
};
