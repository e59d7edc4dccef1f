/*
 * Carries settings between the shell and the launcher window's flat record, in both directions. On
 * the way in, a snapshot is built from the settings file overlaid with the running shell's globals
 * and working values, and the record is then filled from it. On the way back, the record is folded
 * into that snapshot first, because the globals, the launch options, the small .cfg files and the
 * working values are all set from the result. A first run saves the snapshot itself; a rematch
 * folds the record into a fresh read of the file instead.
 */
#include "app/launcher_settings_record.h"

#include <algorithm>

#include "app/bios_resolve.h"
#include "app/disc_paths.h"
#include "app/settings_apply.h"
#include "app/shell_settings.h"
#include "config/controller_rewrite.h"
#include "host/controllers.h"
#include "host/host_osd.h"
#include "host/input_config.h"
#include "launcher/model/launcher_model.h"
#include "runtime/sio/sio.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kAxisFull = 32767;
constexpr int32_t kPercent = 100;
constexpr int32_t kDisplayModeShell = 2;
constexpr int32_t kScaleBelowWide = 4;
constexpr int32_t kWideWindow = 1280;
constexpr int32_t kScaleUnit = 320;
constexpr int32_t kViewWide = 1, kViewUltra = 2;
constexpr int32_t kMaxFmvFilter = 3;
constexpr int32_t kShortcutRewind = 0, kShortcutSaveStates = 1;
constexpr const char* kOwnBiosPath = "bios/openbios.bin";
// The launcher's vsync choices; the shell's value is 1 on, 0 off (immediate), -1 adaptive.
constexpr int32_t kVsyncChoiceOn = 1, kVsyncChoiceOff = 2, kVsyncChoiceAdaptive = 3;
constexpr int32_t kVsyncOff = 0, kVsyncAdaptive = -1, kVsyncOn = 1;

// Zero is off and any negative value counts as adaptive, not just -1; everything else shows as on.
int32_t vsync_choice(int32_t vsync)
{
    return vsync == kVsyncOff ? kVsyncChoiceOff : vsync < 0 ? kVsyncChoiceAdaptive : kVsyncChoiceOn;
}
// The inverse of vsync_choice. A choice outside 1 to 3, such as 0 in an unset record, turns into
// on.
int32_t vsync_from_choice(int32_t choice)
{
    return choice == kVsyncChoiceOff ? kVsyncOff : choice == kVsyncChoiceAdaptive ? kVsyncAdaptive : kVsyncOn;
}

// The antialiasing level the shell stands at: off, the level the player chose, or the first level
// when only "on" is known.
int32_t shell_aa_level(const ShellWorkingValues& w)
{
    // The host setting holds only on or off, so it is asked first: a remembered level must not
    // show while antialiasing is off.
    if (host_settings().video_aa == 0)
        return 0;
    return w.antialiasing_level != 0 ? CorvaneV4::antialiasing_level(w.antialiasing_level)
                                     : CorvaneV4::kAntialiasingOn;
}

// Cross-multiplies instead of dividing, so equal ratios match in unreduced form: 32:18 passes for
// 16:9 because 32 * 9 and 18 * 16 are both 288. The products are 64-bit so large terms cannot
// overflow, and a zero denominator matches nothing.
bool is_ratio(int32_t num, int32_t den, int32_t a, int32_t b) { return den != 0 && int64_t(num) * b == int64_t(den) * a; }

// A device text that names one particular gamepad, not just "a gamepad".
bool names_a_pad(const std::string& text)
{
    return !text.empty() && text != "auto" && text != "gamepad" && text != "controller";
}

// Turns one player's device text into a source, a pad mode and a percentage. A keyboard is shown
// as digital whatever mode was stored. The pad name is written only for one particular gamepad;
// otherwise the record's field keeps what it held, and take_player reads an empty one as no
// particular pad.
void fill_player(KeelLauncherCSettings* r, int p, const std::string& device, int32_t mode, int32_t deadzone)
{
    const int32_t source = launcher_source_from_device(device);
    r->player_source[p] = source;
    r->deadzone_pct[p] = deadzone_to_percent(deadzone);
    r->pad_mode[p] = source == kSourceKeyboard ? kPadModeDigitalValue : mode;
    if (source == kSourceGamepad && names_a_pad(device))
        launcher_copy_text(r->pad_device[p], sizeof r->pad_device[p], device.c_str());
}

// The reverse of fill_player. The device is read as well as written, so the caller must pass in
// the text that held before the launcher ran.
void take_player(const KeelLauncherCSettings& r, int p, std::string* device, int32_t* mode, int32_t* deadzone)
{
    switch (r.player_source[p]) {
    case kSourceKeyboard:
        *device = "keyboard";
        *mode = kPadModeDigitalValue;
        break;
    // With no device the pad mode is still taken from the record, so the choice is kept for when a
    // pad is picked again.
    case kSourceNone:
        *device = "none";
        *mode = r.pad_mode[p];
        break;
    default:
        // A named pad wins. Without a name, a text that already means a gamepad is kept as it is,
        // so its exact wording is not lost; a text for any other source is replaced by the general
        // "gamepad".
        if (r.pad_device[p][0] != '\0')
            *device = r.pad_device[p];
        else if (launcher_source_from_device(*device) != kSourceGamepad)
            *device = "gamepad";
        *mode = r.pad_mode[p];
        break;
    }
    *deadzone = deadzone_from_percent(r.deadzone_pct[p]);
}

// The index counts in w.languages, the same list take_record uses to turn it back into a code. An
// unknown code or an empty list gives 0; with an empty list take_record's range check then leaves
// the language alone.
int32_t language_index(const ShellWorkingValues& w)
{
    for (size_t i = 0; i < w.languages.size(); ++i)
        if (w.languages[i].code == w.language)
            return int32_t(i);
    return 0;
}

// Where a chosen BIOS file lies: the existing file in canonical form, else the text as typed.
fs::path chosen_bios(const std::string& text, const fs::path& exe_dir)
{
    const fs::path resolved = resolve_bios_path(text, exe_dir);
    std::error_code ec;
    // A path that resolves to nothing, or to a file that is not there, is kept as typed, so the
    // player's entry is not rewritten into something else. The error_code forms keep file system
    // failures from throwing here.
    if (resolved.empty() || !fs::exists(resolved, ec))
        return text;
    const fs::path canonical = fs::weakly_canonical(resolved, ec);
    // Making the path canonical can fail even for a file that exists; the absolute form is then
    // used.
    return ec ? fs::absolute(resolved, ec) : canonical;
}

// The shell's globals from the settings taken back. A rematch leaves skip-movies and turbo loads
// as the first run left them.
void apply_snapshot_globals(const CorvaneV4::UserSettings& s, bool rematch)
{
    HostSettings& hs = host_settings_edit();
    g_video_renderer = s.renderer;
    hs.video_scale = s.supersampling;
    // The host keeps only the on or off state. The level itself goes to antialiasing_level in the
    // working values, and shell_aa_level joins the two again for the next snapshot.
    hs.video_aa = s.antialiasing != 0 ? 1 : 0;
    hs.video_vsync = s.vsync;
    hs.video_texfilter = s.texture_filtering;
    hs.video_fmv_filter = s.fmv_filter;
    g_video_geometry_correction = s.geometry_correction ? 1 : 0;
    g_video_perspective_texturing = s.perspective_texturing ? 1 : 0;
    g_video_screen = s.crt_filter;
    // A first run turns both off whatever the snapshot says; take_record does not read the
    // record's skip_fmv and turbo_loads either.
    if (!rematch) {
        hs.auto_skip_fmv = 0;
        hs.turbo_loads_enabled = 0;
    }
    hs.fullscreen = s.fullscreen;
    hs.frame_interpolation = s.frame_interpolation ? 1 : 0;
    g_frame_interpolation_fps = s.frame_interpolation_fps;
    hs.video_aspect_num = s.aspect_num;
    hs.video_aspect_den = s.aspect_den;
    g_audio_freq = s.frequency;
    g_audio_spu_hq = s.spu_hq ? 1 : 0;
    // A depth or interval of zero or less stands for the default; the same rule is applied when
    // the record is filled and when it is read back.
    g_rewind_depth = s.rewind_depth > 0 ? s.rewind_depth : kDefaultRewindDepth;
    g_rewind_interval = s.rewind_interval > 0 ? s.rewind_interval : kDefaultRewindInterval;
    set_hotkey_pad_rewind(s.has_rewind_pad ? s.rewind_pad : kDefaultHotkeyPadRewind);
    set_hotkey_pad_save_state_menu(s.has_save_state_menu_pad ? s.save_state_menu_pad : kDefaultHotkeyPadSaveStateMenu);
    hs.video_win_w = s.window_width;
}

}  // namespace

// Adding half of the full range rounds to the nearest percent: 8000 gives (800000 + 16383) /
// 32767, which is 24.
int32_t deadzone_to_percent(int32_t deadzone) { return (deadzone * kPercent + kAxisFull / 2) / kAxisFull; }
// Truncates, so a raw value can shift on the way through the launcher while the percentage holds:
// 8000 shows as 24, comes back as 7864, and 7864 shows as 24 again.
int32_t deadzone_from_percent(int32_t percent) { return percent * kAxisFull / kPercent; }

// Starts from the file so that entries the shell has no value for, such as the BIOS path, survive,
// then lays the live values over it. The live values win because they are what the shell is
// running with now.
CorvaneV4::UserSettings launcher_settings_snapshot(const fs::path& settings_file, const ShellWorkingValues& w)
{
    const HostSettings& hs = host_settings();
    CorvaneV4::UserSettings s = CorvaneV4::load_user_settings(settings_file);
    // Drops whatever a failed parse left behind, so that the overlay starts from plain defaults
    // and not from a half-read file.
    if (s.parse_error)
        s = CorvaneV4::UserSettings{};
    // Sets the value together with its presence flag, so an entry missing from the file still
    // counts as given in the snapshot.
    auto set = [](bool& has, auto& field, auto value) {
        has = true;
        field = value;
    };
    set(s.has_renderer, s.renderer, g_video_renderer);
    set(s.has_supersampling, s.supersampling, hs.video_scale);
    set(s.has_window_width, s.window_width, hs.video_win_w);
    set(s.has_antialiasing, s.antialiasing, shell_aa_level(w));
    set(s.has_texture_filtering, s.texture_filtering, hs.video_texfilter);
    set(s.has_fmv_filter, s.fmv_filter, hs.video_fmv_filter);
    set(s.has_geometry_correction, s.geometry_correction, g_video_geometry_correction != 0);
    set(s.has_perspective_texturing, s.perspective_texturing, g_video_perspective_texturing != 0);
    set(s.has_crt_filter, s.crt_filter, g_video_screen);
    set(s.has_auto_skip_fmv, s.auto_skip_fmv, hs.auto_skip_fmv != 0);
    set(s.has_turbo_loads, s.turbo_loads, hs.turbo_loads_enabled != 0);
    set(s.has_fast_boot, s.fast_boot, w.fast_boot);
    set(s.has_bios_hle, s.bios_hle, w.bios_hle);
    set(s.has_fullscreen, s.fullscreen, hs.fullscreen);
    set(s.has_vsync, s.vsync, hs.video_vsync);
    set(s.has_frame_interpolation, s.frame_interpolation, hs.frame_interpolation != 0);
    set(s.has_frame_interpolation_fps, s.frame_interpolation_fps, g_frame_interpolation_fps);
    // One flag covers both halves of the ratio, so the helper for single fields does not fit.
    s.has_aspect_ratio = true;
    s.aspect_num = hs.video_aspect_num;
    s.aspect_den = hs.video_aspect_den;
    set(s.has_frequency, s.frequency, g_audio_freq);
    set(s.has_spu_hq, s.spu_hq, g_audio_spu_hq != 0);
    set(s.has_rewind_depth, s.rewind_depth, g_rewind_depth);
    set(s.has_rewind_interval, s.rewind_interval, g_rewind_interval);
    set(s.has_rewind_pad, s.rewind_pad, hotkey_pad_rewind());
    set(s.has_save_state_menu_pad, s.save_state_menu_pad, hotkey_pad_save_state_menu());
    set(s.has_skip_launcher, s.skip_launcher, w.skip_launcher);
    // An empty name, lobby address, disc path or card path means the shell has none, so the file's
    // own entry and flag stay. Setting them regardless would blank a stored entry.
    if (!w.player_name.empty())
        set(s.has_player_name, s.player_name, w.player_name);
    if (!w.lobby_url.empty())
        set(s.has_lobby_url, s.lobby_url, w.lobby_url);
    if (!w.disc_path.empty())
        set(s.has_disc_path, s.disc_path, w.disc_path);
    set(s.has_memcard_dir, s.memcard_dir, w.memcard_dir);
    set(s.has_enable1, s.enable1, w.card1_enabled);
    set(s.has_enable2, s.enable2, w.card2_enabled);
    set(s.has_multitap, s.multitap, w.multitap);
    set(s.has_multitap_analog, s.multitap_analog, w.multitap_analog);
    if (!w.card1.empty())
        set(s.has_card1, s.card1, w.card1);
    if (!w.card2.empty())
        set(s.has_card2, s.card2, w.card2);
    set(s.has_language, s.language, w.language);
    set(s.has_p1_device, s.p1_device, w.p1_device);
    set(s.has_p2_device, s.p2_device, w.p2_device);
    set(s.has_p1_mode, s.p1_mode, w.p1_mode);
    set(s.has_p2_mode, s.p2_mode, w.p2_mode);
    set(s.has_p1_deadzone, s.p1_deadzone, w.p1_deadzone);
    set(s.has_p2_deadzone, s.p2_deadzone, w.p2_deadzone);
    set(s.has_deadzone, s.deadzone, w.p1_deadzone);
    return s;
}

// Values the record shows in another form are converted here and converted back by take_record, so
// a change to one of the two must be matched in the other.
void fill_launcher_settings(const CorvaneV4::UserSettings& s, const ShellWorkingValues& w, KeelLauncherCSettings* r)
{
    r->display_mode = kDisplayModeShell;
    // Widths under 1280 all show as scale 4, and wider ones divide by 320: 1280 gives 4 and 1920
    // gives 6. The exact width travels separately in window_width, which is the field read back.
    r->window_scale = s.window_width < kWideWindow ? kScaleBelowWide : s.window_width / kScaleUnit;
    r->fullscreen = s.fullscreen;
    r->linear_filter = s.texture_filtering == 1 ? 1 : 0;
    const bool wide = is_ratio(s.aspect_num, s.aspect_den, 16, 9);
    r->widescreen = r->widescreen_shell = wide ? 1 : 0;
    r->reserved1 = 1;
    r->audio_rate = s.frequency;
    r->volume = host_volume_get();
    fill_player(r, 0, s.p1_device, s.p1_mode, s.p1_deadzone);
    fill_player(r, 1, s.p2_device, s.p2_mode, s.p2_deadzone);
    r->skip_launcher = s.skip_launcher ? 1 : 0;
    launcher_copy_text(r->netplay_name, sizeof r->netplay_name, s.has_player_name ? s.player_name.c_str() : "");
    // Only 16:9 and 21:9 have a view of their own. Any other ratio shows as view 0, which
    // take_record turns into 4:3.
    r->view_mode = is_ratio(s.aspect_num, s.aspect_den, 21, 9) ? kViewUltra : wide ? kViewWide : 0;
    r->window_width = s.window_width;
    // OpenGL can always be shown, Vulkan only when this run offers it. For anything else the
    // record shows software if the settings named a renderer, and OpenGL if they did not.
    const bool offered = s.renderer == kRendererOpenGL || (s.renderer == kRendererVulkan && w.offer_vulkan);
    r->renderer = offered ? s.renderer : w.settings_named_renderer ? kRendererSoftware : kRendererOpenGL;
    r->supersampling = s.supersampling;
    r->antialiasing = CorvaneV4::antialiasing_level(s.antialiasing);
    r->vsync = vsync_choice(s.vsync);
    r->texture_filter = s.texture_filtering;
    // The record counts filters from 1, so 0 to 3 become 1 to 4, and a value above 3 falls back to
    // filter 0, shown as 1.
    r->fmv_filter = (s.fmv_filter > kMaxFmvFilter ? 0 : s.fmv_filter) + 1;
    r->screen_kind = s.crt_filter;
    r->frame_interp = s.frame_interpolation ? 1 : 0;
    r->frame_interp_fps = s.frame_interpolation_fps;
    r->spu_hq = s.spu_hq ? 1 : 0;
    r->geometry_correction = s.geometry_correction ? 1 : 0;
    r->perspective_texturing = s.perspective_texturing ? 1 : 0;
    r->rewind_depth = s.rewind_depth > 0 ? s.rewind_depth : kDefaultRewindDepth;
    r->rewind_interval = s.rewind_interval > 0 ? s.rewind_interval : kDefaultRewindInterval;
    r->shortcut_pads[kShortcutRewind] = validated_hotkey_code(s.rewind_pad, kDefaultHotkeyPadRewind);
    r->shortcut_pads[kShortcutSaveStates] = validated_hotkey_code(s.save_state_menu_pad, kDefaultHotkeyPadSaveStateMenu);
    r->skip_fmv = s.auto_skip_fmv ? 1 : 0;
    r->turbo_loads = s.turbo_loads ? 1 : 0;
    r->language = language_index(w);
    launcher_copy_text(r->bios_path, sizeof r->bios_path, s.has_bios_path ? s.bios_path.c_str() : "");
    // Without a chosen card the default file in the memory card folder is shown. That path then
    // comes back from the record like a chosen one, so take_record stores it as an explicit card.
    const fs::path card1 = s.has_card1 && !s.card1.empty() ? s.card1 : s.memcard_dir / "card1.mcd";
    const fs::path card2 = s.has_card2 && !s.card2.empty() ? s.card2 : s.memcard_dir / "card2.mcd";
    launcher_copy_text(r->memcard_path[0], kLauncherPathBytes, card1.c_str());
    launcher_copy_text(r->memcard_path[1], kLauncherPathBytes, card2.c_str());
    r->memcard_enabled[0] = s.enable1 ? 1 : 0;
    r->memcard_enabled[1] = s.enable2 ? 1 : 0;
    r->multitap = s.multitap ? 1 : 0;
    r->multitap_analog = s.multitap_analog ? 1 : 0;
}

namespace {

// The record's choices into a settings record, each marked present: the snapshot of a first run,
// or the settings file read again after a rematch.
void take_record(const KeelLauncherCSettings& r, const char* out_path, bool bios_taken, const ShellStartup& startup,
                 CorvaneV4::UserSettings* settings)
{
    // The target already holds values, and some fields depend on them: the devices are adjusted
    // from their present text, and the disc, cards and language stay as they are when the record
    // gives no usable choice.
    CorvaneV4::UserSettings& s = *settings;
    s.has_player_name = true;
    s.player_name = r.netplay_name;
    // A null or empty output path means no disc was picked, so the disc already in the settings
    // stands.
    if (out_path && out_path[0] != '\0') {
        s.has_disc_path = true;
        s.disc_path = out_path;
    }
    s.has_fullscreen = s.has_skip_launcher = s.has_aspect_ratio = s.has_texture_filtering = s.has_fmv_filter = true;
    s.fullscreen = r.fullscreen;
    s.skip_launcher = r.skip_launcher != 0;
    s.aspect_num = r.view_mode == kViewWide ? 16 : r.view_mode == kViewUltra ? 21 : 4;
    s.aspect_den = r.view_mode == kViewWide || r.view_mode == kViewUltra ? 9 : 3;
    s.texture_filtering = r.texture_filter;
    // Undoes the shift by one: 1 to 4 become 0 to 3, and anything outside that, including 0,
    // becomes filter 0.
    s.fmv_filter = r.fmv_filter >= 1 && r.fmv_filter <= kMaxFmvFilter + 1 ? r.fmv_filter - 1 : 0;
    s.has_p1_device = s.has_p1_mode = s.has_p1_deadzone = true;
    s.has_p2_device = s.has_p2_mode = s.has_p2_deadzone = s.has_deadzone = true;
    take_player(r, 0, &s.p1_device, &s.p1_mode, &s.p1_deadzone);
    take_player(r, 1, &s.p2_device, &s.p2_mode, &s.p2_deadzone);
    // The shared deadzone follows player 1, as it does in the snapshot.
    s.deadzone = s.p1_deadzone;
    s.has_antialiasing = s.has_geometry_correction = s.has_perspective_texturing = s.has_window_width = true;
    // Zero bypasses the level mapping so that off stays off.
    s.antialiasing = r.antialiasing != 0 ? CorvaneV4::antialiasing_level(r.antialiasing) : 0;
    s.geometry_correction = r.geometry_correction != 0;
    s.perspective_texturing = r.perspective_texturing != 0;
    s.window_width = r.window_width;
    s.has_renderer = s.has_supersampling = s.has_crt_filter = s.has_vsync = true;
    s.renderer = r.renderer;
    s.supersampling = r.supersampling;
    s.crt_filter = r.screen_kind;
    s.vsync = vsync_from_choice(r.vsync);
    s.has_frame_interpolation = s.has_frame_interpolation_fps = s.has_frequency = s.has_volume = s.has_spu_hq = true;
    s.frame_interpolation = r.frame_interp != 0;
    s.frame_interpolation_fps = r.frame_interp_fps;
    s.frequency = r.audio_rate;
    s.volume = r.volume;
    s.spu_hq = r.spu_hq != 0;
    s.has_rewind_depth = s.has_rewind_interval = s.has_rewind_pad = s.has_save_state_menu_pad = true;
    s.rewind_depth = r.rewind_depth > 0 ? r.rewind_depth : kDefaultRewindDepth;
    s.rewind_interval = r.rewind_interval > 0 ? r.rewind_interval : kDefaultRewindInterval;
    s.rewind_pad = validated_hotkey_code(r.shortcut_pads[kShortcutRewind], kDefaultHotkeyPadRewind);
    s.save_state_menu_pad = validated_hotkey_code(r.shortcut_pads[kShortcutSaveStates], kDefaultHotkeyPadSaveStateMenu);

    // When the BIOS entry is not taken back, the path is cleared along with its flag, so an older
    // path from the settings cannot slip through to the launch.
    s.has_bios_path = bios_taken && r.bios_path[0] != '\0';
    s.bios_path = s.has_bios_path ? chosen_bios(r.bios_path, startup.folders.exe_dir) : fs::path();

    s.has_enable1 = s.has_enable2 = s.has_multitap = s.has_multitap_analog = true;
    s.enable1 = r.memcard_enabled[0] != 0;
    s.enable2 = r.memcard_enabled[1] != 0;
    s.multitap = r.multitap != 0;
    // Forced digital pads override the player's choice here, so every later user of this value
    // sees analog multitap off.
    s.multitap_analog = r.multitap_analog != 0 && !g_force_digital_pads;
    if (r.memcard_path[0][0] != '\0') {
        s.has_card1 = true;
        s.card1 = r.memcard_path[0];
    }
    if (r.memcard_path[1][0] != '\0') {
        s.has_card2 = true;
        s.card2 = r.memcard_path[1];
    }
    const std::vector<CorvaneV4::RuntimeConfig::LanguageOption>& languages = startup.values.languages;
    // The sign is tested before the cast, since a negative index would become a huge size_t. An
    // index out of range leaves the language unchanged.
    if (r.language >= 0 && size_t(r.language) < languages.size()) {
        s.has_language = true;
        s.language = languages[size_t(r.language)].code;
    }
}

// The BIOS of a rematch: bios.cfg keeps the record's path as typed (empty when it names none), and
// the run uses that path, or the program's own image beside it.
void take_rematch_bios(const KeelLauncherCSettings& r, const CorvaneV4::UserSettings& s, ShellStartup* startup)
{
    LaunchOptions& o = startup->options;
    // Written before the choice below, so bios.cfg records what the player entered even when the
    // run uses the program's own image.
    write_cached_path(startup->folders, "bios.cfg", fs::path(r.bios_path));
    if (s.has_bios_path) {
        o.bios_path = s.bios_path.string();
    } else {
        const fs::path own = resolve_bios_path(kOwnBiosPath, startup->folders.exe_dir);
        // If the own image cannot be resolved, the relative path is handed on so that the option
        // is never empty.
        o.bios_path = own.empty() ? kOwnBiosPath : own.string();
    }
}

}  // namespace

// The snapshot must be the one the record was filled from, since take_record builds on its values.
// It is changed in place, and so are the startup's options and working values.
void apply_launcher_settings(const KeelLauncherCSettings& r, const char* out_path, bool bios_choice_open,
                             CorvaneV4::UserSettings* snapshot, ShellStartup* startup, bool rematch)
{
    CorvaneV4::UserSettings& s = *snapshot;
    ShellWorkingValues& w = startup->values;
    // A rematch takes the BIOS entry back whatever the BIOS choice says: it showed bios.cfg's.
    const bool bios_taken = bios_choice_open || rematch;
    // This has to come first: everything below except the volume reads the merged snapshot, not
    // the record.
    take_record(r, out_path, bios_taken, *startup, &s);
    // The snapshot marked both as present from the live shell values. Clearing the flags here
    // marks them as not given in what is saved from it.
    s.has_auto_skip_fmv = false;
    s.has_turbo_loads = false;
    host_volume_set(r.volume);
    sio_set_multitap_analog(s.multitap_analog ? 1 : 0);
    // With digital pads forced, the merged value is false by rule and not by choice, so it must
    // not be written into the game's own configuration.
    if (!g_active_config_path.empty() && !g_force_digital_pads)
        CorvaneV4::upsert_game_toml_controller_bool(g_active_config_path, "multitap_analog", s.multitap_analog);

    apply_snapshot_globals(s, rematch);
    LaunchOptions& o = startup->options;
    if (rematch) {
        take_rematch_bios(r, s, startup);
    } else if (s.has_bios_path) {
        o.bios_path = s.bios_path.string();
        write_cached_path(startup->folders, "bios.cfg", s.bios_path);
    } else {
        // Nothing was chosen, so the remembered path is emptied too; otherwise an earlier choice
        // would outlive the player's clearing it.
        write_cached_path(startup->folders, "bios.cfg", fs::path());
        o.bios_path = kOwnBiosPath;
    }
    // Set on each path above, so the BIOS counts as given even when it is the program's own image.
    o.bios_given = true;
    // The disc a rematch chose is played; disc.cfg keeps what the first run remembered.
    if (s.has_disc_path && !s.disc_path.empty()) {
        // The normalized path goes into the working values and, on a first run, into disc.cfg. The
        // disc option is cleared so that an earlier one does not compete with this choice.
        w.disc_path = normalize_disc_path_for_launch(s.disc_path);
        o.disc_path.reset();
        if (!rematch)
            write_cached_path(startup->folders, "disc.cfg", w.disc_path);
    }
    // Without a card path the working value stays, while the enabled flags below are taken over in
    // either case.
    if (s.has_card1)
        w.card1 = s.card1;
    if (s.has_card2)
        w.card2 = s.card2;
    w.card1_enabled = s.enable1;
    w.card2_enabled = s.enable2;
    w.multitap = s.multitap;
    w.multitap_analog = s.multitap_analog;
    w.language = s.language;
    w.p1_device = s.p1_device;
    w.p2_device = s.p2_device;
    w.p1_mode = s.p1_mode;
    w.p2_mode = s.p2_mode;
    w.p1_deadzone = s.p1_deadzone;
    w.p2_deadzone = s.p2_deadzone;
    w.common_deadzone = s.deadzone;
    w.skip_launcher = s.skip_launcher;
    w.player_name = s.player_name;
    // Keeps the level that the on or off host setting cannot hold; 0 means off.
    w.antialiasing_level = s.antialiasing;
    const fs::path& file = host_settings().runtime_settings_path;
    if (!rematch) {
        CorvaneV4::save_user_settings(file, s);
        return;
    }
    // A rematch updates the file as it stands now with the record; what the record does not carry
    // (skip-movies, turbo loads, fast boot, the BIOS emulation) stays as the file has it.
    CorvaneV4::UserSettings stored = CorvaneV4::load_user_settings(file);
    // A file that no longer parses cannot be updated field by field, so the merged snapshot
    // replaces it whole. Otherwise the record is applied a second time, now onto the file's own
    // values, which keeps live shell values the record lacks out of the file.
    if (stored.parse_error)
        stored = s;
    else
        take_record(r, out_path, bios_taken, *startup, &stored);
    CorvaneV4::save_user_settings(file, stored);
}
