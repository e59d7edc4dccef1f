// The launcher's gamepads: polled once a frame into LauncherPadInfo records, kept open (up to
// eight) while SDL reports them, and asked by their SDL instance id whether they are at rest and
// which buttons they hold.
#pragma once

#include <cstdint>

#include "launcher/binds/launcher_pad_info.h"

inline constexpr int kLauncherOpenPads = 8;
// A stick or trigger whose magnitude reaches this is deflected.
inline constexpr int kLauncherPadRestLimit = 8000;

// Fills at most `capacity` records (8 at most) in SDL's order and returns how many; opens newly
// seen pads and closes the ones no longer reported among them. With `want_gyro` the pads' gyroscopes
// are on and read; without it they are switched off.
int launcher_input_poll(LauncherPadInfo* records, int capacity, int want_gyro);
// 1 when the pad holds no button and no axis is deflected, or is not open.
int launcher_input_gamepad_at_rest(uint32_t id);
// Bit n set while button n is held; 0 when the pad is not open.
uint32_t launcher_input_gamepad_button_mask(uint32_t id);
void launcher_input_shutdown();
