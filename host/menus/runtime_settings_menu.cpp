/*
 * Runs the in-game settings menu while emulation stands still. A key press opens the menu,
 * creating it on first use; the pause loop then feeds it keyboard events and pad presses and
 * redraws until runtime_settings_menu_open drops to 0. The menu object calls back into the
 * runtime_ui_ functions, which find a setting by its key string, apply the change live and,
 * through a separate callback, write the settings file. If the menu object cannot be created, the
 * same loop serves a small panel for swapping the controller ports. Code that changes the open
 * flag must then sync the overlay.
 */
#include "host/menus/runtime_settings_menu.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string_view>

#include <SDL_gamecontroller.h>

#include "config/user_settings.h"
#include "host/controllers.h"
#include "host/host_exit.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/input_guard.h"
#include "host/menus/host_menus.h"
#include "host/menus/keel_runtime_settings.h"
#include "host/sw_present.h"
#include "host/window_size.h"
#include "netplay/psx_netplay.h"
#include "platform/launcher_pick_file.h"
#include "platform/log.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/diag/debug_server.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/disc_path.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/savestate/savestate.h"
#include "runtime/sio/sio.h"

// Null until the first opening and after a failed creation; while it is null, input goes to the
// controller-route panel instead.
KeelRuntimeUi* g_runtime_settings_ui = nullptr;
// Handed to the callbacks as their user pointer, so that an action can close the menu it was
// started from.
PsxRuntimeUiContext g_runtime_ui_context = {nullptr};

namespace {

inline constexpr uint64_t kMenuCapabilities = 0x1863;
inline constexpr int32_t kMenuMaxWindowScale = 4;
inline constexpr int kScaleStepWidth = 640;
// Half a step, added before the division so that a width rounds to the nearest scale. The two
// limits below are such half-way points: 960 lies between 640 and 1280, 2240 between 1920 and
// 2560.
inline constexpr int kScaleRounding = 320;
inline constexpr int kScaleOneBelow = 960;
inline constexpr int kScaleFourFrom = 2240;
inline constexpr int kFullscreenModes = 3;
inline constexpr int kMaxOfflinePadsForRoute = 2;
inline constexpr int kVolumeMax = 100;
inline constexpr int kOsdCloseMs = 800;
inline constexpr int kOsdNoticeMs = 1800;
inline constexpr int kOsdNotSavedMs = 2200;
inline constexpr int kOsdParseErrorMs = 2600;
inline constexpr int kOsdDiscChangedMs = 2400;
inline constexpr size_t kPickedPathBytes = 4096;
inline constexpr size_t kDiscChangedMessageBytes = 320;
inline constexpr const char* kNoFileDialog = "No file dialog is available";
inline constexpr uint32_t kPauseRedrawMs = 8;
inline constexpr int32_t kKeyBackspace = 0x08;
inline constexpr int32_t kKeyReturn = 0x0D;
inline constexpr int32_t kKeySpace = 0x20;
// SDL gives keys without a character the scancode with bit 30 set, hence the large values.
inline constexpr int32_t kKeyRight = 0x4000004F;
inline constexpr int32_t kKeyLeft = 0x40000050;
inline constexpr int32_t kKeyDown = 0x40000051;
inline constexpr int32_t kKeyUp = 0x40000052;

// These strings must equal the keys that the menu's standard items carry; on a mismatch
// runtime_ui_get_value and runtime_ui_set_value return 0 for the item.
constexpr std::string_view kFullscreenKey = "display.fullscreen";
constexpr std::string_view kWindowScaleKey = "display.window_scale";
constexpr std::string_view kLinearFilterKey = "graphics.linear_filter";
constexpr std::string_view kTextureFilterKey = "graphics.texture_filter";
constexpr std::string_view kVolumeKey = "audio.volume";
constexpr std::string_view kResumeKey = "system.resume";
// Keys of the three items added in ensure_created; the callbacks below recognise them by these
// strings.
constexpr const char* kRuntimeControllerRoute = "psx.controller_route";
constexpr const char* kRuntimeDiscChange = "psx.disc_change";
constexpr const char* kRuntimeDiscReinsert = "psx.disc_reinsert";

const char* const kControllerRouteChoices[] = {"Port 1", "Port 2"};
const char* const kDiscPatterns[] = {"*.cue", "*.chd", "*.bin", "*.iso", "*.img", "*.car"};

// The gamepad edges of the pause loop.
int s_nav_previous = 0;
// These two serve the panel without a menu object; s_nav_previous holds one bit for each row of
// kNav and one more for back.
int s_nav_prev_toggle = 0;
int s_nav_prev_cancel = 0;

// One condition shared by the overlay, the enabled state and the setter, so that the three agree
// on when the route may change.
bool route_change_allowed()
{
    return !psx_netplay_active() && sio_get_multitap() == 0 &&
           host_settings().offline_pad_count <= kMaxOfflinePadsForRoute;
}

// A null item or key becomes an empty view, which equals none of the known keys, so the callbacks
// refuse it without a test of their own.
std::string_view key_of(const KeelRuntimeUiItem* item)
{
    return (item != nullptr && item->key != nullptr) ? std::string_view(item->key) : std::string_view();
}

void ensure_created()
{
    // Static, so the table outlives this call and the pointer to it in cfg stays valid.
    static const KeelRuntimeUiItem extras[] = {
        {kRuntimeControllerRoute, "Input", "Controller 1 route",
         "Move host controller 1 between console ports without restarting.", KEEL_RUNTIME_UI_CHOICE, 0, 1, 1,
         kControllerRouteChoices, 2, nullptr},
        {kRuntimeDiscChange, "Disc", "Change disc...",
         "Mount another disc for this session. Startup settings are unchanged.", KEEL_RUNTIME_UI_ACTION, 0, 0, 0,
         nullptr, 0, nullptr},
        {kRuntimeDiscReinsert, "Disc", "Reinsert current disc",
         "Signal a tray-open/close cycle without changing the mounted image.", KEEL_RUNTIME_UI_ACTION, 0, 0, 0,
         nullptr, 0, nullptr},
    };
    KeelRuntimeUiStandardConfig cfg{};
    cfg.title = "Runtime settings";
    cfg.subtitle = "Paused - live settings and session tools";
    cfg.user_data = &g_runtime_ui_context;
    cfg.get_value = runtime_ui_get_value;
    cfg.set_value = runtime_ui_set_value;
    cfg.run_action = runtime_ui_run_action;
    cfg.is_enabled = runtime_ui_is_enabled;
    cfg.on_changed = runtime_ui_save;
    cfg.visibility_changed = runtime_ui_visibility_changed;
    cfg.system_id = "psx";
    cfg.accept_label = "Enter / Cross";
    cfg.back_label = "Esc / Circle";
    cfg.capabilities = kMenuCapabilities;
    cfg.max_window_scale = kMenuMaxWindowScale;
    cfg.extra_items = extras;
    cfg.extra_item_count = std::size(extras);
    g_runtime_settings_ui = keel_runtime_ui_create_standard(&cfg);
    // Actions close the menu through this pointer, so it has to be filled in before one can run.
    g_runtime_ui_context.ui = g_runtime_settings_ui;
    if (g_runtime_settings_ui != nullptr)
        psx_savestate_menu_set_runtime_ui(g_runtime_settings_ui);
}

// Without a menu object the loop serves the controller-route panel alone.
void close_panel()
{
    runtime_settings_menu_open = 0;
    runtime_settings_menu_sync_overlay();
    host_osd_push("Runtime settings closed", kOsdCloseMs);
}

void send(int event, bool repeat) { keel_runtime_ui_handle_input(g_runtime_settings_ui, event, 1, repeat ? 1 : 0); }

void handle_key_down(const platform::SdlEvent& e)
{
    // The key that opened the menu is ignored until its release clears
    // runtime_settings_menu_open_key. Otherwise the auto-repeat of a held menu key would match the
    // test below and go straight back out.
    if (runtime_settings_menu_open_key != 0 && e.key == runtime_settings_menu_open_key)
        return;
    const bool menu = g_runtime_settings_ui != nullptr;
    if (host_keymap_match(kHostKeyRuntimeMenu, e.key, e.mods) || e.key == platform::kSdlKeyEscape ||
        e.key == kKeyBackspace) {
        if (menu)
            send(KEEL_RUNTIME_UI_EVENT_BACK, e.repeat);
        else
            close_panel();
        return;
    }
    // Tested before the menu check, so the swap key works both in the menu and in the panel.
    if (host_keymap_match(kHostKeySwapControllerPorts, e.key, e.mods)) {
        if (!e.repeat)
            controller_port_route_toggle();
        return;
    }
    if (!menu) {
        // Repeats are dropped because each toggle undoes the one before; a held key would flip the
        // route back and forth.
        if (!e.repeat && (e.key == kKeySpace || e.key == kKeyReturn || e.key == kKeyRight || e.key == kKeyLeft))
            controller_port_route_toggle();
        return;
    }
    struct KeyEvent {
        int32_t key;
        int event;
    };
    static constexpr KeyEvent kKeys[] = {
        {kKeyReturn, KEEL_RUNTIME_UI_EVENT_ACCEPT}, {kKeySpace, KEEL_RUNTIME_UI_EVENT_ACCEPT},
        {kKeyRight, KEEL_RUNTIME_UI_EVENT_RIGHT},   {kKeyLeft, KEEL_RUNTIME_UI_EVENT_LEFT},
        {kKeyDown, KEEL_RUNTIME_UI_EVENT_DOWN},     {kKeyUp, KEEL_RUNTIME_UI_EVENT_UP},
    };
    for (const KeyEvent& k : kKeys)
        if (e.key == k.key) {
            send(k.event, e.repeat);
            return;
        }
}

// Turns the held buttons of the first player's pad into single events. An event is sent when a
// button goes down, so holding a direction moves one step and does not repeat.
void runtime_settings_menu_poll_nav()
{
    platform::SdlGamepad* pad = host_players()[0].gamepad;
    if (pad == nullptr)
        return;
    auto down = [pad](int button) { return platform::sdl_gamepad_button(pad, button); };
    if (g_runtime_settings_ui != nullptr) {
        struct Nav {
            int button;
            int event;
        };
        static constexpr Nav kNav[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, KEEL_RUNTIME_UI_EVENT_UP},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, KEEL_RUNTIME_UI_EVENT_DOWN},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, KEEL_RUNTIME_UI_EVENT_LEFT},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KEEL_RUNTIME_UI_EVENT_RIGHT},
            {SDL_CONTROLLER_BUTTON_A, KEEL_RUNTIME_UI_EVENT_ACCEPT},
        };
        int now = 0;
        for (size_t i = 0; i < std::size(kNav); ++i)
            now |= down(kNav[i].button) ? 1 << i : 0;
        // The bit after the last kNav row, 1 << 5 = 32. B and Back share it, so pressing one while
        // the other is held sends no second event.
        const int back_bit = 1 << std::size(kNav);
        now |= (down(SDL_CONTROLLER_BUTTON_B) || down(SDL_CONTROLLER_BUTTON_BACK)) ? back_bit : 0;
        // Bits set now but not at the last poll. With Up held (1) and A newly pressed, now is 17
        // and the edges are 16, so just ACCEPT is sent.
        const int edges = now & ~s_nav_previous;
        s_nav_previous = now;
        for (size_t i = 0; i < std::size(kNav); ++i)
            if (edges & (1 << i))
                send(kNav[i].event, false);
        if (edges & back_bit)
            send(KEEL_RUNTIME_UI_EVENT_BACK, false);
        return;
    }
    // Without a menu object there is nothing to select: A, Left and Right all swap the ports, and
    // B or Back closes the panel.
    const int toggle = down(SDL_CONTROLLER_BUTTON_A) || down(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || down(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    const int cancel = down(SDL_CONTROLLER_BUTTON_B) || down(SDL_CONTROLLER_BUTTON_BACK);
    if (toggle && !s_nav_prev_toggle)
        controller_port_route_toggle();
    if (cancel && !s_nav_prev_cancel)
        runtime_settings_menu_close();
    s_nav_prev_toggle = toggle;
    s_nav_prev_cancel = cancel;
}

// Mounts a disc the player picks; the startup settings (disc.cfg, settings.toml) stay as they are.
int runtime_ui_change_disc(PsxRuntimeUiContext* context)
{
    char picked[kPickedPathBytes] = {};
    bool no_dialog = false;
    // A false result covers both a cancel and a missing dialog; no_dialog tells them apart.
    if (!launcher_pick_file("Change PlayStation disc", kDiscPatterns, std::size(kDiscPatterns),
                            "PlayStation disc images", picked, sizeof picked, &no_dialog)) {
        // A cancel needs no word; a picker that never appeared would leave the player with nothing.
        if (no_dialog) {
            host_osd_push(kNoFileDialog, kOsdParseErrorMs);
            std::fprintf(stderr, "corvane: %s for Change disc (it needs zenity and a display)\n", kNoFileDialog);
        }
        return 0;
    }
    const CorvaneV4::DiscPathResolution resolved = CorvaneV4::resolve_disc_path(picked);
    // The image is opened for identification before the drive is touched, so a bad pick leaves the
    // mounted disc alone.
    const CorvaneV4::DiscIdentity identity = CorvaneV4::identify_disc(picked, "", 0, false, false, nullptr);
    if (!identity.image_opened || resolved.mount_path.empty()) {
        host_osd_push("Disc change failed: image or cue could not be opened", kOsdParseErrorMs);
        return 0;
    }
    if (!cdrom_replace_disc(resolved.mount_path.string().c_str())) {
        host_osd_push("Disc change failed; current disc is still mounted", kOsdParseErrorMs);
        return 0;
    }
    char message[kDiscChangedMessageBytes];
    // Shows the file name without its folders; snprintf cuts a very long one to the buffer.
    std::snprintf(message, sizeof message, "Disc changed: %s", resolved.mount_path.filename().string().c_str());
    host_osd_push(message, kOsdDiscChangedMs);
    // Closing the menu lets the game run on and notice the new disc.
    keel_runtime_ui_close(context != nullptr ? context->ui : nullptr);
    return 1;
}

}  // namespace

// Rounds a window width to a scale from 1 to 4: 1280 gives 1600 / 640 = 2 and 1600 gives 1920 /
// 640 = 3. The limits at both ends keep odd widths in range, so a very small or very large window
// still maps to a valid choice.
int runtime_window_scale_from_width(int width)
{
    if (width >= kScaleFourFrom)
        return kMenuMaxWindowScale;
    if (width < kScaleOneBelow)
        return 1;
    return (width + kScaleRounding) / kScaleStepWidth;
}

// Scale 2 at 4:3 gives 1280 x 960. The product is taken in 64 bits, and an aspect_num of 0 or less
// counts as 1 to avoid a division by zero.
void runtime_window_size_for_scale(int scale, int aspect_num, int aspect_den, int* width, int* height)
{
    *width = kScaleStepWidth * scale;
    *height = int(int64_t(*width) * aspect_den / (aspect_num > 0 ? aspect_num : 1));
}

// Reads the live state, not the settings file. The return value tells whether out was written: 0
// means an unknown key or a null out.
int runtime_ui_get_value(void* /*user*/, const KeelRuntimeUiItem* item, int* out)
{
    const HostSettings& hs = host_settings();
    const std::string_view key = key_of(item);
    if (key.empty() || out == nullptr)
        return 0;
    if (key == kFullscreenKey)
        *out = hs.fullscreen;
    else if (key == kWindowScaleKey)
        *out = runtime_window_scale_from_width(hs.video_win_w);
    else if (key == kLinearFilterKey)
        *out = hs.video_aa != 0;
    else if (key == kTextureFilterKey)
        *out = hs.video_texfilter != 0;
    else if (key == kVolumeKey)
        *out = host_volume_get();
    else if (key == kRuntimeControllerRoute)
        *out = g_controller_ports_swapped != 0;
    else
        return 0;
    return 1;
}

// Applies a change at once and returns 1, or returns 0 for an unknown key or a refused value.
// Refusals return before anything is changed, so they also skip the notice to the savestate menu
// at the end.
int runtime_ui_set_value(void* /*user*/, const KeelRuntimeUiItem* item, int value)
{
    HostSettings& hs = host_settings_edit();
    const std::string_view key = key_of(item);
    if (key == kFullscreenKey) {
        if (value < 0 || value >= kFullscreenModes)
            return 0;
        hs.fullscreen = value;
        // Both non-zero modes make the window fullscreen; the exact mode is kept in the settings.
        // Without a window the value is just stored.
        if (hs.window != nullptr)
            platform::sdl_set_window_fullscreen(hs.window, value != 0);
    } else if (key == kWindowScaleKey) {
        if (value < 1 || value > kMenuMaxWindowScale)
            return 0;
        int w = 0, h = 0;
        runtime_window_size_for_scale(value, hs.video_aspect_num, hs.video_aspect_den, &w, &h);
        // A step past the screen stops at its usable area, as the window at start-up does; the
        // width kept (and saved) is the one the window really has.
        int usable_w = 0, usable_h = 0;
        // The item may therefore read back lower than the chosen step: if scale 4 is fitted to a
        // width of 1440, runtime_ui_get_value reports 1760 / 640 = 2.
        if (hs.window != nullptr && platform::sdl_window_usable_bounds(hs.window, &usable_w, &usable_h)) {
            const WindowSize fit = choose_window_size(w, usable_w, usable_h, hs.video_aspect_num, hs.video_aspect_den);
            w = fit.width;
            h = fit.height;
        }
        hs.video_win_w = w;
        if (hs.window != nullptr)
            platform::sdl_set_window_size(hs.window, w, h);
    } else if (key == kLinearFilterKey) {
        hs.video_aa = value != 0;
        if (sdl_texture != nullptr)
            platform::sdl_set_texture_linear(sdl_texture, hs.video_aa != 0);
    } else if (key == kTextureFilterKey) {
        hs.video_texfilter = value != 0;
        gr_set_texture_filter(hs.video_texfilter);
    } else if (key == kVolumeKey) {
        // Out-of-range volumes are clamped, not refused: 130 becomes 100.
        host_volume_set(std::clamp(value, 0, kVolumeMax));
    } else if (key == kRuntimeControllerRoute) {
        // Checked here as well as in runtime_ui_is_enabled, so a call made for a disabled item
        // still has no effect.
        if (!route_change_allowed())
            return 0;
        // The call is a toggle, so it is made only when the wanted route differs from the present
        // one; otherwise choosing "Port 2" twice would switch back.
        if ((value != 0) != (g_controller_ports_swapped != 0))
            controller_port_route_toggle();
    } else {
        return 0;
    }
    psx_savestate_menu_note_runtime_changed();
    return 1;
}

// Only the controller route and the two disc items depend on the session; an item with another key
// is enabled, and one without a key is not.
int runtime_ui_is_enabled(void* /*user*/, const KeelRuntimeUiItem* item)
{
    const std::string_view key = key_of(item);
    if (key.empty())
        return 0;
    if (key == kRuntimeControllerRoute)
        return route_change_allowed();
    if (key == kRuntimeDiscChange)
        return !psx_netplay_active();
    if (key == kRuntimeDiscReinsert)
        return !psx_netplay_active() && cdrom_has_disc();
    return 1;
}

// Returns 1 when the action was carried out and 0 when it was refused, cancelled or unknown. Each
// completed action closes the menu, which ends the pause.
int runtime_ui_run_action(void* user, const KeelRuntimeUiItem* item)
{
    auto* context = static_cast<PsxRuntimeUiContext*>(user);
    const std::string_view key = key_of(item);
    if (key == kResumeKey) {
        keel_runtime_ui_close(context != nullptr ? context->ui : nullptr);
        return 1;
    }
    if (key == kRuntimeDiscChange)
        return runtime_ui_change_disc(context);
    if (key == kRuntimeDiscReinsert) {
        // Repeats the condition of runtime_ui_is_enabled, since without a disc there is nothing to
        // reinsert and netplay rules it out.
        if (!cdrom_has_disc() || psx_netplay_active())
            return 0;
        debug_force_cd_reinsert();
        host_osd_push("Current disc reinserted", kOsdNoticeMs);
        keel_runtime_ui_close(context != nullptr ? context->ui : nullptr);
        return 1;
    }
    return 0;
}

// The link between the menu object and the pause loop: the flag written here is what the loop
// tests, so hiding the menu resumes the game.
void runtime_ui_visibility_changed(void* /*user*/, int visible)
{
    runtime_settings_menu_open = visible != 0;
    runtime_settings_menu_sync_overlay();
}

void runtime_ui_save(void* /*user*/)
{
    const HostSettings& hs = host_settings();
    // An empty path means there is no file to save to; the changes then last for the session.
    if (hs.runtime_settings_path.empty())
        return;
    // The file is loaded, changed and written back, so that settings this menu does not handle
    // keep their stored values.
    CorvaneV4::UserSettings settings = CorvaneV4::load_user_settings(hs.runtime_settings_path);
    // Saving now would replace a file that could not be read in full, so it is left for the player
    // to mend.
    if (settings.parse_error) {
        host_osd_push("Settings not saved: settings.toml has a parse error", kOsdParseErrorMs);
        return;
    }
    // Each value goes with a has_ flag that marks it as set. The controller route is not among the
    // values stored here.
    settings.has_fullscreen = true;
    settings.fullscreen = hs.fullscreen;
    settings.has_window_width = true;
    settings.window_width = hs.video_win_w;
    // With antialiasing on, a stored level of 0 becomes kAntialiasingOn and any other level stays;
    // with it off, the level becomes 0.
    settings.has_antialiasing = true;
    // The file keeps the level the launcher chose while antialiasing stays on.
    if (hs.video_aa == 0)
        settings.antialiasing = 0;
    else if (settings.antialiasing == 0)
        settings.antialiasing = CorvaneV4::kAntialiasingOn;
    settings.has_texture_filtering = true;
    settings.texture_filtering = hs.video_texfilter;
    settings.has_volume = true;
    settings.volume = host_volume_get();
    if (!CorvaneV4::save_user_settings(hs.runtime_settings_path, settings))
        host_osd_push("Settings changed live but could not be saved", kOsdNotSavedMs);
}

// Passes the menu pointer, the open flag, the port swap and the permission to change it to the
// savestate menu's overlay. These are handed over as they stand now, so call this again after
// changing one.
void runtime_settings_menu_sync_overlay()
{
    psx_savestate_menu_set_runtime_ui(g_runtime_settings_ui);
    psx_savestate_menu_set_runtime_settings(runtime_settings_menu_open, g_controller_ports_swapped,
                                            route_change_allowed());
}

void runtime_settings_menu_close()
{
    // An open menu object is closed through its own call, and the flag is left to
    // runtime_ui_visibility_changed. Without one, as in the route panel, the flag has to be
    // cleared by hand, or the pause loop would go on.
    if (keel_runtime_ui_is_open(g_runtime_settings_ui)) {
        keel_runtime_ui_close(g_runtime_settings_ui);
    } else {
        runtime_settings_menu_open = 0;
        runtime_settings_menu_sync_overlay();
    }
    host_osd_push("Runtime settings closed", kOsdCloseMs);
}

// The same key opens and closes. Creation waits for the first opening and is tried again on later
// ones for as long as it fails.
void runtime_settings_menu_open_from_key(int32_t key)
{
    if (runtime_settings_menu_open) {
        runtime_settings_menu_close();
        return;
    }
    if (g_runtime_settings_ui == nullptr) {
        ensure_created();
        if (g_runtime_settings_ui == nullptr) {
            // With no menu object there is no visibility callback, so the flag that starts the
            // panel is set directly.
            runtime_settings_menu_open = 1;
            runtime_settings_menu_open_key = key;
            runtime_settings_menu_sync_overlay();
            return;
        }
    }
    // Remembers the key still held down, so that handle_key_down can ignore its repeats.
    runtime_settings_menu_open_key = key;
    keel_runtime_ui_open(g_runtime_settings_ui);
    runtime_settings_menu_sync_overlay();
}

void runtime_settings_menu_handle_event(const platform::SdlEvent& e)
{
    switch (e.kind) {
    case platform::SdlEventKind::Quit:
        // Recorded before the shutdown call, so that a crash trace can name the closed window as
        // the origin of the exit.
        psx_crash_trace_set_exit_origin("sdl_window_close");
        host_shutdown_and_exit(0);
        break;
    case platform::SdlEventKind::KeyUp:
        // From here on the opening key counts as a normal key again, and its next press goes back.
        if (e.key == runtime_settings_menu_open_key)
            runtime_settings_menu_open_key = 0;
        break;
    case platform::SdlEventKind::KeyDown:
        handle_key_down(e);
        break;
    // Pads plugged in or pulled out during the pause are handled here, because this loop is the
    // one reading the events.
    case platform::SdlEventKind::GamepadAdded:
        refresh_player_devices();
        break;
    case platform::SdlEventKind::GamepadRemoved:
        host_handle_gamepad_removed(e.device);
        break;
    default:
        break;
    }
}

// Blocks its caller until the menu closes or a signal asks for the exit. Each round drains the
// event queue, polls the pad, redraws and sleeps.
void runtime_settings_menu_host_pause_loop()
{
    platform::log_progress("runtime settings menu open: emulation paused");
    while (runtime_settings_menu_open) {
        if (host_exit_on_signal("signal in the runtime settings menu"))
            break;
        platform::SdlEvent e;
        // The flag is tested before each poll, because an event can close the menu; the events
        // after it then stay in the queue for whoever reads it next.
        while (runtime_settings_menu_open && platform::sdl_poll_event(&e))
            runtime_settings_menu_handle_event(e);
        // Leaves before the pad poll, so that a button pressed in the same round does not reach a
        // closed menu or panel.
        if (!runtime_settings_menu_open)
            break;
        runtime_settings_menu_poll_nav();
        rewind_pause_present();
        // The sleep of 8 ms holds the loop to at most about 125 rounds a second instead of keeping
        // a processor core busy.
        platform::sdl_delay(kPauseRedrawMs);
    }
    // The input guard counts from the moment the loop ends, not from when the menu opened, so the
    // length of the pause does not use it up.
    host_input_guard_arm_from(platform::sdl_ticks_ms());
}
