// Controller sampling: gamepad and keyboard state to the console pad word (active low), the four
// stick bytes (left x, left y, right x, right y; 0x80 at rest) and the pad's analog request.
#pragma once

#include <cstdint>

#include "host/input_config.h"
#include "platform/sdl_shim.h"

inline constexpr uint16_t kPadReleased = 0xFFFF;
inline constexpr uint8_t kStickRest = 0x80;

int controller_pad_buttons(const PadMap& map, platform::SdlGamepad* gamepad, bool analog, int threshold);
void pad_sticks_for(const PlayerInput& player, uint8_t out[4]);
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y);
void controller_pad_compose_physical(int mode, const uint8_t in[4], uint8_t out[4]);
void controller_pad_compose_injected(int mode, bool has_sticks, uint16_t buttons, uint8_t out[4]);
bool controller_pad_sample_has_dpad_fold(const uint8_t now[2], const uint8_t before[2]);
// The d-pad bits of the pad word.
inline constexpr uint16_t kPadDpadBits = 0x00F0;
inline constexpr uint16_t kPadStartBit = 0x0008;
// 1 when the (active-low) pad word holds Start, for the developer's Start traces.
inline int pad_start_pressed(int word) { return (word & kPadStartBit) == 0 ? 1 : 0; }
