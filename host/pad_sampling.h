// Controller sampling: gamepad and keyboard state to the console pad word (active low), the four
// stick bytes (left x, left y, right x, right y; 0x80 at rest) and the pad's analog request.
#pragma once

#include <cstdint>

#include "host/input_config.h"
#include "host/pad_word.h"
#include "host/player_input.h"
#include "netplay/psx_netplay.h"
#include "platform/sdl_shim.h"

int controller_pad_buttons(const PadMap& map, platform::SdlGamepad* gamepad, bool analog, int threshold);
void pad_sticks_for(const PlayerInput& player, uint8_t out[4]);
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y);
void controller_pad_compose_physical(int mode, const uint8_t in[4], uint8_t out[4]);
void controller_pad_compose_injected(int mode, bool has_sticks, uint16_t buttons, uint8_t out[4]);
bool controller_pad_sample_has_dpad_fold(const uint8_t now[2], const uint8_t before[2]);

// Sampling into the SIO (each vblank outside netplay), the injected word of the self-check and the
// netplay capture of one local player.
void sample_pad_into_sio();
void apply_input_override_to_sio(uint16_t buttons);
bool capture_pad_slot_exclusive(int player_index, PsxNetPad* out, int port);
