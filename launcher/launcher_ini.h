// config.ini, the launcher kit's key-value file beside the program: the one writer that changes a
// single key in place and keeps every other line, and the host hotkeys of section KeyMap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LauncherModel;

// Sets key = value in the section (made when missing), keeping every other line; a commented-out
// assignment of the key is replaced. The file is replaced through a temporary file and a rename;
// a file that exists but cannot be read is left as it is. Returns true when the file was written,
// else false with why in *error (when given).
bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value,
                           std::string* error = nullptr);
// The same for several keys of one section, in one rewrite of the file (all or none are written).
struct LauncherIniEntry {
    std::string key, value;
};
bool launcher_ini_kv_write_all(const char* path, const char* section, const std::vector<LauncherIniEntry>& entries,
                               std::string* error = nullptr);


// The KeyMap key of hotkey 0..15 ("Fullscreen", "Turbo", ...), or null.
const char* launcher_hotkey_key(int index);
// The value a hotkey is written as: "Ctrl+", "Alt+", "Shift+" as held, then the SDL key name;
// empty for no key.
void launcher_hotkey_value(int32_t key, uint16_t modifiers, char* out, int size);
// Binds hotkey 0..15 in config.ini and shows it in the model's label. When config.ini cannot be
// written the label keeps its old text, the model's bind message says why, and the result is false.
bool launcher_binds_set_hotkey(LauncherModel* model, int index, int32_t key, uint16_t modifiers);
// The 16 hotkey labels: the defaults, then what config.ini's KeyMap says.
void launcher_binds_load_hotkey_labels(LauncherModel* model, const char* config_ini_path);
