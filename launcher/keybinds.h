// The runtime's keyboard reader of the player bindings (keybinds.ini). The bindings file is not read
// yet: no key is bound, so every pad word is all released, no stick key is held and no d-pad key is
// down.
#pragma once

#include <cstdint>

// Loads the keyboard bindings beside the program.
inline void psx_keybinds_init(const char* /*argv0*/) {}
// The active-low pad word of the keys bound for player 1 to 5; -1 (all released) otherwise.
inline int psx_keybinds_pad_word(const uint8_t* /*keyboard_state*/, int /*player*/) { return -1; }
// Held stick keys of the player set their stick bytes to the ends; other bytes stay.
inline void psx_keybinds_sticks(const uint8_t* /*keyboard_state*/, int /*player*/, uint8_t /*out*/[4]) {}
// Non-zero when a d-pad key of the player is held.
inline int psx_keybinds_dpad_active(const uint8_t* /*keyboard_state*/, int /*player*/) { return 0; }
