// The UserSettings record: the player's choices from settings.toml, each value beside its set flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/video_words.h"

namespace CorvaneV4 {

// Carries the player's settings between loading and saving as plain data. A value counts as chosen
// when the has_ flag beside it is true; under a cleared flag the initialiser is just a starting
// value that the writer leaves out. Code that changes a value must therefore set its flag too, or
// the change is lost on saving. The parse_error and notes members have no flag because they report
// on the load itself.
inline constexpr int kSettingsPorts = 5;
// 32767 / 10 = 3276.7, rounded to 3277; deadzones are kept and written as raw axis counts, not
// percentages.
inline constexpr int32_t kDefaultDeadzone = 3277;  // a tenth of a stick axis' full scale

struct UserSettings {
    // save_user_settings takes no notice of this, so a caller should check it before a save
    // replaces the file that could not be parsed.
    bool parse_error = false;
    // What the reader dropped or replaced, one sentence each ("[video] renderer = "vulcan" is not
    // one of software, opengl, vulkan; it is ignored"), for the shell to tell the player.
    std::vector<std::string> notes;
    bool has_renderer = false;
    // 0 software, 1 opengl, 2 vulkan, as in kRendererWords.
    int32_t renderer = 1;
    bool has_supersampling = false;
    int32_t supersampling = 1;
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_antialiasing = false;
    int32_t antialiasing = kAntialiasingOn;  // a level of kAntialiasingLevels
    bool has_texture_filtering = false;
    int32_t texture_filtering = 0;
    bool has_fmv_filter = false;
    // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic.
    int32_t fmv_filter = 0;
    bool has_geometry_correction = false;
    bool geometry_correction = false;
    bool has_perspective_texturing = false;
    bool perspective_texturing = false;
    bool has_crt_filter = false;
    // 0 raw, 1 crt, 2 composite, 3 trinitron.
    int32_t crt_filter = 0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0;  // 0 windowed, 1 borderless, 2 exclusive
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_vsync = false;
    // 1 waits for vsync, 0 presents immediately, -1 is adaptive; the sign matters, so this is not
    // a boolean.
    int32_t vsync = 1;
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    // For this and the two strings below, the flag alone is not enough: the writer also leaves out
    // an empty string.
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    // The web service that tells this machine its public address (a host name answering GET / on port 80).
    bool has_address_service = false;
    std::string address_service;
    // One flag covers both halves, which are saved as a single "4:3" string, so set them together.
    bool has_aspect_ratio = false;
    int32_t aspect_num = 4;
    int32_t aspect_den = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind_depth = false;
    int32_t rewind_depth = 50;
    bool has_rewind_interval = false;
    int32_t rewind_interval = 15;
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_volume = false;
    int32_t volume = 100;
    bool has_spu_hq = false;
    bool spu_hq = false;
    bool has_frequency = false;
    int32_t frequency = 44100;
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;
    // settings_port_of picks the members of each port by index. Another port needs new members in
    // these groups, a new case there, a larger kSettingsPorts and longer key arrays.
    bool has_p1_device = false, has_p2_device = false, has_p3_device = false, has_p4_device = false,
         has_p5_device = false;
    std::string p1_device = "keyboard", p2_device = "none", p3_device = "none", p4_device = "none",
                p5_device = "none";
    bool has_p1_mode = false, has_p2_mode = false, has_p3_mode = false, has_p4_mode = false, has_p5_mode = false;
    // 1 is saved as "analog" and 2 as "digital"; the range is that of
    // pad_mode_from_settings_string.
    int32_t p1_mode = 1, p2_mode = 1, p3_mode = 1, p4_mode = 1, p5_mode = 1;
    bool has_p1_deadzone = false, has_p2_deadzone = false, has_p3_deadzone = false, has_p4_deadzone = false,
         has_p5_deadzone = false;
    int32_t p1_deadzone = kDefaultDeadzone, p2_deadzone = kDefaultDeadzone, p3_deadzone = kDefaultDeadzone,
            p4_deadzone = kDefaultDeadzone, p5_deadzone = kDefaultDeadzone;
    // The deadzone without a port number. On saving, a flagged p1_deadzone takes its place under
    // the same key.
    bool has_deadzone = false;
    int32_t deadzone = kDefaultDeadzone;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_language = false;
    std::string language = "en";
    bool has_tamsel_timing_mode = false;
    std::string tamsel_timing_mode = "stock";
    bool has_tamsel_timing_extra_early = false;
    int32_t tamsel_timing_extra_early = 0;
    bool has_tamsel_timing_extra_late = false;
    int32_t tamsel_timing_extra_late = 0;
};

}  // namespace CorvaneV4
