// Writes settings.toml from a UserSettings record in the fixed layout: only flagged values.
#include <cstdio>
#include <string>

#include "config/replace_file.h"
#include "config/user_settings.h"
#include "config/user_settings_ports.h"
#include "config/video_words.h"

namespace CorvaneV4 {

namespace {

// A TOML basic string: backslash, double quote and control characters escaped.
std::string toml_basic_string(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the < 0x20
        // test below; as unsigned it is 195 and is copied unchanged.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                // Six characters and the terminating zero need seven bytes, so eight are enough.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(u));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// generic_string gives forward slashes, so on Windows C:\games is saved as "C:/games" and needs no
// doubled backslashes.
std::string path_text(const std::filesystem::path& p) { return toml_basic_string(p.generic_string()); }

// These word functions are total: a number outside the known set still gives a word the reader
// knows. Here 7 or -1 becomes "software".
const char* renderer_word(int32_t v) { return v == 2 ? "vulkan" : v == 1 ? "opengl" : "software"; }
const char* texture_filter_word(int32_t v) { return v != 0 ? "bilinear" : "nearest"; }
// The last word is the catch-all, so 3 gives "bicubic" and so does any other value outside 0 to 2.
const char* fmv_filter_word(int32_t v) { return v == 0 ? "nearest" : v == 1 ? "bilinear" : v == 2 ? "sharp" : "bicubic"; }
const char* crt_filter_word(int32_t v) { return v == 1 ? "crt" : v == 2 ? "composite" : v == 3 ? "trinitron" : "raw"; }
// Any negative value is "adaptive" and any positive one is "on", so the result is a word from
// kVsyncWords.
const char* vsync_word(int32_t v) { return v == 0 ? "immediate" : v < 0 ? "adaptive" : "on"; }

// Collects the file's text in memory. Each put call adds one complete entry or, with a cleared
// flag, nothing, which is how unflagged values stay out of the file.
class Lines {
public:
    void raw(std::string_view text) { out_ += text; }
    // The value is added as it stands, so it must already be valid TOML; strings go through
    // toml_basic_string first. The prefix holds the key and the equals sign, and may begin with a
    // table header.
    void put(bool has, std::string_view prefix, const std::string& value)
    {
        if (has) {
            out_ += prefix;
            out_ += value;
            out_ += '\n';
        }
    }
    void put(bool has, std::string_view prefix, int32_t value) { put(has, prefix, std::to_string(value)); }
    // It has its own name because a bool passed to put would be promoted to int32_t and written as
    // 1 instead of true.
    void put_bool(bool has, std::string_view prefix, bool value) { put(has, prefix, std::string(value ? "true" : "false")); }
    void put_word(bool has, std::string_view prefix, const char* word) { put(has, prefix, toml_basic_string(word)); }
    const std::string& text() const { return out_; }

private:
    std::string out_;
};

// The header is written even when no video value is flagged; an empty table is valid TOML. The
// keys must follow it directly, since a TOML key belongs to the last header above it.
void write_video(Lines& l, const UserSettings& s)
{
    l.raw("[video]\n");
    l.put_word(s.has_renderer, "renderer          = ", renderer_word(s.renderer));
    l.put(s.has_supersampling, "supersampling     = ", s.supersampling);
    l.put(s.has_window_width, "window_width      = ", s.window_width);
    // Brings a stray number back to a known level: 4 stays 4, while 3 is written as 2.
    l.put(s.has_antialiasing, "antialiasing      = ", antialiasing_level(s.antialiasing));
    l.put_word(s.has_texture_filtering, "texture_filtering = ", texture_filter_word(s.texture_filtering));
    l.put_word(s.has_fmv_filter, "fmv_filter        = ", fmv_filter_word(s.fmv_filter));
    l.put_bool(s.has_geometry_correction, "geometry_correction   = ", s.geometry_correction);
    l.put_bool(s.has_perspective_texturing, "perspective_texturing = ", s.perspective_texturing);
    l.put_word(s.has_crt_filter, "crt_filter        = ", crt_filter_word(s.crt_filter));
    l.put_bool(s.has_auto_skip_fmv, "auto_skip_fmv     = ", s.auto_skip_fmv);
    l.put_bool(s.has_fast_boot, "fast_boot         = ", s.fast_boot);
    l.put_bool(s.has_bios_hle, "bios_hle          = ", s.bios_hle);
    l.put(s.has_fullscreen, "fullscreen        = ", s.fullscreen);
    l.put_bool(s.has_low_latency_input, "low_latency_input = ", s.low_latency_input);
    l.put_word(s.has_vsync, "vsync             = ", vsync_word(s.vsync));
    l.put_bool(s.has_frame_interpolation, "frame_interpolation = ", s.frame_interpolation);
    l.put(s.has_frame_interpolation_fps, "frame_interpolation_fps = ", s.frame_interpolation_fps);
    // Quoted because 16:9 is not a TOML number; the string is built even when the flag is cleared,
    // and put then drops it.
    l.put(s.has_aspect_ratio, "aspect_ratio      = ",
          toml_basic_string(std::to_string(s.aspect_num) + ":" + std::to_string(s.aspect_den)));
    l.put_bool(s.has_adaptive_view, "adaptive_view     = ", s.adaptive_view);
    l.put(s.has_rewind_depth, "rewind_depth      = ", s.rewind_depth);
    l.put(s.has_rewind_interval, "rewind_interval   = ", s.rewind_interval);
}

void write_controller(Lines& l, const UserSettings& s)
{
    // A first pass over the flags decides whether the table is needed at all, so that a player who
    // set nothing here gets no empty [controller] header. A new key must join this test, or it is
    // lost when it is the only one set.
    bool any = s.has_deadzone || s.has_multitap || s.has_multitap_analog;
    for (int i = 0; i < kSettingsPorts; ++i) {
        const ConstSettingsPort port = settings_port(s, i);
        any = any || *port.has_device || *port.has_mode || *port.has_deadzone;
    }
    if (!any)
        return;
    l.raw("\n[controller]\n");
    for (int i = 0; i < kSettingsPorts; ++i) {
        const ConstSettingsPort port = settings_port(s, i);
        l.put(*port.has_device, std::string(kDevKeys[i]) + " = ", toml_basic_string(*port.device));
        l.put_word(*port.has_mode, std::string(kModeKeys[i]) + "   = ", pad_mode_to_string(*port.mode));
        l.put(*port.has_deadzone, std::string(kDzKeys[i]) + " = ", *port.deadzone);
    }
    l.put_bool(s.has_multitap, "multitap  = ", s.multitap);
    l.put_bool(s.has_multitap_analog, "multitap_analog = ", s.multitap_analog);
    // With p1_deadzone flagged, its value is written under both keys: 5000 gives p1_deadzone =
    // 5000 and deadzone = 5000, so the two cannot disagree. Otherwise the shared value is written
    // if it is flagged.
    l.put(s.has_deadzone || s.has_p1_deadzone, "deadzone  = ", s.has_p1_deadzone ? s.p1_deadzone : s.deadzone);
}

}  // namespace

// Builds the whole text before touching the disk, then hands it over in one piece. Tables are
// written one after another, each header ahead of its keys. Anything that is not in the record,
// such as a comment the player added by hand, does not survive a save.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& s)
{
    Lines l;
    l.raw("# corvane user settings - written by the launcher. Safe to hand-edit.\n");
    l.raw("# Overrides the bundled game.toml; the command line overrides this file.\n\n");
    write_video(l, s);

    l.raw("\n[audio]\n");
    l.put(s.has_volume, "volume = ", s.volume);
    l.put(s.has_frequency, "frequency = ", s.frequency);
    l.put_bool(s.has_spu_hq, "spu_hq = ", s.spu_hq);

    if (s.has_rewind_pad || s.has_save_state_menu_pad) {
        l.raw("\n[hotkeys]\n");
        l.put(s.has_rewind_pad, "rewind_pad = ", s.rewind_pad);
        l.put(s.has_save_state_menu_pad, "save_state_menu_pad = ", s.save_state_menu_pad);
    }
    // A table with a single key carries its header in the prefix, so header and key appear
    // together or not at all. [bios] and [disc] below do the same.
    l.put_bool(s.has_skip_launcher, "\n[launcher]\nskip_launcher = ", s.skip_launcher);
    // An empty string counts as not chosen. The three results are kept because they decide both
    // the header and the single lines.
    const bool name = s.has_player_name && !s.player_name.empty();
    const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    const bool service = s.has_address_service && !s.address_service.empty();
    if (name || lobby || service) {
        l.raw("\n[netplay]\n");
        l.put(name, "player_name = ", toml_basic_string(s.player_name));
        l.put(lobby, "lobby_url = ", toml_basic_string(s.lobby_url));
        l.put(service, "address_service = ", toml_basic_string(s.address_service));
    }
    l.put(s.has_bios_path, "\n[bios]\npath = ", path_text(s.bios_path));
    l.put(s.has_disc_path, "\n[disc]\npath = ", path_text(s.disc_path));
    // This test must name each flag used inside the block; a key missing from it would be dropped
    // whenever it is the only one set.
    if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
        l.raw("\n[memcard]\n");
        l.put(s.has_memcard_dir, "dir     = ", path_text(s.memcard_dir));
        l.put(s.has_card1, "card1   = ", path_text(s.card1));
        l.put(s.has_card2, "card2   = ", path_text(s.card2));
        l.put_bool(s.has_enable1, "enable1 = ", s.enable1);
        l.put_bool(s.has_enable2, "enable2 = ", s.enable2);
    }
    write_controller(l, s);
    if (s.has_language) {
        l.raw("\n[localization]\n");
        l.put(true, "language = ", toml_basic_string(s.language));
    }
    if (s.has_tamsel_timing_mode || s.has_tamsel_timing_extra_early || s.has_tamsel_timing_extra_late) {
        l.raw("\n[tamsel_timing]\n");
        l.put(s.has_tamsel_timing_mode, "mode = ", toml_basic_string(s.tamsel_timing_mode));
        l.put(s.has_tamsel_timing_extra_early, "extra_early = ", s.tamsel_timing_extra_early);
        l.put(s.has_tamsel_timing_extra_late, "extra_late = ", s.tamsel_timing_extra_late);
    }

    std::error_code ec;
    // A bare file name has no parent, and there is then no directory to create. The error_code
    // form reports a failure without throwing.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows when writing
    // The result is that of the replacement alone; an error left in ec does not reach the caller.
    return replace_text_file(path, l.text());
}

}  // namespace CorvaneV4
