// The scripted UI driver: LNG_SCRIPT holds commands separated by ";" (view:, player:, capbtn:,
// caphk:, size:, click:, key:, wait:, await:, shot:, quit, and the commands of the pages' own hook)
// that drive the launcher one per frame, so it can be run and photographed without a person at the
// keyboard. When the script ends the launcher quits. "await:<seconds>:<condition>" holds the script
// until the pages' hook says the condition holds, and quits the launcher when it does not hold in
// time. A launcher run that ends with play while commands remain (a match started from the script)
// leaves them to the process's next launcher run, the one after the match.
#pragma once

struct LauncherPlatform;
struct LauncherModel;

// What the pages add to the driver: commands of their own (true when the command was theirs), and
// the conditions of "await:" (1 holds, 0 not yet, -1 unknown).
struct LauncherScriptHooks {
    bool (*command)(LauncherModel* model, const char* command);
    int (*condition)(LauncherModel* model, const char* condition);
};

inline constexpr int kLauncherScriptBytes = 2048;
inline constexpr int kLauncherScriptCommands = 64;

// Reads LNG_SCRIPT at the start of a launcher run; the same text goes on where an earlier run of
// the process left it for a match.
void launcher_debug_init();
// Reads the script from a text instead (null or empty: inactive), from its first command.
void launcher_debug_init_text(const char* script);
void launcher_debug_set_hooks(const LauncherScriptHooks& hooks);
// Runs at most one command; called once per frame after drawing, before presenting.
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
bool launcher_debug_active();
// Whether LNG_SCRIPT holds commands: the process was asked to drive its launcher by script.
bool launcher_debug_script_given();
// Called after each photograph with its path, while the photographed frame's draw data still stands
// (the screens write their text check beside it); null for none.
void launcher_debug_set_shot_hook(void (*hook)(const char* png_path));
int launcher_debug_command_count();
