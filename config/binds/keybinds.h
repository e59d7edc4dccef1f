// The runtime's keyboard reader of the player binds (keybinds.ini beside the program): five pads,
// each input bound to a primary and an alternate key or mouse button. The frame loop turns the
// keyboard state into pad words and stick bytes through it every frame. Main thread only.
#pragma once

#include <cstdint>

// Finds the file from the hint (the program's path or folder; null: the working folder) and reads
// it, or writes the defaults when there is no file yet. A file that exists but cannot be read is
// left alone and the binds in memory are used.
void psx_keybinds_init(const char* path_hint);
// The primaries, five players by 24 inputs in the runtime's order.
const int32_t (*psx_keybinds_get())[24];
// The active-low pad word of the player's held keys (players 1..5); -1 for anything else.
int psx_keybinds_pad_word(const uint8_t* keyboard_state, int player);
// Held stick keys set their stick bytes to the ends; other bytes stay as given.
void psx_keybinds_sticks(const uint8_t* keyboard_state, int player, uint8_t out[4]);
// 1 when a d-pad key of the player is held.
int psx_keybinds_dpad_active(const uint8_t* keyboard_state, int player);

int psx_keybinds_button_count();
const char* psx_keybinds_button_name(int index);
const char* psx_keybinds_button_label(int index);
// Players 1..5, inputs 0..23 in the runtime's order; anything else reads 0 and writes nothing.
int32_t psx_keybinds_get_button(int player, int index);
void psx_keybinds_set_button(int player, int index, int32_t code);
int32_t psx_keybinds_get_button_alt(int player, int index);
void psx_keybinds_set_button_alt(int player, int index, int32_t code);
void psx_keybinds_reset_player(int player);
// Saves the binds (through a temporary file and a rename), keeping the file's comments and the
// lines that already say the same; false, with a line on stderr, when the file cannot be written.
bool psx_keybinds_save();

// The file a hint names: "keybinds.ini" in the hint's folder, or in the hint when it is a folder
// (an existing folder, or a name without a "." that does not exist).
const char* psx_keybinds_path_for(const char* path_hint, char* out, int size);
// The bind tables back to the built-in map, and no file chosen (tests).
void psx_keybinds_reset_all();
