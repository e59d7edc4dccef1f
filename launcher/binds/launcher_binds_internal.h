// What the parts of the binds bridge share (the PlayStation part, the other rows, the hotkeys): the
// files the bridge was loaded with, the console row test, the key labels and the message of an edit
// that could not be saved.
#pragma once

#include <cstdint>
#include <string>

struct LauncherModel;

// The text a key code shows: "(unbound)", "Mouse1".."Mouse5" or the SDL scancode name.
void launcher_binds_key_label(int32_t code, char* out, int size);
// Tells the player, in the model's bind message, that a bind file could not be saved and why.
void launcher_note_bind_failure(LauncherModel* m, const char* path, const std::string& why);

namespace launcher_binds_detail {

// The bind file and config.ini the bridge was loaded with (empty bind path: the row's default file).
extern std::string g_launcher_keybinds_path;
extern std::string g_launcher_config_path;

bool row_is(const LauncherModel* m, const char* id);
// Shows the outcome of an edit of a bind file: nothing more when it was saved, else why not.
void note_saved(LauncherModel* m, bool saved, const char* path, const std::string& why);
inline bool psx(const LauncherModel* m) { return row_is(m, "psx"); }

}  // namespace launcher_binds_detail
