// Short labels of gamepad buttons and of the host-shortcut pad codes (1..99 a button + 1, 100..999
// an axis direction, 1000 and above a chord of buttons) as the launcher's screens show them.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kPadLabelBytes = 48;

const char* settings_pad_button_label(int32_t sdl_button);
void settings_pad_label(int32_t code, char* out);  // `out` holds kPadLabelBytes
