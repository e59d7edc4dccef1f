// The generic keyboard store of the kit's other console rows (keybinds.ini with two players and 16
// inputs, one key each), and its pad word. Not the PlayStation row's file.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kGenericInputs = 16;
inline constexpr int kGenericPlayers = 2;

// Reads the file in the hint's folder, or writes the defaults when there is none.
void keelui_keybinds_init(const char* path_hint);
const int32_t (*keelui_keybinds_get())[kGenericInputs];
int keelui_keybinds_button_count();
const char* keelui_keybinds_button_name(int index);
// Player 2 addresses player 2, any other number player 1; inputs 0..15.
int32_t keelui_keybinds_get_button(int player, int index);
void keelui_keybinds_set_button(int player, int index, int32_t code);
void keelui_keybinds_reset_player(int player);
// Writes the file; false, with why in *error (when given), when it cannot be written.
bool keelui_keybinds_save(std::string* error = nullptr);
// An active-high word, bit 11 b, 10 y, 9 select, 8 start, 7..4 up down left right, 3 a, 2 x, 1 l, 0 r.
int keelui_keybinds_read_player(const uint8_t* keyboard_state, int player);
// The file the store was loaded from and is saved to.
const char* keelui_keybinds_file();
// The file a hint names.
const char* keelui_keybinds_path_for(const char* hint, char* out, int size);
