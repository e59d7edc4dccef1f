// The launcher's store of the keyboard binds in keybinds.ini: five players (0..4), 24 inputs in the
// launcher's order, a primary and an alternate key each. Every call names the file; the first call
// loads it, and every edit saves it at once (through a temporary file and a rename), keeping the
// player's comments and own key words on the lines the edit does not change. UI thread only.
#pragma once

#include <cstdint>
#include <string>

// Loads the file. A file that binds nothing of this console is kept as "<file>.bak" and replaced
// by the default map; a missing file is written with the defaults; a file that exists but cannot
// be read is never written over (edits then stay in memory).
void kui_psx_binds_init(const char* path);
int32_t kui_psx_binds_get(const char* path, int player, int index);
// Slot 1 is the alternate, any other slot the primary.
int32_t kui_psx_binds_get_slot(const char* path, int player, int index, int slot);
// The edits return false when the file cannot be saved: the edit is then undone (the old keys stay)
// and *error, when given, says why. An edit out of range changes nothing and returns true.
bool kui_psx_binds_set(const char* path, int player, int index, int32_t code, std::string* error = nullptr);
bool kui_psx_binds_set_slot(const char* path, int player, int index, int slot, int32_t code,
                            std::string* error = nullptr);
bool kui_psx_binds_reset(const char* path, int player, std::string* error = nullptr);
// Forgets the loaded store, so the next call loads again (tests, and a new launcher run).
void kui_psx_binds_forget();
