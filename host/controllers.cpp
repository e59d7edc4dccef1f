/*
 * Holds the two host players, opens and closes their gamepads, and tells the emulated console
 * ports what is plugged in. refresh_player_devices brings the open handles in line with each
 * player's mode; the port routes are then derived from the players and the swap flag. A swap
 * changes only the routing, never which player owns which device. During netplay the devices are
 * still kept up to date, but the ports are left as they are. The pad hotkeys read the first
 * player's gamepad.
 */
#include "host/controllers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/controller_policy.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/input_guard.h"
#include "host/pad_word.h"
#include "platform/env_switch.h"
#include "runtime/sio/sio.h"

bool g_controller_ports_swapped = false;

// Closes the pad but keeps the player's GUID, so that the next open can look for the same device.
void release_player_gamepad(PlayerInput& p)
{
    if (p.gamepad != nullptr) {
        // The motors must be stopped while the handle is still open.
        if (p.rumble_small != 0 || p.rumble_large != 0)
            platform::sdl_rumble_gamepad(p.gamepad, 0, 0, 0);
        platform::sdl_close_gamepad(p.gamepad);
        p.gamepad = nullptr;
        p.joystick_id = -1;
    }
    p.rumble_small = p.rumble_large = 0;
    p.rumble_known = p.rumble_rejected_reported = 0;
}

namespace {

// Indexed by host player; the console port can differ once the ports are swapped.
PlayerInput s_players[kHostPlayers];
int s_hotkey_pad_save_state_menu = kDefaultHotkeyPadSaveStateMenu;
int s_hotkey_pad_rewind = kDefaultHotkeyPadRewind;

inline constexpr int kRouteOsdMs = 1800;
inline constexpr int kBackButton = 4;
// Pad hotkey codes: 1..26 a button with Back, 100..111 an axis direction with Back, above 1000 a
// chord of buttons by bit.
inline constexpr int kHotkeyButtonFirst = 1;
inline constexpr int kHotkeyButtonLast = 26;
inline constexpr int kHotkeyAxisFirst = 100;
inline constexpr int kHotkeyAxisLast = 111;
// Two codes share an axis, the odd one being its positive direction: 107 / 2 - 50 gives axis 3,
// positive, and 106 the same axis, negative.
inline constexpr int kHotkeyAxisBase = 50;
inline constexpr int kHotkeyChordBase = 1000;
// About half of an axis's travel, so a slight lean does not trigger a hotkey.
inline constexpr int kHotkeyAxisThreshold = 16000;

platform::EnvSwitch s_dev_input("PSX_DEV_INPUT");

void close_player_gamepad(PlayerInput& p)
{
    release_player_gamepad(p);
    // Also clears the id of a player without an open pad, which the release leaves alone.
    p.joystick_id = -1;
}

// Opens the gamepad that suits player p: the one its GUID names, else the first free one.
void open_player_gamepad(PlayerInput& p, const PlayerInput& other)
{
    int chosen = -1;
    const int count = platform::sdl_joystick_count();
    for (int i = 0; i < count; ++i) {
        if (!platform::sdl_joystick_is_gamepad(i))
            continue;
        // Keeps the players off the same device. The instance id is compared because two pads of
        // one model can share a GUID.
        if (other.gamepad != nullptr && other.joystick_id == platform::sdl_joystick_instance_id(i))
            continue;
        if (p.guid[0] != '\0') {
            char guid[platform::kSdlGamepadGuidChars];
            platform::sdl_joystick_guid_text(i, guid, sizeof guid);
            if (std::strcmp(guid, p.guid) == 0) {
                chosen = i;
                break;
            }
        }
        // The first free pad is remembered while the search for the GUID goes on; a later match
        // replaces it.
        if (chosen < 0)
            chosen = i;
    }
    if (chosen < 0)
        return;
    platform::SdlGamepad* pad = platform::sdl_open_gamepad(chosen);
    // The player stays without a pad, and the next refresh tries again.
    if (pad == nullptr)
        return;
    p.gamepad = pad;
    p.joystick_id = platform::sdl_joystick_instance_id(chosen);
    // The player now names the pad it really got, so a fallback replaces the GUID that was asked
    // for.
    platform::sdl_joystick_guid_text(chosen, p.guid, sizeof p.guid);
    p.rumble_known = 0;
    p.rumble_rejected_reported = 0;
    const char* name = platform::sdl_gamepad_name(pad);
    std::printf("corvane runtime: opened controller for slot: %s\n", name != nullptr ? name : "(unnamed)");
}

// The console port of player index p before routing, from the player and its port's mod policy.
void configure_player_port(int p)
{
    const PlayerInput& pl = s_players[p];
    const ModControllerPolicy& policy = mod_controller_policies()[p];
    // A keyboard has no sticks and therefore acts as a digital pad. A policy, if set, replaces
    // both this mode and the capability derived from it.
    const int before = pl.mode == kPlayerKeyboard ? kPadModeDigital : pl.pad_mode;
    const int effective = policy.callback != nullptr ? policy.initial_mode : before;
    const bool capable = policy.callback != nullptr ? policy.config_capable : before != kPadModeDigital;
    sio_set_pad_connected(p, pl.mode != kPlayerNone ? 1 : 0);
    sio_set_pad_analog(p, effective == kPadModeAnalog ? 1 : 0, kStickRest, kStickRest, kStickRest, kStickRest);
    sio_set_pad_config_capable(p, capable ? 1 : 0);
}

bool hotkey_button(platform::SdlGamepad* pad, int button) { return platform::sdl_gamepad_button(pad, button); }

}  // namespace

std::span<PlayerInput, kHostPlayers> host_players() { return s_players; }

int hotkey_pad_save_state_menu() { return s_hotkey_pad_save_state_menu; }

int hotkey_pad_rewind() { return s_hotkey_pad_rewind; }

void set_hotkey_pad_save_state_menu(int code) { s_hotkey_pad_save_state_menu = code; }

void set_hotkey_pad_rewind(int code) { s_hotkey_pad_rewind = code; }

int controller_port_route_host_for_sio(int sio_port, bool swapped)
{
    // Only ports 0 and 1 trade places; other numbers pass through unchanged.
    if (!swapped || (sio_port != 0 && sio_port != 1))
        return sio_port;
    return 1 - sio_port;
}

// The swap is its own inverse, so one mapping serves both directions.
int controller_port_route_sio_for_host(int host, bool swapped) { return controller_port_route_host_for_sio(host, swapped); }

int effective_player_mode_for_sio(const PlayerInput& player, int /*port*/)
{
    return player.mode == kPlayerKeyboard ? kPadModeDigital : player.pad_mode;
}

bool dev_any_input_enabled()
{
    // Evaluated once, on first use. Blanks at both ends are cut and case is ignored, so " Yes "
    // turns the switch on, while blanks inside the word are kept and make it fail.
    static const bool on = [] {
        std::string v;
        for (char c : s_dev_input.text())
            if (!std::isspace(static_cast<unsigned char>(c)) || !v.empty())
                v += char(std::tolower(static_cast<unsigned char>(c)));
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
            v.pop_back();
        return v == "1" || v == "true" || v == "yes" || v == "on";
    }();
    return on;
}

void refresh_player_devices()
{
    const bool netplay = psx_netplay_active() != 0;
    for (int p = 0; p < kHostPlayers; ++p) {
        PlayerInput& pl = s_players[p];
        // A change of mode away from gamepad gives the device back, which leaves it free for the
        // other player.
        if (pl.mode != kPlayerGamepad)
            close_player_gamepad(pl);
        else if (pl.gamepad == nullptr)
            open_player_gamepad(pl, s_players[1 - p]);
        if (!netplay)
            configure_player_port(p);
    }
    // Follows the loop because the loop addresses ports by player index, before any swap is
    // applied.
    if (!netplay)
        refresh_sio_port_routes();
}

void refresh_sio_port_routes()
{
    for (int port = 0; port < kHostPlayers; ++port) {
        const int host = controller_port_route_host_for_sio(port, g_controller_ports_swapped);
        const PlayerInput& p = s_players[host];
        // Merged developer input belongs to the first player, so the port routed to that player
        // stays connected even when the player has no device.
        const bool dev = dev_any_input_enabled() && host == 0;
        // These starting values are the keyboard's: connected, digital and without a configuration
        // mode.
        int connected = 1, analog = 0, capable = 0;
        if (p.mode != kPlayerKeyboard) {
            connected = p.mode != kPlayerNone || dev ? 1 : 0;
            analog = p.pad_mode == kPadModeAnalog ? 1 : 0;
            capable = p.pad_mode != kPadModeDigital ? 1 : 0;
        }
        sio_set_pad_connected(port, connected);
        sio_set_pad_analog(port, analog, kStickRest, kStickRest, kStickRest, kStickRest);
        sio_set_pad_config_capable(port, capable);
    }
}

void controller_port_route_toggle()
{
    // Leaves before the flag is touched, so the routing cannot change during netplay.
    if (psx_netplay_active()) {
        host_osd_push("Controller swap is unavailable during netplay", kRouteOsdMs);
        return;
    }
    // The flag must flip first, because the refresh reads it.
    g_controller_ports_swapped = !g_controller_ports_swapped;
    refresh_sio_port_routes();
    host_osd_push(g_controller_ports_swapped ? "Controller 1 moved to console port 2"
                                             : "Controller 1 moved to console port 1",
                  kRouteOsdMs);
    host_input_guard_arm();
}

bool hotkey_pad_binding_down(int code)
{
    platform::SdlGamepad* pad = s_players[0].gamepad;
    if (pad == nullptr)
        return false;
    // Codes are one above the button index: code 1 is Back with button 0, and code 5 is Back
    // alone.
    if (code >= kHotkeyButtonFirst && code <= kHotkeyButtonLast)
        return hotkey_button(pad, kBackButton) && hotkey_button(pad, code - 1);
    if (code >= kHotkeyAxisFirst && code <= kHotkeyAxisLast) {
        const int value = platform::sdl_gamepad_axis(pad, code / 2 - kHotkeyAxisBase);
        const bool dir = code % 2 != 0 ? value > kHotkeyAxisThreshold : value < -kHotkeyAxisThreshold;
        return hotkey_button(pad, kBackButton) && dir;
    }
    // The bits above the base name the buttons: 1528 - 1000 = 528 = 16 + 512, so buttons 4 and 9
    // must be down together. Back is needed only if its own bit is set.
    if (code > kHotkeyChordBase) {
        const uint32_t bits = uint32_t(code - kHotkeyChordBase);
        bool any = false;
        for (int b = 0; b < platform::kSdlGamepadButtons; ++b) {
            if ((bits & (1u << b)) == 0)
                continue;
            if (!hotkey_button(pad, b))
                return false;
            any = true;
        }
        // False when no bit names an existing button, so such a code never fires.
        return any;
    }
    return false;
}

void host_handle_gamepad_removed(int32_t joystick_id)
{
    bool ours = false;
    // The id is compared only for open pads, since a closed player's id means nothing.
    for (const PlayerInput& p : s_players)
        ours = ours || (p.gamepad != nullptr && p.joystick_id == joystick_id);
    if (!ours)
        return;
    // Both players let go, because the refresh opens a pad only for a player without one. The
    // remaining devices are then dealt out afresh, the first player choosing first.
    for (PlayerInput& p : s_players)
        release_player_gamepad(p);
    refresh_player_devices();
}
