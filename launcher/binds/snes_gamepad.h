// The SNES row's gamepad order in config.ini (section GamepadMap, keys Controls and ControlsP2):
// twelve SDL gamepad button names for Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kSnesPadEntries = 12;
inline constexpr int kSnesPadNameBytes = 48;

using SnesPadOrder = char[kSnesPadEntries][kSnesPadNameBytes];

// The list position of each of the launcher's SNES inputs (up, down, left, right, a, b, x, y, l, r,
// start, select).
extern const int kSnesUiToGamepadConfig[kSnesPadEntries];

void snes_gamepad_read_config_order(const char* config_path, int player, SnesPadOrder out);
// False, with why in *error (when given), when config.ini cannot be written (it is then unchanged).
bool snes_gamepad_write_config_order(const char* config_path, int player, const SnesPadOrder names,
                                     std::string* error = nullptr);
bool snes_gamepad_reset_player(const char* config_path, int player, std::string* error = nullptr);
// The name a captured input gives (button id, or trigger axis 4/5 pressed); empty when none.
const char* snes_gamepad_name_for(int32_t kind, int32_t sdl_id, int32_t direction);
void snes_gamepad_label(const char* name, char* out, int size);
