// One host player's device record: keyboard, gamepad or none, the gamepad it wants and holds, the
// console pad mode it drives and the rumble state the frame loop keeps. Main thread only.
#pragma once

#include <cstdint>

#include "platform/sdl_shim.h"

inline constexpr int kPlayerNone = 0;
inline constexpr int kPlayerKeyboard = 1;
inline constexpr int kPlayerGamepad = 2;
// pad_mode: the console pad's mode.
inline constexpr int kPadModeAnalog = 1;
inline constexpr int kPadModeDigital = 2;
// The stick threshold a player starts with: a tenth of an axis' full scale.
inline constexpr int kDefaultDeadzone = 3277;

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
