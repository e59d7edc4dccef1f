/*
 * Turns parsed settings, environment values and command-line options into the host settings, the
 * shell's globals and the working values of one start-up. apply_user_settings runs the per-topic
 * helpers in order and ends with the pad lock, which must see the modes the file chose in order to
 * replace them. The other public functions are later layers that overwrite the same state, so the
 * order in which they are called decides which value wins. A setting that is absent from a layer
 * generally leaves the earlier value alone.
 */
#include "app/settings_apply.h"

#include <algorithm>
#include <cstdio>

#include "app/disc_paths.h"
#include "app/shell_messages.h"
#include "host/host_osd.h"
#include "platform/atomic_file.h"
#include "runtime/sio/sio.h"

namespace fs = std::filesystem;

namespace {

// Bounds for the offline pad count: a game with 4 players still gets 2, and a player count of 0
// gives 1.
constexpr int32_t kMinOfflinePads = 1;
constexpr int32_t kMaxOfflinePads = 2;
constexpr int kMinInterpolationFps = 90;  // rates below this are no interpolation at all
// Broken settings files kept beside the program at most; past that a new one stays where it is.
constexpr int kMaxBrokenCopies = 999;

// Hotkey codes the host produces: none (0), pad buttons 1-26, pad axes 100-111, chords above 1000.
constexpr int32_t kPadButtonLast = 26;
// Codes 27 to 99 and 112 to 1000 lie between the known ranges and are refused.
constexpr int32_t kPadAxisFirst = 100;
constexpr int32_t kPadAxisLast = 111;
constexpr int32_t kPadChordAbove = 1000;

// A setting the file names replaces the working value; one it leaves out keeps what is there.
template <typename T, typename U>
void take(bool has, const T& value, U& out)
{
    // The has flag decides, not the value, so a 0 or false written in the file still replaces the
    // default.
    if (has)
        out = value;
}

void apply_video(const CorvaneV4::UserSettings& s, ShellWorkingValues& w)
{
    HostSettings& hs = host_settings_edit();
    // Records that the file named a renderer, even when the choice is replaced by OpenGL just
    // below.
    w.settings_named_renderer = s.has_renderer;
    if (s.has_renderer) {
        // Vulkan is accepted only when offer_vulkan is already set in the working values, so that
        // flag must be filled in before this runs.
        if (s.renderer == kRendererVulkan && !w.offer_vulkan) {
            g_video_renderer = kRendererOpenGL;
            std::fprintf(stderr, "corvane: settings requested Vulkan, but this game does not offer Vulkan in the "
                                 "launcher; using OpenGL.\n");
        } else {
            g_video_renderer = s.renderer;
        }
    }
    take(s.has_supersampling, s.supersampling, hs.video_scale);
    // A width of zero or less is ignored and leaves the explicit flag as it was.
    if (s.has_window_width && s.window_width > 0) {
        hs.video_win_w = s.window_width;
        g_video_win_w_explicit = true;
    }
    // The host setting is just on or off, while the working value keeps the level: 4 is stored as
    // video_aa 1 and antialiasing_level 4.
    if (s.has_antialiasing) {
        hs.video_aa = s.antialiasing != 0 ? 1 : 0;
        w.antialiasing_level = s.antialiasing;
    }
    take(s.has_texture_filtering, s.texture_filtering, hs.video_texfilter);
    take(s.has_fmv_filter, s.fmv_filter, hs.video_fmv_filter);
    take(s.has_geometry_correction, s.geometry_correction, g_video_geometry_correction);
    take(s.has_perspective_texturing, s.perspective_texturing, g_video_perspective_texturing);
    take(s.has_crt_filter, s.crt_filter, g_video_screen);
    take(s.has_auto_skip_fmv, s.auto_skip_fmv, hs.auto_skip_fmv);
    if (s.has_turbo_loads && s.turbo_loads)
        std::printf("corvane: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
                    "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
    take(s.has_fullscreen, s.fullscreen, hs.fullscreen);
    // Numerator and denominator are taken together, so a ratio never mixes two layers.
    if (s.has_aspect_ratio) {
        hs.video_aspect_num = s.aspect_num;
        hs.video_aspect_den = s.aspect_den;
    }
}

void apply_audio_and_rewind(const CorvaneV4::UserSettings& s)
{
    take(s.has_frequency, s.frequency, g_audio_freq);
    if (s.has_volume)
        host_volume_set(s.volume);
    take(s.has_spu_hq, s.spu_hq, g_audio_spu_hq);
    take(s.has_rewind_depth, s.rewind_depth, g_rewind_depth);
    take(s.has_rewind_interval, s.rewind_interval, g_rewind_interval);
    // Hotkey codes are checked before they reach the host; an unknown one becomes the built-in
    // default, not the value set before.
    if (s.has_rewind_pad)
        set_hotkey_pad_rewind(validated_hotkey_code(s.rewind_pad, kDefaultHotkeyPadRewind));
    if (s.has_save_state_menu_pad)
        set_hotkey_pad_save_state_menu(validated_hotkey_code(s.save_state_menu_pad, kDefaultHotkeyPadSaveStateMenu));
}

void apply_paths(const CorvaneV4::UserSettings& s, LaunchOptions* o, ShellWorkingValues* w)
{
    // A BIOS path already given in the options wins over the file. Once the file's path is taken,
    // bios_given is set too, so later steps treat it like a given one.
    if (s.has_bios_path && !o->bios_given && !s.bios_path.empty()) {
        o->bios_path = s.bios_path.string();
        o->bios_given = true;
    }
    // The file's disc replaces the working one only when the options name no disc, and it is
    // normalized first.
    if (s.has_disc_path && !o->disc_path)
        w->disc_path = normalize_disc_path_for_launch(s.disc_path);
    take(s.has_memcard_dir, s.memcard_dir, w->memcard_dir);
    take(s.has_card1, s.card1, w->card1);
    take(s.has_card2, s.card2, w->card2);
    take(s.has_enable1, s.enable1, w->card1_enabled);
    take(s.has_enable2, s.enable2, w->card2_enabled);
}

void apply_controller(const CorvaneV4::UserSettings& s, ShellWorkingValues* w)
{
    take(s.has_multitap, s.multitap, w->multitap);
    // Multitap analog is kept in two places, the working value and the SIO, which must change
    // together; apply_pad_lock does the same.
    if (s.has_multitap_analog) {
        w->multitap_analog = s.multitap_analog;
        sio_set_multitap_analog(s.multitap_analog ? 1 : 0);
    }
    take(s.has_language, s.language, w->language);
    take(s.has_p1_device, s.p1_device, w->p1_device);
    take(s.has_p2_device, s.p2_device, w->p2_device);
    take(s.has_p1_mode, s.p1_mode, w->p1_mode);
    take(s.has_p2_mode, s.p2_mode, w->p2_mode);
    take(s.has_p1_deadzone, s.p1_deadzone, w->p1_deadzone);
    take(s.has_p2_deadzone, s.p2_deadzone, w->p2_deadzone);
    take(s.has_deadzone, s.deadzone, w->common_deadzone);
}

void apply_presentation(const CorvaneV4::UserSettings& s)
{
    HostSettings& hs = host_settings_edit();
    take(s.has_low_latency_input, s.low_latency_input, hs.low_latency_input);
    take(s.has_vsync, s.vsync, hs.video_vsync);
    take(s.has_frame_interpolation, s.frame_interpolation, hs.frame_interpolation);
    take(s.has_frame_interpolation_fps, s.frame_interpolation_fps, g_frame_interpolation_fps);
}

// game.toml's lock_mode restores its pad modes; two digital pads force digital everywhere.
void apply_pad_lock(ShellWorkingValues* w)
{
    // Cleared before the early return, so a run without a lock never inherits the forced state of
    // an earlier call.
    g_force_digital_pads = 0;
    if (!w->lock_mode)
        return;
    w->p1_mode = w->game_p1_mode;
    w->p2_mode = w->game_p2_mode;
    // The test uses the modes just restored from the game, so what the settings file asked for has
    // no influence here.
    if (w->p1_mode == CorvaneV4::kPadModeDigital && w->p2_mode == CorvaneV4::kPadModeDigital) {
        g_force_digital_pads = 1;
        w->multitap_analog = false;
        sio_set_multitap_analog(0);
    }
}

// Moves a broken file to "<name>.bad", else "<name>.bad.1", "<name>.bad.2", ...: the first name
// nothing holds, so no earlier broken file is ever replaced. False when it stays where it is.
bool move_to_free_bad_name(const fs::path& path, fs::path* bad)
{
    fs::path first = path;
    first += ".bad";
    // Tries up to 1000 names: ".bad" for n = 0, then ".bad.1" to ".bad.999".
    for (int n = 0; n <= kMaxBrokenCopies; ++n) {
        fs::path candidate = first;
        if (n > 0) {
            candidate += ".";
            candidate += std::to_string(n);
        }
        bool taken = false;
        std::string error;
        // The rename itself reports an occupied name through `taken`, which is why no separate
        // existence check comes first.
        if (platform::rename_no_replace(path, candidate, &taken, &error)) {
            *bad = candidate;
            return true;
        }
        // A failure for another reason would not be cured by another name, so the search ends at
        // once.
        if (!taken)
            return false;
    }
    return false;
}

}  // namespace

// Examples: 26, 105 and 1001 pass unchanged; 50, 1000 and -1 give the fallback.
int32_t validated_hotkey_code(int32_t code, int32_t fallback)
{
    const bool known = code == 0 || (code >= 1 && code <= kPadButtonLast) ||
                       (code >= kPadAxisFirst && code <= kPadAxisLast) || code > kPadChordAbove;
    return known ? code : fallback;
}

std::string set_aside_broken_settings(const fs::path& path)
{
    fs::path bad;
    const bool moved = move_to_free_bad_name(path, &bad);
    std::string text = "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
                       "BIOS/disc paths, everything).\n\n";
    // `bad` is filled only when the move succeeded; otherwise the message names the original path.
    text += moved ? "The broken file was preserved as:\n" + bad.string() : "The broken file was left at:\n" + path.string();
    text += "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a fresh "
            "settings.toml will be written).";
    launcher_warning("Settings file ignored", text);
    return text;
}

void apply_user_settings(const CorvaneV4::UserSettings& settings, const fs::path& settings_path, LaunchOptions* o,
                         ShellWorkingValues* w)
{
    // After a parse error an empty settings object stands in for the file, so the remaining steps
    // still run: the pad count is set and the pad lock applied, while the working values keep
    // their earlier layers.
    const CorvaneV4::UserSettings none;
    const CorvaneV4::UserSettings& s = settings.parse_error ? none : settings;
    if (settings.parse_error)
        set_aside_broken_settings(settings_path);
    for (const std::string& note : s.notes)
        std::fprintf(stderr, "corvane: %s: %s\n", settings_path.filename().c_str(), note.c_str());
    // Unlike the values passed through take, this one is assigned every time: a file that leaves
    // it out turns it off.
    w->skip_launcher = s.has_skip_launcher && s.skip_launcher;
    apply_video(s, *w);
    // An empty player name, lobby URL or address service counts as absent, so it cannot erase an
    // earlier value.
    if (s.has_player_name && !s.player_name.empty())
        w->player_name = s.player_name;
    if (s.has_lobby_url && !s.lobby_url.empty())
        w->lobby_url = s.lobby_url;
    if (s.has_address_service && !s.address_service.empty())
        w->address_service = s.address_service;
    take(s.has_fast_boot, s.fast_boot, w->fast_boot);
    take(s.has_bios_hle, s.bios_hle, w->bios_hle);
    apply_audio_and_rewind(s);
    apply_paths(s, o, w);
    apply_controller(s, w);
    host_settings_edit().offline_pad_count = std::clamp(w->players, kMinOfflinePads, kMaxOfflinePads);
    apply_presentation(s);
    // Must follow apply_controller, which would otherwise overwrite the locked modes and the
    // multitap setting.
    apply_pad_lock(w);
}

// Resets these values after the settings layer. Environment overrides applied afterwards can still
// turn frame interpolation back on.
void apply_mod_owned_rules()
{
    HostSettings& hs = host_settings_edit();
    if (hs.auto_skip_fmv != 0) {
        std::printf("corvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        hs.auto_skip_fmv = 0;
    }
    if (hs.turbo_loads_enabled != 0) {
        std::printf("corvane: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        hs.turbo_loads_enabled = 0;
    }
    if (hs.frame_interpolation != 0 || g_frame_interpolation_fps != 0) {
        std::printf("corvane: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
        hs.frame_interpolation = 0;
        g_frame_interpolation_fps = 0;
    }
    // Compares the two numbers, not the ratio: 8:6 is also reported and rewritten as 4:3. The
    // message comes first because it prints the old pair.
    if (hs.video_aspect_num != 4 || hs.video_aspect_den != 3) {
        std::printf("corvane: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
                    hs.video_aspect_num, hs.video_aspect_den);
        hs.video_aspect_num = 4;
        hs.video_aspect_den = 3;
    }
}

// Text that is not a number reads as 0, so a variable set to "abc" switches its feature off. Vsync
// keeps the number itself, while the other switches are reduced to on or off.
void apply_environment_overrides(const ShellEnvironment& env)
{
    HostSettings& hs = host_settings_edit();
    if (env.low_latency_input)
        hs.low_latency_input = env_decimal(*env.low_latency_input) != 0 ? 1 : 0;
    if (env.vsync)
        hs.video_vsync = env_decimal(*env.vsync);
    if (env.smooth_60fps)
        smooth_60_set_enabled(env_decimal(*env.smooth_60fps) != 0);
    if (env.frame_interpolation)
        hs.frame_interpolation = env_decimal(*env.frame_interpolation) != 0 ? 1 : 0;
    if (env.frame_interpolation_fps) {
        const int fps = env_decimal(*env.frame_interpolation_fps);
        // 0 and rates from 90 up are stored; 60 is ignored and leaves the earlier rate in place.
        if (fps == 0 || fps >= kMinInterpolationFps)
            g_frame_interpolation_fps = fps;
    }
}

void apply_command_line_overrides(const LaunchOptions& o, ShellWorkingValues* w)
{
    if (o.renderer_override != kRendererNone)
        g_video_renderer = o.renderer_override;
    if (o.window_title)
        w->window_title = *o.window_title;
    // A folder from the command line also empties both card paths, so cards picked by an earlier
    // layer do not outlive the folder change.
    if (o.memcard_dir) {
        w->memcard_dir = *o.memcard_dir;
        w->card1.clear();
        w->card2.clear();
    }
}
