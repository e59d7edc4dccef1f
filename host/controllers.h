// The host's players and the controller services the frame loop calls. Controller mapping and
// sampling are not built yet: a player has no open gamepad unless the shell gives one, sampling
// releases both pads, the netplay capture has no device, and no pad hotkey is bound.
#pragma once

#include <cstdint>

#include "netplay/psx_netplay.h"
#include "platform/sdl_shim.h"

// One host player: the source mode (0 none, 1 keyboard, 2 gamepad), the open gamepad and its
// joystick instance id (-1 none), and the rumble state the frame loop keeps.
struct PlayerInput {
    int mode;
    platform::SdlGamepad* gamepad;
    int32_t gamepad_id;
    uint8_t rumble_small;
    uint8_t rumble_large;
    uint8_t rumble_known;
    uint8_t rumble_rejected_reported;
};

inline constexpr int kHostPlayers = 2;
extern PlayerInput g_players[kHostPlayers];
extern int g_controller_ports_swapped;
extern int g_hotkey_pad_save_state_menu;
extern int g_hotkey_pad_rewind;

// The console port (0 or 1) that host player index 0 or 1 drives.
int controller_port_route_sio_for_host(int host_index, int swapped);
void controller_port_route_toggle();
void refresh_player_devices();
void sample_pad_into_sio();
void apply_input_override_to_sio(uint16_t buttons);
bool capture_pad_slot_exclusive(int player_index, PsxNetPad* out, int port);
int hotkey_pad_binding_down(int binding);
