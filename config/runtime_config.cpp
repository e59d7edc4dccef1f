/*
 * Turns the parsed game.toml into one RuntimeConfig. The entry point starts from the struct's
 * defaults and passes the same object through one reader per table; a missing table leaves its
 * fields alone. Fields named has_ record that the file supplied a setting, so later code can tell
 * that from a default. A value that fails a check throws out of the whole parse, so no half-filled
 * configuration is returned. Order matters where several keys write one field, as with the
 * language and the pad modes.
 */
#include "config/runtime_config.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "config/config_limits.h"
#include "config/toml_fields.h"
#include "config/video_words.h"
#include "platform/log.h"

namespace CorvaneV4 {

using namespace toml_fields;

namespace {

// The largest int32_t, so an LBA that passes the range check can be narrowed without loss.
constexpr int64_t kLbaMax = 2147483647;
constexpr size_t kMaxWarmRoutes = 16;
constexpr size_t kMaxRouteLbas = 64;
// The error messages for routes and for [runtime] spell out this range as text, so a change to
// either limit has to be made there too.
constexpr int64_t kInstantMin = 1;
constexpr int64_t kInstantMax = 4096;
constexpr int32_t kRouteInstantDefault = 32;
constexpr int64_t kPortMax = 65535;
constexpr int64_t kWindowWidthMax = 7680;
constexpr int32_t kFmvHoldMin = 4;
constexpr int32_t kFmvHoldMax = 3600;
constexpr int64_t kBufferMsMin = 30;
constexpr int64_t kBufferMsMax = 500;
constexpr int32_t kAspectPartMax = 99;

// The value of an enumerated word of [video]; throws `message` with the word.
template <size_t N>
int32_t word_value(const toml::value& table, const std::string& key, int32_t fallback,
                   const std::array<VideoWord, N>& words, fmt::format_string<std::string&> message)
{
    // An absent key gives the fallback without a look at the word list, while a key that is
    // present must match one of the words.
    const toml::value* v = member(table, key);
    if (!v)
        return fallback;
    // Not const, because `message` is typed for a std::string& argument.
    std::string text = v->as_string().str;
    if (const auto value = video_word_value(words, text))
        return *value;
    fail(message, text);
}

void read_localization(const toml::value& root, RuntimeConfig& rc)
{
    const toml::value* loc = table_member(root, "localization");
    if (!loc)
        return;
    rc.language = get_string(*loc, "language", rc.language);
    // Falls back to the value just read, so "default" wins when both keys are present. [runtime]
    // language is read later and overrides the two.
    rc.language = get_string(*loc, "default", rc.language);
    const toml::value* languages = member(*loc, "languages");
    // A languages key that is not an array is skipped without an error, which leaves the list of
    // options empty.
    if (!languages || !languages->is_array())
        return;
    for (const toml::value& element : languages->as_array()) {
        const toml::value* code = member(element, "code");
        if (!code)
            continue;
        RuntimeConfig::LanguageOption option;
        option.code = code->as_string().str;
        // An entry with an empty code is dropped, as is one with no code at all; the label is
        // optional and defaults to the code.
        if (option.code.empty())
            continue;
        option.label = get_string(element, "label", option.code);
        rc.languages.push_back(std::move(option));
    }
}

// Builds one route from a table and throws on the first bad value. `context` names the route in
// the messages, so both spellings of the setting share this code.
RuntimeConfig::WarmCdRoute read_route(const toml::value& value, const std::string& context)
{
    // Called for its check alone: as_table throws when the value is not a table.
    value.as_table();
    const toml::value* arm = member(value, "arm_lba");
    const toml::value* lbas = member(value, "lbas");
    if (!arm || !lbas)
        fail("{} arm_lba and lbas are required", context);
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm_lba = arm->as_integer();
    // Tested as 64 bits, before the cast, so an oversized number is reported as written instead of
    // being cut to 32 bits.
    if (!in_range(arm_lba, 0, kLbaMax))
        fail("{} arm_lba out of range: {}", context, arm_lba);
    route.arm_lba = int32_t(arm_lba);
    // Refusing an empty list here is what lets add_route call front() on each route.
    if (!lbas->is_array() || lbas->as_array().empty() || lbas->as_array().size() > kMaxRouteLbas)
        fail("{} lbas must contain 1..64 entries", context);
    for (const toml::value& element : lbas->as_array()) {
        const int64_t lba = element.as_integer();
        if (!in_range(lba, 0, kLbaMax))
            fail("{} LBA out of range: {}", context, lba);
        route.lbas.push_back(int32_t(lba));
    }
    const int64_t rate = get_int(value, "instant_max_per_frame", kRouteInstantDefault);
    if (!in_range(rate, kInstantMin, kInstantMax))
        fail("{} instant_max_per_frame out of range (1..4096): {}", context, rate);
    route.instant_max_per_frame = int32_t(rate);
    return route;
}

// A route is identified by its arm LBA together with its first LBA. After arm 100 with [200, 201],
// a route with arm 100 and [200, 300] is a duplicate, while arm 100 with [300] is accepted.
void add_route(RuntimeConfig& rc, RuntimeConfig::WarmCdRoute route, const std::string& context)
{
    for (const auto& other : rc.warm_cd_routes)
        if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front())
            fail("{} duplicates route arm {} / first LBA {}", context, route.arm_lba, route.lbas.front());
    rc.warm_cd_routes.push_back(std::move(route));
}

void read_warm_routes(const toml::value& runtime, RuntimeConfig& rc)
{
    const toml::value* single = member(runtime, "warm_cd_route");
    // The single-table form is still read, and first, so a list entry that repeats it is reported
    // as the duplicate. A value of another type under this key is ignored.
    if (single && single->is_table()) {
        platform::log_warning("warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]");
        const std::string context = "[runtime.warm_cd_route]";
        add_route(rc, read_route(*single, context), context);
    }
    const toml::value* routes = member(runtime, "warm_cd_routes");
    if (!routes)
        return;
    if (!routes->is_array() || routes->as_array().empty() || routes->as_array().size() > kMaxWarmRoutes)
        fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    // All entries are checked for their type before the first is read, so this error comes ahead
    // of any complaint about an entry's contents.
    for (const toml::value& element : routes->as_array())
        if (!element.is_table())
            fail("[[runtime.warm_cd_routes]] entries must be tables");
    size_t index = 0;
    for (const toml::value& element : routes->as_array()) {
        // Entries are numbered from zero in the messages: the first route is "entry 0".
        const std::string context = fmt::format("[[runtime.warm_cd_routes]] entry {}", index++);
        add_route(rc, read_route(element, context), context);
    }
}

// A folder name that must stay inside the project: no NUL, not absolute, no ".." component.
void check_project_relative(const std::string& value)
{
    constexpr std::string_view kField = "runtime.overlay_capture_persist_dir";
    if (value.find('\0') != std::string::npos)
        fail("{} must not contain a NUL byte", kField);
    // Catches "C:/cache" and also "C:cache". The cast matters because isalpha is undefined for
    // negative char values.
    const bool drive_letter = value.size() >= 2 && value[1] == ':' && std::isalpha(static_cast<unsigned char>(value[0]));
    if (!value.empty() && (value[0] == '/' || value[0] == '\\' || drive_letter))
        fail("{} must be project-relative", kField);
    size_t begin = 0;
    // Walks the components between separators of either kind. In "a/../b" the second piece is ".."
    // and is refused, while "a..b" is one piece and passes. After the last piece, end equals the
    // size and begin becomes size + 1, which ends the loop; begin equal to the size is still a
    // valid start for substr.
    while (begin <= value.size()) {
        size_t end = value.find_first_of("/\\", begin);
        if (end == std::string::npos)
            end = value.size();
        if (std::string_view(value).substr(begin, end - begin) == "..")
            fail("{} must stay inside the project", kField);
        begin = end + 1;
    }
}

void read_runtime(const toml::value& root, const std::filesystem::path& project_root, RuntimeConfig& rc)
{
    const toml::value* rt = table_member(root, "runtime");
    if (!rt)
        return;
    // Keys read through member() are touched when present and set their has_ flag after the
    // checks; as_integer throws when the value has another type.
    if (const toml::value* v = member(*rt, "debug_port")) {
        const int64_t port = v->as_integer();
        if (!in_range(port, 0, kPortMax))
            fail("[runtime] debug_port out of range (0..65535): {}", port);
        rc.has_debug_port = true;
        rc.debug_port = uint16_t(port);
    }
    // Runs after read_localization, so this key has the last word on the language, and without it
    // the [localization] choice stands.
    rc.language = get_string(*rt, "language", rc.language);
    if (const toml::value* v = member(*rt, "window_title")) {
        rc.has_window_title = true;
        rc.window_title = v->as_string().str;
    }
    if (const toml::value* v = member(*rt, "controller")) {
        // Lowered before the comparison, so "DualShock" is accepted; the stored value and the
        // error text are in lower case.
        std::string controller = lowercase(v->as_string().str);
        if (controller != "digital" && controller != "dualshock")
            fail("[runtime] controller must be 'digital' or 'dualshock', got '{}'", controller);
        rc.has_controller = true;
        rc.controller = std::move(controller);
    }
    if (const toml::value* v = member(*rt, "memcard_dir")) {
        rc.has_memcard_dir = true;
        // A relative folder is resolved against the project root, not the working directory of the
        // process.
        rc.memcard_dir = resolve_path(project_root, v->as_string().str);
    }
    if (const toml::value* v = member(*rt, "disc_speed")) {
        rc.has_disc_speed = true;
        // Stored as written: the word is not checked here, unlike controller above.
        rc.disc_speed = v->as_string().str;
    }
    if (const toml::value* v = member(*rt, "instant_max_per_frame")) {
        const int64_t n = v->as_integer();
        if (!in_range(n, kInstantMin, kInstantMax))
            fail("[runtime] instant_max_per_frame out of range (1..4096): {}", n);
        rc.has_instant_max_per_frame = true;
        rc.instant_max_per_frame = int32_t(n);
    }
    read_warm_routes(*rt, rc);
    rc.fast_boot = get_bool(*rt, "fast_boot", rc.fast_boot);
    rc.openbios = get_bool(*rt, "openbios", rc.openbios);
    rc.bios_hle = get_bool(*rt, "bios_hle", rc.bios_hle);
    rc.bios_hle_keep_intro = get_bool(*rt, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    rc.hle_scheduler = get_bool(*rt, "hle_scheduler", rc.hle_scheduler);
    rc.overlay_cache = get_bool(*rt, "overlay_cache", rc.overlay_cache);
    rc.overlay_capture_history = get_bool(*rt, "overlay_capture_history", rc.overlay_capture_history);
    if (const toml::value* v = member(*rt, "overlay_capture_persist_dir")) {
        // Kept as the relative text, without the project root in front, unlike memcard_dir. The
        // check may follow the assignment because a failure throws and the whole object is
        // discarded.
        rc.overlay_capture_persist_dir = v->as_string().str;
        check_project_relative(rc.overlay_capture_persist_dir);
    }
    if (const toml::value* v = member(*rt, "turbo_loads")) {
        rc.turbo_loads = v->as_boolean();
        rc.has_turbo_loads = true;
    }
    if (const toml::value* v = member(*rt, "offer_turbo_loads")) {
        rc.offer_turbo_loads = v->as_boolean();
        rc.has_offer_turbo_loads = true;
    }
    rc.turbo_audio_sink = get_bool(*rt, "turbo_audio_sink", rc.turbo_audio_sink);
    rc.idle_skip = get_bool(*rt, "idle_skip", rc.idle_skip);
    rc.overlay_autocompile_cmd = get_string(*rt, "overlay_autocompile_cmd", "");
    // The flag follows from the text, so an empty command in the file counts the same as no
    // command.
    rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
    rc.overlay_autocompile_cmd_tcc = get_string(*rt, "overlay_autocompile_cmd_tcc", "");
    rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
    rc.overlay_backend = get_string(*rt, "overlay_backend", "");
    if (const toml::value* v = member(*rt, "overlay_region_floor")) {
        // Two spellings are accepted: a string is read as hexadecimal, and a TOML integer, which
        // may itself be written with 0x, is taken by its value.
        rc.overlay_region_floor =
            v->is_string() ? hex_value(*v, "runtime.overlay_region_floor") : uint32_t(v->as_integer());
        rc.has_overlay_region_floor = true;
    }
    rc.overlay_native_block = get_hex_list(*rt, "overlay_native_block", "runtime.overlay_native_block");
}

void read_tamsel_timing(const toml::value& root, RuntimeConfig& rc)
{
    const toml::value* tt = table_member(root, "tamsel_timing");
    if (!tt)
        return;
    // The table's presence alone sets the flag, even when it holds no keys.
    rc.has_tamsel_timing = true;
    // Lowered but not compared with a list of modes here, so an unknown word is passed on.
    rc.tamsel_timing_mode = lowercase(get_string(*tt, "mode", rc.tamsel_timing_mode));
    // Both limits share one loop. The pointer in each pair supplies the default and receives the
    // result.
    for (auto [key, out] : {std::pair{"extra_early", &rc.tamsel_timing_extra_early},
                            std::pair{"extra_late", &rc.tamsel_timing_extra_late}}) {
        const int64_t n = get_int(*tt, key, *out);
        if (!in_range(n, 0, kTamselExtraMax))
            fail("[tamsel_timing] {} out of range (0..60): {}", key, n);
        *out = int32_t(n);
    }
}

void read_video(const toml::value& root, RuntimeConfig& rc)
{
    const toml::value* video = table_member(root, "video");
    if (!video)
        return;
    const toml::value& vt = *video;
    // The default takes the same path as a given value, so it has to lie within the range as well.
    const int64_t ss = get_int(vt, "supersampling", rc.supersampling);
    if (!in_range(ss, 1, kSupersamplingMax))
        fail("[video] supersampling out of range (1..4): {}", ss);
    rc.supersampling = int32_t(ss);
    if (const toml::value* v = member(vt, "window_width")) {
        const int64_t w = v->as_integer();
        if (!in_range(w, kWindowWidthMin, kWindowWidthMax))
            fail("[video] window_width out of range (640..7680): {}", w);
        rc.window_width = int32_t(w);
    }
    rc.antialiasing = get_bool(vt, "antialiasing", rc.antialiasing);
    rc.texture_filtering = word_value(vt, "texture_filtering", rc.texture_filtering, kTextureFilterWords,
                                      "[video] texture_filtering must be \"nearest\" or \"bilinear\": {}");
    rc.fmv_filter = word_value(vt, "fmv_filter", rc.fmv_filter, kFmvFilterWords,
                               "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
    rc.renderer = word_value(vt, "renderer", rc.renderer, kRendererWords,
                             "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
    rc.geometry_correction = get_bool(vt, "geometry_correction", rc.geometry_correction);
    rc.perspective_texturing = get_bool(vt, "perspective_texturing", rc.perspective_texturing);
    rc.pgxp_cpu_mode = get_bool(vt, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    // as_floating accepts a TOML float and throws on an integer, so the file has to say 2.0 and
    // not 2.
    if (const toml::value* v = member(vt, "pgxp_tolerance"))
        rc.pgxp_tolerance = v->as_floating();
    rc.offer_vulkan = get_bool(vt, "offer_vulkan", rc.offer_vulkan);
    rc.low_latency_input = get_bool(vt, "low_latency_input", rc.low_latency_input);
    rc.vsync = word_value(vt, "vsync", rc.vsync, kVsyncWords,
                          "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}");
    rc.frame_interpolation = get_bool(vt, "frame_interpolation", rc.frame_interpolation);
    if (const toml::value* v = member(vt, "frame_interpolation_fps")) {
        const int32_t fps = int32_t(v->as_integer());
        // Zero is let through first because it selects the display's rate; any other value below
        // the minimum is refused, negative ones included.
        if (fps != 0 && fps < kInterpolationFpsMin)
            fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = fps;
    }
    rc.offer_frame_interpolation = get_bool(vt, "offer_frame_interpolation", rc.offer_frame_interpolation);
    rc.crt_filter = word_value(vt, "crt_filter", rc.crt_filter, kCrtFilterWords,
                               "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    rc.auto_skip_fmv = get_bool(vt, "auto_skip_fmv", rc.auto_skip_fmv);
    rc.offer_skip_fmv = get_bool(vt, "offer_skip_fmv", rc.offer_skip_fmv);
    rc.fmv_skip_total_table = int32_t(get_int(vt, "fmv_skip_total_table", rc.fmv_skip_total_table));
    rc.fmv_skip_movie_id = int32_t(get_int(vt, "fmv_skip_movie_id", rc.fmv_skip_movie_id));
    rc.fmv_skip_end_total = int32_t(get_int(vt, "fmv_skip_end_total", rc.fmv_skip_end_total));
    rc.fmv_skip_no_xa = get_bool(vt, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if (const toml::value* v = member(vt, "fmv_skip_no_xa_hold")) {
        const int32_t hold = int32_t(v->as_integer());
        if (hold < kFmvHoldMin || hold > kFmvHoldMax)
            fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = hold;
    }
    if (const toml::value* v = member(vt, "aspect_ratio")) {
        const std::string text = v->as_string().str;
        // The two fields are written on success alone, and an absent key leaves the default ratio
        // in place.
        if (!parse_aspect_ratio(text, &rc.aspect_num, &rc.aspect_den))
            fail("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
                 "\"16:9\"): {}",
                 text);
    }
}

void read_audio(const toml::value& root, RuntimeConfig& rc)
{
    const toml::value* audio = table_member(root, "audio");
    if (!audio)
        return;
    const int64_t ms = get_int(*audio, "buffer_ms", rc.buffer_ms);
    if (!in_range(ms, kBufferMsMin, kBufferMsMax))
        fail("[audio] buffer_ms out of range (30..500): {}", ms);
    rc.buffer_ms = int32_t(ms);
    rc.spu_hq = get_bool(*audio, "spu_hq", rc.spu_hq);
}

int32_t mode_of(bool analog) { return analog ? kPadModeAnalog : kPadModeDigital; }

// Six keys can set the two pad modes, and has_pad_settings records that at least one was present.
// The device, lock, deadzone and multitap keys leave that flag alone.
void read_controller(const toml::value& root, RuntimeConfig& rc)
{
    const toml::value* controller = table_member(root, "controller");
    if (!controller)
        return;
    const toml::value& ct = *controller;
    // Later keys override earlier ones: the analog switches first, then the mode words.
    if (const toml::value* v = member(ct, "default_analog")) {
        // Sets both pads as a base: default_analog = true with p2_analog = false leaves pad 1
        // analog and pad 2 digital.
        rc.p1_mode = rc.p2_mode = mode_of(v->as_boolean());
        rc.has_pad_settings = true;
    }
    for (auto [key, out] : {std::pair{"p1_analog", &rc.p1_mode}, std::pair{"p2_analog", &rc.p2_mode}})
        if (const toml::value* v = member(ct, key)) {
            *out = mode_of(v->as_boolean());
            rc.has_pad_settings = true;
        }
    if (const toml::value* v = member(ct, "default_mode")) {
        // Overwrites both pads, including what p1_analog or p2_analog chose above. With p1_analog
        // = false and default_mode = "analog", pad 1 ends up analog unless p1_mode follows. A word
        // that is not recognised also gives analog.
        rc.p1_mode = rc.p2_mode = pad_mode_from_string(v->as_string().str, kPadModeAnalog);
        rc.has_pad_settings = true;
    }
    for (auto [key, out] : {std::pair{"p1_mode", &rc.p1_mode}, std::pair{"p2_mode", &rc.p2_mode}})
        if (const toml::value* v = member(ct, key)) {
            *out = pad_mode_from_string(v->as_string().str, kPadModeAnalog);
            rc.has_pad_settings = true;
        }
    rc.p1_device = get_string(ct, "p1_device", "");
    // An empty device name counts as no choice, because the flag looks at the text and not at the
    // presence of the key.
    rc.has_p1_device = !rc.p1_device.empty();
    rc.p2_device = get_string(ct, "p2_device", "");
    rc.has_p2_device = !rc.p2_device.empty();
    rc.lock_mode = get_bool(ct, "lock_mode", rc.lock_mode);
    rc.lock_device = get_bool(ct, "lock_device", rc.lock_device);
    if (const toml::value* v = member(ct, "deadzone")) {
        const int64_t dz = v->as_integer();
        if (!in_range(dz, 0, kStickAxisMax))
            fail("[controller] deadzone out of range (0..32767): {}", dz);
        rc.has_deadzone = true;
        rc.deadzone = int32_t(dz);
    }
    if (const toml::value* v = member(ct, "multitap_port")) {
        const int64_t port = v->as_integer();
        // Ports are counted from 1 here, so 0 is refused and does not mean "none"; leaving the key
        // out does.
        if (port != 1 && port != 2)
            fail("[controller] multitap_port must be 1 or 2, got {}", port);
        rc.has_multitap_port = true;
        rc.multitap_port = int32_t(port);
    }
    if (const toml::value* v = member(ct, "multitap_analog")) {
        rc.has_multitap_analog = true;
        rc.multitap_analog = v->as_boolean();
    }
    rc.legacy_pad_config = get_bool(ct, "legacy_pad_config", rc.legacy_pad_config);
    if (const toml::value* v = member(ct, "anti_deadzone")) {
        const int64_t adz = v->as_integer();
        if (!in_range(adz, 0, kStickAxisMax))
            fail("[controller] anti_deadzone out of range (0..32767): {}", adz);
        rc.has_anti_deadzone = true;
        rc.anti_deadzone = int32_t(adz);
    }
}

// A base-10 integer in the manner of std::stoi that must consume the whole text.
bool parse_whole_int(std::string_view text, int64_t* out)
{
    size_t i = 0;
    // std::from_chars skips no white space and takes no plus sign, so both are handled by hand
    // before the call.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // Refuses overflow, missing digits and trailing text: "16" passes, "16x" and "16 " do not.
    // *out is not written on these paths.
    if (ec != std::errc() || end != text.data() + text.size() || end == text.data() + i)
        return false;
    *out = negative ? -value : value;
    return true;
}

}  // namespace

// Maps a mode word in any letter case to its constant. "hybrid" throws, and any other unknown word
// returns the caller's fallback without an error.
int32_t pad_mode_from_string(std::string_view text, int32_t fallback)
{
    const std::string word = lowercase(std::string(text));
    if (word == "analog")
        return kPadModeAnalog;
    if (word == "digital")
        return kPadModeDigital;
    if (word == "hybrid")
        fail("[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
             "value. Use \"analog\" or \"digital\" here.");
    return fallback;
}

bool parse_aspect_ratio(std::string_view text, int32_t* out_num, int32_t* out_den)
{
    const size_t colon = text.find(':');
    // Both sides of the colon need at least one character. A second colon is caught later:
    // "16:9:1" leaves "9:1" as the height, which does not parse to its end.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    int64_t w = 0;
    int64_t h = 0;
    if (!parse_whole_int(text.substr(0, colon), &w) || !parse_whole_int(text.substr(colon + 1), &h))
        return false;
    // Bounds both parts before the comparison below, which multiplies crosswise to avoid division.
    // For 16:9, 48 is not below 36 and 288 is not below 144, so it passes; 5:4 fails because 15 is
    // below 16. Exactly 4:3 and 32:9 are allowed.
    if (!in_range(w, 1, kAspectPartMax) || !in_range(h, 1, kAspectPartMax))
        return false;
    // No narrower than 4:3, no wider than 32:9.
    if (w * 3 < h * 4 || h * 32 < w * 9)
        return false;
    *out_num = int32_t(w);
    *out_den = int32_t(h);
    // The ratio is stored as written and not reduced, so "8:6" gives 8 and 6.
    return true;
}

RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root)
{
    RuntimeConfig rc;
    // Must come before read_runtime, whose language key falls back to the value set here. The
    // readers after that fill fields of their own tables.
    read_localization(root, rc);
    read_runtime(root, project_root, rc);
    read_tamsel_timing(root, rc);
    read_video(root, rc);
    read_audio(root, rc);
    read_controller(root, rc);
    return rc;
}

}  // namespace CorvaneV4
