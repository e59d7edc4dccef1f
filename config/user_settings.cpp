// The lenient settings.toml reader: each key is taken on its own or ignored.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// Ends the notes about values that leave the setting untouched. Notes about a value that was
// replaced by another say which one is used instead.
constexpr const char* kIgnoredText = "; it is ignored";
// What a pad mode text that names none reads as, before the analog fall-back is taken.
constexpr int32_t kPadModeUnknown = 0;

// One table of the file as it is read: the keys the reader asks for, and what it drops with a word.
// Every key it asks for counts as one the table takes, so a key nobody asks for is told as unknown.
class Table {
public:
    // Only the name is copied. The TOML table and the notes vector are borrowed, so both must
    // outlive this object.
    Table(const toml::value& table, std::string name, std::vector<std::string>* notes)
        : table_(table), name_(std::move(name)), notes_(notes)
    {
    }
    const toml::value* member(const char* key)
    {
        // A key is recorded even when the file lacks it, which is how the unknown-key notes can
        // list everything the table takes. The readers ask for the same key several times, so the
        // set keeps repeats out of order_.
        if (asked_.insert(key).second)
            order_.push_back(key);
        return toml_fields::member(table_, key);
    }
    // "[video] renderer = "vulcan" <why>".
    void drop(const char* key, const std::string& why)
    {
        // Looks the key up directly instead of through the member method, so reporting a value
        // does not count as asking for it.
        const toml::value* v = toml_fields::member(table_, key);
        notes_->push_back("[" + name_ + "] " + key + " = " + (v ? value_text(*v) : std::string()) + " " + why);
    }
    // The tables of the file that nothing asked for.
    void tell_unknown_sections()
    {
        // Meant for the Table that wraps the whole file, where the asked names are section names.
        // A stray top-level value such as x = 1 is reported here too, as [x]. Call it after the
        // last section has been asked for, or valid sections would be told as unknown.
        for (const auto& [key, value] : table_.as_table())
            if (asked_.count(key) == 0)
                notes_->push_back("[" + key + "] is not a section of settings.toml, which has " + asked_list() + kIgnoredText);
    }
    // The keys of the table that nothing asked for.
    void tell_unknown_keys()
    {
        // Call it only once the section's reader has finished: a key not yet asked for would be
        // reported as unknown and be absent from the list of accepted ones.
        for (const auto& [key, value] : table_.as_table())
            if (asked_.count(key) == 0)
                notes_->push_back("[" + name_ + "] " + key + " is not a key of [" + name_ + "], which takes " + asked_list() +
                                  kIgnoredText);
    }

private:
    // The names asked for, in the order they were asked.
    std::string asked_list() const
    {
        std::string out;
        for (const std::string& k : order_)
            out += (out.empty() ? "" : ", ") + k;
        return out;
    }
    static std::string value_text(const toml::value& v)
    {
        // Quotes are added by hand and the text is shown as it was parsed, without escaping. Other
        // types go through the library's own stream output.
        if (v.is_string())
            return "\"" + v.as_string().str + "\"";
        std::ostringstream text;
        text << v;
        return text.str();
    }
    const toml::value& table_;
    std::string name_;
    std::vector<std::string>* notes_;
    std::set<std::string> asked_;
    std::vector<std::string> order_;
};


template <typename Words>
std::string word_list(const Words& words)
{
    std::string out;
    for (const auto& w : words)
        out += (out.empty() ? "" : ", ") + std::string(w);
    return out;
}

// More specialised than the template above, so overload resolution picks it for VideoWord arrays,
// whose word sits in the text member.
template <size_t N>
std::string word_list(const std::array<VideoWord, N>& words)
{
    std::string out;
    for (const VideoWord& w : words)
        out += (out.empty() ? "" : ", ") + std::string(w.text);
    return out;
}

template <typename Number, size_t N>
std::string number_list(const std::array<Number, N>& numbers)
{
    std::string out;
    for (const Number n : numbers)
        out += (out.empty() ? "" : ", ") + std::to_string(n);
    return out;
}

std::string range_text(int64_t lo, int64_t hi) { return std::to_string(lo) + " to " + std::to_string(hi); }

// Empty both for an absent key and for one of another type. Callers that want to report the second
// case ask t.member again to tell them apart.
std::optional<bool> opt_bool(Table& t, const char* key)
{
    const toml::value* v = t.member(key);
    return v && v->is_boolean() ? std::optional<bool>(v->as_boolean()) : std::nullopt;
}

std::optional<int64_t> opt_int(Table& t, const char* key)
{
    const toml::value* v = t.member(key);
    return v && v->is_integer() ? std::optional<int64_t>(v->as_integer()) : std::nullopt;
}

// A string value, taken only when it is not empty.
std::optional<std::string> opt_text(Table& t, const char* key)
{
    // An empty string gives the same result as an absent key, so the flags that depend on this
    // function stay off for it.
    const toml::value* v = t.member(key);
    if (!v || !v->is_string() || v->as_string().str.empty())
        return std::nullopt;
    return v->as_string().str;
}

void take_bool(Table& t, const char* key, bool* has, bool* out)
{
    // The value and its flag are written together. On a wrong type neither is touched, so the
    // default stays and the flag does not claim a setting the user never validly gave.
    if (const auto v = opt_bool(t, key)) {
        *out = *v;
        *has = true;
    } else if (t.member(key)) {
        t.drop(key, std::string("is not true or false") + kIgnoredText);
    }
}

void take_int(Table& t, const char* key, int64_t lo, int64_t hi, bool* has, int32_t* out)
{
    const auto v = opt_int(t, key);
    // The range is checked on the 64-bit value before narrowing; otherwise 4294967297 could wrap
    // to 1 and look valid. The bounds passed in must therefore fit in int32_t. A number written as
    // 2.0 is a TOML float and is dropped.
    if (v && in_range(*v, lo, hi)) {
        *out = int32_t(*v);
        *has = true;
    } else if (t.member(key)) {
        t.drop(key, "is not a whole number from " + range_text(lo, hi) + kIgnoredText);
    }
}

template <typename Out>
void take_text(Table& t, const char* key, bool* has, Out* out)
{
    // An empty string is skipped without a note: opt_text returns nothing, and the second branch
    // speaks only for values that are not strings. So player_name = "" leaves both the flag and
    // the output alone.
    if (auto v = opt_text(t, key)) {
        *out = Out(std::move(*v));
        *has = true;
    } else if (const toml::value* v = t.member(key); v && !v->is_string()) {
        t.drop(key, std::string("is not a text") + kIgnoredText);
    }
}

// A word value; an unlisted word is ignored.
template <size_t N>
void take_word(Table& t, const char* key, const std::array<VideoWord, N>& words, bool* has, int32_t* out)
{
    const toml::value* v = t.member(key);
    if (!v)
        return;
    // A value that is not a string is turned into an empty optional here, so it shares the note
    // for an unlisted word.
    if (const auto value = v->is_string() ? video_word_value(words, v->as_string().str) : std::nullopt) {
        *out = *value;
        *has = true;
    } else {
        t.drop(key, "is not one of " + word_list(words) + kIgnoredText);
    }
}

// [video] antialiasing: a level (0, 2, 4 or 8), or the true/false of older files, true being the
// first level; other values are ignored.
void take_antialiasing(Table& t, UserSettings* s)
{
    const auto level = opt_int(t, "antialiasing");
    // A TOML value has one type, so at most one of on and level is filled. Writing false sets
    // level 0 and still raises the flag, which makes it an explicit choice to switch the feature
    // off.
    if (const auto on = opt_bool(t, "antialiasing")) {
        s->antialiasing = *on ? kAntialiasingOn : 0;
        s->has_antialiasing = true;
    } else if (level && std::find(kAntialiasingLevels.begin(), kAntialiasingLevels.end(), *level) !=
                            kAntialiasingLevels.end()) {
        s->antialiasing = int32_t(*level);
        s->has_antialiasing = true;
    } else if (t.member("antialiasing")) {
        t.drop("antialiasing", "is not one of " + number_list(kAntialiasingLevels) + ", true or false" + kIgnoredText);
    }
}

// The nearest allowed value; an exact tie goes to the smaller one.
template <size_t N>
int32_t snap(int64_t value, const std::array<int64_t, N>& allowed)
{
    // The strict comparison keeps the earlier entry on a tie, so the smaller value wins only
    // because the tables are ascending. With the rewind depths, 75 is 25 away from both 50 and 100
    // and gives 50, 76 gives 100, and 1000 gives 200.
    int64_t best = allowed.front();
    for (int64_t a : allowed)
        if (std::llabs(value - a) < std::llabs(value - best))
            best = a;
    return int32_t(best);
}

void read_video(Table& t, UserSettings& s)
{
    // The order of these calls is also the order in which the keys are listed in the note about an
    // unknown [video] key.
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
    // Unlike the other ranged numbers, an integer outside the range is not ignored: fullscreen = 7
    // stores 0 and raises the flag, so windowed mode is set explicitly, and a note tells the user.
    if (const auto n = opt_int(t, "fullscreen")) {
        s.fullscreen = in_range(*n, 0, kFullscreenMax) ? int32_t(*n) : 0;
        s.has_fullscreen = true;
        if (!in_range(*n, 0, kFullscreenMax))
            t.drop("fullscreen", "is not 0 (windowed), 1 (borderless) or 2 (exclusive); 0 is used");
    } else if (const auto b = opt_bool(t, "fullscreen")) {
        // The boolean form can only reach the first two modes: true is 1, borderless, and false is
        // 0, windowed.
        s.fullscreen = *b ? 1 : 0;
        s.has_fullscreen = true;
    } else if (t.member("fullscreen")) {
        t.drop("fullscreen", std::string("is not 0, 1, 2, true or false") + kIgnoredText);
    }
    take_bool(t, "low_latency_input", &s.has_low_latency_input, &s.low_latency_input);
    take_word(t, "vsync", kVsyncWords, &s.has_vsync, &s.vsync);
    take_bool(t, "frame_interpolation", &s.has_frame_interpolation, &s.frame_interpolation);
    // Zero is let through separately because it lies outside the rate range. The INT32_MAX bound
    // keeps the cast below from wrapping.
    if (const auto fps = opt_int(t, "frame_interpolation_fps");
        fps && (*fps == 0 || in_range(*fps, kInterpolationFpsMin, INT32_MAX))) {
        s.frame_interpolation_fps = int32_t(*fps);
        s.has_frame_interpolation_fps = true;
    } else if (t.member("frame_interpolation_fps")) {
        t.drop("frame_interpolation_fps",
               "is not 0 (the display's rate) or a rate of at least " + std::to_string(kInterpolationFpsMin) + kIgnoredText);
    }
    // The string test must come first, since as_string throws on another type. parse_aspect_ratio
    // writes its outputs only on success, so a refused ratio leaves the earlier pair whole.
    if (const toml::value* v = t.member("aspect_ratio"); v && v->is_string() &&
                                                         parse_aspect_ratio(v->as_string().str, &s.aspect_num, &s.aspect_den))
        s.has_aspect_ratio = true;
    else if (v)
        t.drop("aspect_ratio", std::string("is not a ratio such as \"4:3\"") + kIgnoredText);
    take_bool(t, "adaptive_view", &s.has_adaptive_view, &s.adaptive_view);
    // Integers are moved to the nearest allowed depth without a note. Another type leaves the
    // default, also without a note, because the key has been asked for and so is not unknown.
    if (const auto n = opt_int(t, "rewind_depth")) {
        s.rewind_depth = snap(*n, kRewindDepths);
        s.has_rewind_depth = true;
    }
    if (const auto n = opt_int(t, "rewind_interval")) {
        s.rewind_interval = snap(*n, kRewindIntervals);
        s.has_rewind_interval = true;
    }
}

void read_audio(Table& t, UserSettings& s)
{
    take_int(t, "volume", 0, kVolumeMax, &s.has_volume, &s.volume);
    take_bool(t, "spu_hq", &s.has_spu_hq, &s.spu_hq);
    // The rate must match exactly and is not snapped like the rewind values: 44000 is dropped with
    // a note, not moved to 44100.
    if (const auto f = opt_int(t, "frequency");
        f && std::find(kFrequencies.begin(), kFrequencies.end(), *f) != kFrequencies.end()) {
        s.frequency = int32_t(*f);
        s.has_frequency = true;
    } else if (t.member("frequency")) {
        t.drop("frequency", "is not one of " + number_list(kFrequencies) + kIgnoredText);
    }
}

void read_memcard(Table& t, UserSettings& s)
{
    // The texts are stored as written; they are not resolved against a folder or checked for
    // existence here.
    take_text(t, "dir", &s.has_memcard_dir, &s.memcard_dir);
    take_text(t, "card1", &s.has_card1, &s.card1);
    take_text(t, "card2", &s.has_card2, &s.card2);
    take_bool(t, "enable1", &s.has_enable1, &s.enable1);
    take_bool(t, "enable2", &s.has_enable2, &s.enable2);
}

void read_tamsel_timing(Table& t, UserSettings& s)
{
    if (const auto mode = opt_text(t, "mode")) {
        // Matching ignores case and the lowercase form is what gets stored, so "Easy" becomes
        // "easy" and later comparisons need only one spelling.
        const std::string word = lowercase(*mode);
        if (std::find(kTamselModes.begin(), kTamselModes.end(), word) != kTamselModes.end()) {
            s.tamsel_timing_mode = word;
            s.has_tamsel_timing_mode = true;
        } else {
            t.drop("mode", "is not one of " + word_list(kTamselModes) + kIgnoredText);
        }
    }
    // The two extras are taken whatever the mode is, even when the mode itself was refused.
    take_int(t, "extra_early", 0, kTamselExtraMax, &s.has_tamsel_timing_extra_early, &s.tamsel_timing_extra_early);
    take_int(t, "extra_late", 0, kTamselExtraMax, &s.has_tamsel_timing_extra_late, &s.tamsel_timing_extra_late);
}

void read_controller(Table& t, UserSettings& s)
{
    for (int i = 0; i < kSettingsPorts; ++i) {
        // The returned struct holds pointers into s, so writing through them sets the fields of
        // this port in the settings themselves.
        const SettingsPort port = settings_port(s, i);
        take_text(t, kDevKeys[i], port.has_device, port.device);
        // The boolean key is read before the mode text so that the text wins when both are
        // present: analog true with mode "digital" ends as digital.
        if (const auto analog = opt_bool(t, kAnalogKeys[i])) {
            *port.mode = *analog ? kPadModeAnalog : kPadModeDigital;
            *port.has_mode = true;
        }
        if (const toml::value* v = t.member(kModeKeys[i]); v && v->is_string()) {
            *port.mode = pad_mode_from_settings_string(v->as_string().str, kPadModeUnknown);
            // The marker 0 differs from both real modes, so an unrecognised word can be told from
            // a written "analog". It must be replaced before leaving this block. The result is
            // analog even if the boolean key had just chosen digital.
            if (*port.mode == kPadModeUnknown) {
                t.drop(kModeKeys[i], "is not one of hybrid, analog, digital; analog is used");
                *port.mode = kPadModeAnalog;
            }
            *port.has_mode = true;
        }
        take_int(t, kDzKeys[i], 0, kStickAxisMax, port.has_deadzone, port.deadzone);
    }
    take_bool(t, "multitap", &s.has_multitap, &s.multitap);
    take_bool(t, "multitap_analog", &s.has_multitap_analog, &s.multitap_analog);
    take_int(t, "deadzone", 0, kStickAxisMax, &s.has_deadzone, &s.deadzone);
    // Without a valid table-wide value there is nothing to spread, and ports without a dead zone
    // of their own keep their flag off.
    if (!s.has_deadzone)
        return;
    // The table-wide dead zone stands for every port that did not state its own.
    for (int i = 0; i < kSettingsPorts; ++i) {
        // This needs its own pass because the per-port flags are final only after the first loop.
        // A port that states 0 keeps 0, while one whose own value was refused takes the table-wide
        // value.
        const SettingsPort port = settings_port(s, i);
        if (!*port.has_deadzone) {
            *port.deadzone = s.deadzone;
            *port.has_deadzone = true;
        }
    }
}

}  // namespace

// Here "hybrid" is accepted and read as analog, whereas pad_mode_from_string throws on it. Do not
// swap one for the other: a settings file holding that word must still load.
int32_t pad_mode_from_settings_string(std::string_view text, int32_t fallback)
{
    const std::string word = lowercase(std::string(text));
    if (word == "hybrid" || word == "analog")
        return kPadModeAnalog;
    if (word == "digital")
        return kPadModeDigital;
    return fallback;
}

// Whatever is not the digital mode is written as "analog", so a "hybrid" read from a file comes
// back out as "analog".
const char* pad_mode_to_string(int32_t mode) { return mode == kPadModeDigital ? "digital" : "analog"; }

UserSettings load_user_settings(const std::filesystem::path& path)
{
    UserSettings s;
    std::error_code ec;
    // With the error code overload, a failed existence check does not throw; it counts as no file,
    // and the defaults are returned with parse_error off.
    if (path.empty() || !std::filesystem::exists(path, ec))
        return s;
    toml::value root;
    try {
        root = toml_fields::parse_file(path);
    } catch (const std::exception&) {
        // Covers a path that is a folder, a file that cannot be opened, bad UTF-8 and bad syntax
        // alike. The other fields keep their defaults, so parse_error is how the caller tells this
        // from a missing file.
        s.parse_error = true;
        return s;
    }
    if (!root.is_table())
        return s;
    // The file itself is wrapped as a Table, so section names get the same asked-for bookkeeping
    // as keys do.
    Table file(root, "settings.toml", &s.notes);
    const auto read = [&](const char* name, auto&& reader) {
        // Asking comes before the null test so that an absent section still appears in the list of
        // known ones. A section that is not a table is noted once, below, and not again as
        // unknown.
        const toml::value* v = file.member(name);
        if (v == nullptr)
            return;
        if (!v->is_table()) {
            s.notes.push_back(std::string("[") + name + "] is not a table; it is ignored");
            return;
        }
        // A new Table for each section keeps its asked keys apart from those of the others, so a
        // key placed in the wrong section is reported there.
        Table t(*v, name, &s.notes);
        reader(t);
        t.tell_unknown_keys();
    };
    read("video", [&](Table& t) { read_video(t, s); });
    read("audio", [&](Table& t) { read_audio(t, s); });
    read("hotkeys", [&](Table& t) {
        take_int(t, "rewind_pad", 0, kPadCodeMax, &s.has_rewind_pad, &s.rewind_pad);
        take_int(t, "save_state_menu_pad", 0, kPadCodeMax, &s.has_save_state_menu_pad, &s.save_state_menu_pad);
    });
    read("launcher", [&](Table& t) { take_bool(t, "skip_launcher", &s.has_skip_launcher, &s.skip_launcher); });
    read("netplay", [&](Table& t) {
        take_text(t, "player_name", &s.has_player_name, &s.player_name);
        take_text(t, "lobby_url", &s.has_lobby_url, &s.lobby_url);
        take_text(t, "address_service", &s.has_address_service, &s.address_service);
    });
    read("bios", [&](Table& t) { take_text(t, "path", &s.has_bios_path, &s.bios_path); });
    read("disc", [&](Table& t) { take_text(t, "path", &s.has_disc_path, &s.disc_path); });
    read("memcard", [&](Table& t) { read_memcard(t, s); });
    read("localization", [&](Table& t) { take_text(t, "language", &s.has_language, &s.language); });
    read("tamsel_timing", [&](Table& t) { read_tamsel_timing(t, s); });
    read("controller", [&](Table& t) { read_controller(t, s); });
    // Has to stay after the last read call, since a section is known only once it has been asked
    // for.
    file.tell_unknown_sections();
    return s;
}

}  // namespace CorvaneV4
