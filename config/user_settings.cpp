// The lenient settings.toml reader: each key is taken on its own or ignored.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <toml.hpp>

#include "config/runtime_config.h"
#include "config/config_limits.h"
#include "config/toml_fields.h"
#include "config/user_settings.h"
#include "config/user_settings_ports.h"
#include "config/video_words.h"

namespace CorvaneV4 {

using toml_fields::in_range;
using toml_fields::lowercase;

namespace {

constexpr int64_t kPadCodeMax = 2098151;  // 0x2003E7, the largest host hotkey code
constexpr int64_t kVolumeMax = 100;
constexpr int64_t kWindowWidthMax = 3840;
constexpr int64_t kFullscreenMax = 2;
constexpr std::array<int64_t, 4> kFrequencies = {32000, 32040, 44100, 48000};
constexpr std::array<int64_t, 4> kRewindDepths = {50, 100, 150, 200};
constexpr std::array<int64_t, 5> kRewindIntervals = {1, 4, 8, 12, 15};
constexpr std::array<std::string_view, 6> kTamselModes = {"stock", "off", "medium", "permissive", "easy", "custom"};

// A section of the file; one that is not a table counts as missing.
const toml::value* section(const toml::value& root, const char* name)
{
    const toml::value* v = toml_fields::member(root, name);
    return v && v->is_table() ? v : nullptr;
}

std::optional<bool> opt_bool(const toml::value& t, const char* key)
{
    const toml::value* v = toml_fields::member(t, key);
    return v && v->is_boolean() ? std::optional<bool>(v->as_boolean()) : std::nullopt;
}

std::optional<int64_t> opt_int(const toml::value& t, const char* key)
{
    const toml::value* v = toml_fields::member(t, key);
    return v && v->is_integer() ? std::optional<int64_t>(v->as_integer()) : std::nullopt;
}

// A string value, taken only when it is not empty.
std::optional<std::string> opt_text(const toml::value& t, const char* key)
{
    const toml::value* v = toml_fields::member(t, key);
    if (!v || !v->is_string() || v->as_string().str.empty())
        return std::nullopt;
    return v->as_string().str;
}

void take_bool(const toml::value& t, const char* key, bool* has, bool* out)
{
    if (const auto v = opt_bool(t, key)) {
        *out = *v;
        *has = true;
    }
}

void take_int(const toml::value& t, const char* key, int64_t lo, int64_t hi, bool* has, int32_t* out)
{
    const auto v = opt_int(t, key);
    if (v && in_range(*v, lo, hi)) {
        *out = int32_t(*v);
        *has = true;
    }
}

template <typename Out>
void take_text(const toml::value& t, const char* key, bool* has, Out* out)
{
    if (auto v = opt_text(t, key)) {
        *out = Out(std::move(*v));
        *has = true;
    }
}

// A word value; an unlisted word is ignored.
template <size_t N>
void take_word(const toml::value& t, const char* key, const std::array<VideoWord, N>& words, bool* has, int32_t* out)
{
    const toml::value* v = toml_fields::member(t, key);
    if (!v || !v->is_string())
        return;
    if (const auto value = video_word_value(words, v->as_string().str)) {
        *out = *value;
        *has = true;
    }
}

// [video] antialiasing: a level (0, 2, 4 or 8), or the true/false of older files, true being the
// first level; other values are ignored.
void take_antialiasing(const toml::value& t, UserSettings* s)
{
    if (const auto on = opt_bool(t, "antialiasing")) {
        s->antialiasing = *on ? kAntialiasingOn : 0;
        s->has_antialiasing = true;
    } else if (const auto level = opt_int(t, "antialiasing")) {
        if (std::find(kAntialiasingLevels.begin(), kAntialiasingLevels.end(), *level) != kAntialiasingLevels.end()) {
            s->antialiasing = int32_t(*level);
            s->has_antialiasing = true;
        }
    }
}

// The nearest allowed value; an exact tie goes to the smaller one.
template <size_t N>
int32_t snap(int64_t value, const std::array<int64_t, N>& allowed)
{
    int64_t best = allowed.front();
    for (int64_t a : allowed)
        if (std::llabs(value - a) < std::llabs(value - best))
            best = a;
    return int32_t(best);
}

void read_video(const toml::value& t, UserSettings& s)
{
    take_word(t, "renderer", kRendererWords, &s.has_renderer, &s.renderer);
    take_int(t, "supersampling", 1, kSupersamplingMax, &s.has_supersampling, &s.supersampling);
    take_int(t, "window_width", kWindowWidthMin, kWindowWidthMax, &s.has_window_width, &s.window_width);
    take_antialiasing(t, &s);
    take_word(t, "texture_filtering", kTextureFilterWords, &s.has_texture_filtering, &s.texture_filtering);
    take_word(t, "fmv_filter", kFmvFilterWords, &s.has_fmv_filter, &s.fmv_filter);
    take_bool(t, "geometry_correction", &s.has_geometry_correction, &s.geometry_correction);
    take_bool(t, "perspective_texturing", &s.has_perspective_texturing, &s.perspective_texturing);
    take_word(t, "crt_filter", kCrtFilterWords, &s.has_crt_filter, &s.crt_filter);
    take_bool(t, "auto_skip_fmv", &s.has_auto_skip_fmv, &s.auto_skip_fmv);
    take_bool(t, "turbo_loads", &s.has_turbo_loads, &s.turbo_loads);
    take_bool(t, "fast_boot", &s.has_fast_boot, &s.fast_boot);
    take_bool(t, "bios_hle", &s.has_bios_hle, &s.bios_hle);
    if (const auto n = opt_int(t, "fullscreen")) {
        s.fullscreen = in_range(*n, 0, kFullscreenMax) ? int32_t(*n) : 0;
        s.has_fullscreen = true;
    } else if (const auto b = opt_bool(t, "fullscreen")) {
        s.fullscreen = *b ? 1 : 0;
        s.has_fullscreen = true;
    }
    take_bool(t, "low_latency_input", &s.has_low_latency_input, &s.low_latency_input);
    take_word(t, "vsync", kVsyncWords, &s.has_vsync, &s.vsync);
    take_bool(t, "frame_interpolation", &s.has_frame_interpolation, &s.frame_interpolation);
    if (const auto fps = opt_int(t, "frame_interpolation_fps");
        fps && (*fps == 0 || in_range(*fps, kInterpolationFpsMin, INT32_MAX))) {
        s.frame_interpolation_fps = int32_t(*fps);
        s.has_frame_interpolation_fps = true;
    }
    if (const toml::value* v = toml_fields::member(t, "aspect_ratio"); v && v->is_string())
        if (parse_aspect_ratio(v->as_string().str, &s.aspect_num, &s.aspect_den))
            s.has_aspect_ratio = true;
    take_bool(t, "adaptive_view", &s.has_adaptive_view, &s.adaptive_view);
    if (const auto n = opt_int(t, "rewind_depth")) {
        s.rewind_depth = snap(*n, kRewindDepths);
        s.has_rewind_depth = true;
    }
    if (const auto n = opt_int(t, "rewind_interval")) {
        s.rewind_interval = snap(*n, kRewindIntervals);
        s.has_rewind_interval = true;
    }
}

void read_audio(const toml::value& t, UserSettings& s)
{
    take_int(t, "volume", 0, kVolumeMax, &s.has_volume, &s.volume);
    take_bool(t, "spu_hq", &s.has_spu_hq, &s.spu_hq);
    if (const auto f = opt_int(t, "frequency");
        f && std::find(kFrequencies.begin(), kFrequencies.end(), *f) != kFrequencies.end()) {
        s.frequency = int32_t(*f);
        s.has_frequency = true;
    }
}

void read_memcard(const toml::value& t, UserSettings& s)
{
    take_text(t, "dir", &s.has_memcard_dir, &s.memcard_dir);
    take_text(t, "card1", &s.has_card1, &s.card1);
    take_text(t, "card2", &s.has_card2, &s.card2);
    take_bool(t, "enable1", &s.has_enable1, &s.enable1);
    take_bool(t, "enable2", &s.has_enable2, &s.enable2);
}

void read_tamsel_timing(const toml::value& t, UserSettings& s)
{
    if (const auto mode = opt_text(t, "mode")) {
        const std::string word = lowercase(*mode);
        if (std::find(kTamselModes.begin(), kTamselModes.end(), word) != kTamselModes.end()) {
            s.tamsel_timing_mode = word;
            s.has_tamsel_timing_mode = true;
        }
    }
    take_int(t, "extra_early", 0, kTamselExtraMax, &s.has_tamsel_timing_extra_early, &s.tamsel_timing_extra_early);
    take_int(t, "extra_late", 0, kTamselExtraMax, &s.has_tamsel_timing_extra_late, &s.tamsel_timing_extra_late);
}

void read_controller(const toml::value& t, UserSettings& s)
{
    for (int i = 0; i < kSettingsPorts; ++i) {
        const SettingsPort port = settings_port(s, i);
        take_text(t, kDevKeys[i], port.has_device, port.device);
        if (const auto analog = opt_bool(t, kAnalogKeys[i])) {
            *port.mode = *analog ? kPadModeAnalog : kPadModeDigital;
            *port.has_mode = true;
        }
        if (const toml::value* v = toml_fields::member(t, kModeKeys[i]); v && v->is_string()) {
            *port.mode = pad_mode_from_settings_string(v->as_string().str, kPadModeAnalog);
            *port.has_mode = true;
        }
        take_int(t, kDzKeys[i], 0, kStickAxisMax, port.has_deadzone, port.deadzone);
    }
    take_bool(t, "multitap", &s.has_multitap, &s.multitap);
    take_bool(t, "multitap_analog", &s.has_multitap_analog, &s.multitap_analog);
    take_int(t, "deadzone", 0, kStickAxisMax, &s.has_deadzone, &s.deadzone);
    if (!s.has_deadzone)
        return;
    // The table-wide dead zone stands for every port that did not state its own.
    for (int i = 0; i < kSettingsPorts; ++i) {
        const SettingsPort port = settings_port(s, i);
        if (!*port.has_deadzone) {
            *port.deadzone = s.deadzone;
            *port.has_deadzone = true;
        }
    }
}

}  // namespace

int32_t pad_mode_from_settings_string(std::string_view text, int32_t fallback)
{
    const std::string word = lowercase(std::string(text));
    if (word == "hybrid" || word == "analog")
        return kPadModeAnalog;
    if (word == "digital")
        return kPadModeDigital;
    return fallback;
}

const char* pad_mode_to_string(int32_t mode) { return mode == kPadModeDigital ? "digital" : "analog"; }

UserSettings load_user_settings(const std::filesystem::path& path)
{
    UserSettings s;
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec))
        return s;
    toml::value root;
    try {
        root = toml_fields::parse_file(path);
    } catch (const std::exception&) {
        s.parse_error = true;
        return s;
    }
    if (!root.is_table())
        return s;
    if (const toml::value* t = section(root, "video"))
        read_video(*t, s);
    if (const toml::value* t = section(root, "audio"))
        read_audio(*t, s);
    if (const toml::value* t = section(root, "hotkeys")) {
        take_int(*t, "rewind_pad", 0, kPadCodeMax, &s.has_rewind_pad, &s.rewind_pad);
        take_int(*t, "save_state_menu_pad", 0, kPadCodeMax, &s.has_save_state_menu_pad, &s.save_state_menu_pad);
    }
    if (const toml::value* t = section(root, "launcher"))
        take_bool(*t, "skip_launcher", &s.has_skip_launcher, &s.skip_launcher);
    if (const toml::value* t = section(root, "netplay")) {
        take_text(*t, "player_name", &s.has_player_name, &s.player_name);
        take_text(*t, "lobby_url", &s.has_lobby_url, &s.lobby_url);
        take_text(*t, "address_service", &s.has_address_service, &s.address_service);
    }
    if (const toml::value* t = section(root, "bios"))
        take_text(*t, "path", &s.has_bios_path, &s.bios_path);
    if (const toml::value* t = section(root, "disc"))
        take_text(*t, "path", &s.has_disc_path, &s.disc_path);
    if (const toml::value* t = section(root, "memcard"))
        read_memcard(*t, s);
    if (const toml::value* t = section(root, "localization"))
        take_text(*t, "language", &s.has_language, &s.language);
    if (const toml::value* t = section(root, "tamsel_timing"))
        read_tamsel_timing(*t, s);
    if (const toml::value* t = section(root, "controller"))
        read_controller(*t, s);
    return s;
}

}  // namespace CorvaneV4
