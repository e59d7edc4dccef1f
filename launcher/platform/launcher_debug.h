// The scripted UI driver: LNG_SCRIPT holds commands separated by ";" (view:, player:, capbtn:,
// caphk:, size:, click:, key:, wait:, shot:, quit) that drive the launcher one per frame, so it can
// be run and photographed without a person at the keyboard. When the script ends the launcher quits.
#pragma once

struct LauncherPlatform;
struct LauncherModel;

inline constexpr int kLauncherScriptBytes = 2048;
inline constexpr int kLauncherScriptCommands = 64;

// Reads LNG_SCRIPT (once per launcher run).
void launcher_debug_init();
// Reads the script from a text instead (null or empty: inactive).
void launcher_debug_init_text(const char* script);
// Runs at most one command; called once per frame after drawing, before presenting.
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
bool launcher_debug_active();
// Called after each photograph with its path, while the photographed frame's draw data still stands
// (the screens write their text check beside it); null for none.
void launcher_debug_set_shot_hook(void (*hook)(const char* png_path));
int launcher_debug_command_count();

// Saves the current back buffer (width x height pixels) as an RGB PNG; 1 when it was written.
int launcher_capture_png(const char* path, int width, int height);
