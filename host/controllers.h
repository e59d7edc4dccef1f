// The host's players and their devices: which gamepad each host player holds, which console port
// each player drives (host player 1 can be moved between ports 1 and 2), the pad hotkeys of host
// player 1, and the developer switch that merges every gamepad into port 1. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "host/player_input.h"
#include "netplay/psx_netplay.h"
#include "platform/sdl_shim.h"

inline constexpr int kHostPlayers = 2;
std::span<PlayerInput, kHostPlayers> host_players();
extern bool g_controller_ports_swapped;

// The pad hotkeys of host player 1 (codes as hotkey_pad_binding_down reads them).
inline constexpr int32_t kDefaultHotkeyPadRewind = 1272;          // Back + right stick click
inline constexpr int32_t kDefaultHotkeyPadSaveStateMenu = 2040;   // Back + right shoulder
int hotkey_pad_save_state_menu();
int hotkey_pad_rewind();
void set_hotkey_pad_save_state_menu(int code);
void set_hotkey_pad_rewind(int code);

// Routes between console ports and host players: identity, or 0 and 1 exchanged when swapped.
int controller_port_route_host_for_sio(int sio_port, bool swapped);
int controller_port_route_sio_for_host(int host, bool swapped);
int effective_player_mode_for_sio(const PlayerInput& player, int port);
bool dev_any_input_enabled();
void refresh_player_devices();
// Stops the player's rumble, closes its gamepad (forgetting the joystick id) and clears its rumble
// state; a player without an open gamepad keeps its joystick id.
void release_player_gamepad(PlayerInput& p);
void refresh_sio_port_routes();
void controller_port_route_toggle();
bool hotkey_pad_binding_down(int code);

// A removed gamepad: closes the players' gamepads when it was one of theirs.
void host_handle_gamepad_removed(int32_t joystick_id);
