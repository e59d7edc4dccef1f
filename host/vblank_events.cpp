/*
 * Turns one key-down event into a host action. Escape in netplay is checked first, then key
 * repeats, then the hotkey table, where the first match takes the event. The menu branches share
 * their open flags with the pad hotkeys and the pause loops of the frame body, so they only change
 * state here and the body does the pausing. The return value is true only when a netplay session
 * was ended.
 */
#include "host/vblank_events.h"

#include <cstdio>

#include "host/controllers.h"
#include "host/host_diag.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/menus/host_menus.h"
#include "host/menus/runtime_settings_menu.h"
#include "host/session_end.h"
#include "netplay/psx_netplay.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/savestate/savestate.h"

namespace {

inline constexpr int kOsdShortMs = 800;
inline constexpr int kOsdMs = 1500;
inline constexpr int kOsdLongMs = 1800;
inline constexpr int kVolumeStep = 5;

bool is_ctrl_c(const platform::SdlEvent& e)
{
    return e.key == platform::kSdlKeyC && (e.mods & platform::kSdlModCtrl) != 0;
}

void cd_reinsert()
{
    std::printf("[DEBUG] Forzando reinserción de CD...\n");
    debug_force_cd_reinsert();
    host_osd_push("CD reinsert", kOsdMs);
}

// Closes the menu whichever device opened it; open_key is recorded only on opening.
void toggle_savestate_menu(int open_key)
{
    if (savestate_menu_open) {
        savestate_menu_open = 0;
        psx_savestate_menu_set_state(0, savestate_menu_slot);
        host_osd_push("Save states closed", kOsdShortMs);
        return;
    }
    savestate_menu_open_key = open_key;
    savestate_menu_open = 1;
    savestate_menu_ignore_toggle_release = 1;
    psx_savestate_menu_set_state(1, savestate_menu_slot);
}

void toggle_fullscreen()
{
    SDL_Window* window = host_settings().window;
    // Without a window there is nothing to switch, and no message is shown.
    if (window == nullptr)
        return;
    if (platform::sdl_window_is_fullscreen(window)) {
        platform::sdl_set_window_fullscreen(window, false);
        host_osd_push("Windowed", kOsdMs);
    } else {
        platform::sdl_set_window_fullscreen(window, true);
        host_osd_push("Fullscreen", kOsdMs);
    }
}

// Returns true when the key was a volume key. The hotkey chain uses the call itself as a
// condition, so the volume changes while the chain is being tested.
bool volume_keys(const platform::SdlEvent& e)
{
    if (host_keymap_match_event(kHostKeyVolumeUp, e.key, e.scancode, e.mods)) {
        host_volume_adjust(kVolumeStep);
        return true;
    }
    if (host_keymap_match_event(kHostKeyVolumeDown, e.key, e.scancode, e.mods)) {
        host_volume_adjust(-kVolumeStep);
        return true;
    }
    return false;
}

}  // namespace

bool host_handle_key_down(const platform::SdlEvent& e)
{
    // Stands before the repeat test, so a held Escape also ends the session. Outside netplay,
    // Escape goes on to the table like other keys.
    if (e.key == platform::kSdlKeyEscape && psx_netplay_active()) {
        netplay_soft_exit("netplay_escape");
        return true;
    }
    // Only CD reinsert and volume act on repeats. The others are mostly toggles, which a held key
    // would flip back and forth.
    if (e.repeat) {
        if (is_ctrl_c(e))
            cd_reinsert();
        else
            volume_keys(e);
        return false;
    }
    // The order settles shared bindings: a key bound to both rewind and fullscreen only toggles
    // rewind.
    if (host_keymap_match_event(kHostKeyRewind, e.key, e.scancode, e.mods)) {
        psx_rewind_toggle();
    } else if (host_keymap_match_event(kHostKeySaveStateMenu, e.key, e.scancode, e.mods)) {
        // The key is consumed even when another menu blocks it, so it cannot fall through to a
        // later hotkey.
        if (!psx_rewind_is_open() && !runtime_settings_menu_open)
            toggle_savestate_menu(e.key);
    } else if (host_keymap_match(kHostKeyRuntimeMenu, e.key, e.mods)) {
        if (psx_netplay_active())
            host_osd_push("Runtime settings are unavailable during netplay", kOsdLongMs);
        else if (psx_rewind_is_open() || savestate_menu_open)
            ;  // one menu at a time
        else if (runtime_settings_menu_open)
            runtime_settings_menu_close();
        else
            runtime_settings_menu_open_from_key(e.key);
    } else if (host_keymap_match(kHostKeySwapControllerPorts, e.key, e.mods)) {
        controller_port_route_toggle();
    } else if (is_ctrl_c(e)) {
        cd_reinsert();
    } else if (host_keymap_match_event(kHostKeyDisplayPerf, e.key, e.scancode, e.mods)) {
        fps_readout_toggle();
    } else if (volume_keys(e)) {
    } else if (host_keymap_match_event(kHostKeyFullscreen, e.key, e.scancode, e.mods)) {
        toggle_fullscreen();
    }
    return false;
}
