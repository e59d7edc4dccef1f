// The game's runtime defaults: [localization], [runtime], [tamsel_timing], [video], [audio] and
// [controller] of game.toml. The weakest configuration layer: settings.toml values whose set flag is
// on replace these, and the command line replaces both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <toml.hpp>

namespace CorvaneV4 {

// Controller port modes.
inline constexpr int32_t kPadModeAnalog = 1;
inline constexpr int32_t kPadModeDigital = 2;

struct RuntimeConfig {
    struct LanguageOption {
        std::string code;  // never empty
        std::string label;
    };
    struct WarmCdRoute {
        int32_t arm_lba = 0;
        std::vector<int32_t> lbas;
        int32_t instant_max_per_frame = 32;
    };

    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller;  // "digital" or "dualshock"
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    int32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    uint32_t overlay_region_floor = 0;
    std::vector<uint32_t> overlay_native_block;
    bool has_tamsel_timing = false;
    std::string tamsel_timing_mode = "stock";
    int32_t tamsel_timing_extra_early = 0;
    int32_t tamsel_timing_extra_late = 0;
    int32_t supersampling = 1;
    int32_t window_width = 0;  // 0: not given
    bool antialiasing = true;
    int32_t texture_filtering = 0;
    int32_t fmv_filter = 0;
    int32_t renderer = 1;
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool offer_vulkan = false;
    bool low_latency_input = true;
    int32_t vsync = 1;
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    int32_t fmv_skip_total_table = 0;
    int32_t fmv_skip_movie_id = 0;
    int32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    int32_t fmv_skip_no_xa_hold = 4;
    int32_t aspect_num = 4;
    int32_t aspect_den = 3;
    int32_t buffer_ms = 180;
    bool spu_hq = false;
    bool has_pad_settings = false;
    int32_t p1_mode = kPadModeAnalog;
    int32_t p2_mode = kPadModeAnalog;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    int32_t deadzone = 0;
    bool has_multitap_port = false;
    int32_t multitap_port = 1;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    int32_t anti_deadzone = 0;
};

// Reads the runtime tables from the parsed root table of game.toml; throws on the first bad value.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

// "analog" 1, "digital" 2 (case-insensitive); "hybrid" throws; anything else gives `fallback`.
int32_t pad_mode_from_string(std::string_view text, int32_t fallback);

// "W:H" with both in 1..99, no narrower than 4:3 and no wider than 32:9. Writes the outputs only
// on success; the ratio is not reduced.
bool parse_aspect_ratio(std::string_view text, int32_t* out_num, int32_t* out_den);

}  // namespace CorvaneV4
