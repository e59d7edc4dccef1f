// The host hotkeys of config.ini's section KeyMap, as the controller screens show and edit them.
#pragma once

#include <cstdint>

struct LauncherModel;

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
