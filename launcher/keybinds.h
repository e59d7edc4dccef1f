// The runtime's keyboard reader of the player bindings (keybinds.ini). The bindings file is not read
// yet: no key is bound, so every pad word is all released.
#pragma once

#include <cstdint>

// The active-low pad word of the keys bound for player 1 to 5; -1 (all released) otherwise.
inline int psx_keybinds_pad_word(const uint8_t* /*keyboard_state*/, int /*player*/) { return -1; }
