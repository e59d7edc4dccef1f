// The host's players and their devices: which gamepad each host player holds, which console port
// each player drives (host player 1 can be moved between ports 1 and 2), the pad hotkeys of host
// player 1, and the developer switch that merges every gamepad into port 1. Main thread only.
#pragma once

#include <cstdint>

#include "host/input_config.h"
#include "netplay/psx_netplay.h"
#include "platform/sdl_shim.h"

inline constexpr int kPlayerNone = 0;
inline constexpr int kPlayerKeyboard = 1;
inline constexpr int kPlayerGamepad = 2;
// pad_mode: the console pad's mode.
inline constexpr int kPadModeAnalog = 1;
inline constexpr int kPadModeDigital = 2;

// One host player's device.
struct PlayerInput {
    int32_t mode = kPlayerNone;
    char guid[platform::kSdlGamepadGuidChars] = {};   // wanted gamepad; empty: any
    int32_t pad_mode = kPadModeAnalog;
    int32_t deadzone = kDefaultDeadzone;   // 0 or less: controller_deadzone applies
    platform::SdlGamepad* gamepad = nullptr;
    int32_t joystick_id = -1;
    // Rumble state the frame loop keeps.
    uint8_t rumble_small = 0;
    uint8_t rumble_large = 0;
    uint8_t rumble_known = 0;
    uint8_t rumble_rejected_reported = 0;
};

inline constexpr int kHostPlayers = 2;
extern PlayerInput g_players[kHostPlayers];
extern bool g_controller_ports_swapped;
extern int g_hotkey_pad_save_state_menu;
extern int g_hotkey_pad_rewind;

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

// The gamepads SDL reports, opened on first sight and kept open until they go away; the developer
// merge and the input guard read every one of them. Returns how many were stored.
int connected_gamepads(platform::SdlGamepad** out, int capacity);
// The stand-in player through which the developer merge reads one more gamepad: gamepad mode,
// that gamepad's GUID, analog, the default threshold.
PlayerInput merge_player_for(platform::SdlGamepad* pad);
// Closes the gamepads connected_gamepads opened.
void close_connected_gamepads();

// Sampling into the SIO (each vblank outside netplay), the injected word of the self-check and the
// netplay capture of one local player.
void sample_pad_into_sio();
void apply_input_override_to_sio(uint16_t buttons);
bool capture_pad_slot_exclusive(int player_index, PsxNetPad* out, int port);
