// The launcher hand-off of main: SDL for the launcher window, the settings and game-information
// records, the launcher run, and what its result means to the shell: play with the edited settings
// (saved to settings.toml), quit, start the rebuilt program, or play with the file settings when the
// window cannot be opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/startup.h"
#include "launcher/keel_launcher_records.h"

// The services the hand-off calls, in a table so a test can stand in for the window and the
// process start.
struct LauncherHandoffOps {
    bool (*media_init)();  // video and gamepads; false: the launcher is skipped without a message
    void (*media_quit)();
    int32_t (*run_window)(const char* title, KeelLauncherCSettings* settings, const KeelLauncherCGameInfo* game_info,
                          void* reserved, const char* rom_path, char* out_path, size_t out_size);
    int32_t (*relaunch_exe)(char* buf, size_t size);
    // Starts `program --launcher` in `folder` in place of this program; returns only on failure.
    void (*exec_program)(const std::string& program, const std::string& folder);
};

LauncherHandoffOps launcher_handoff_ops();

// Runs the launcher. Nothing when the play path follows; otherwise the status main returns.
std::optional<int> run_launcher_handoff(ShellStartup* startup, const char* argv0, const LauncherHandoffOps& ops);

// The first launcher run of a process, or the one after a match (the rematch): the rematch offers the
// lobby's display name and the remembered BIOS, and its results end the process unless it plays
// again (closing the window leaves the lobby).
enum class LauncherRun { kFirst, kRematch };
std::optional<int> run_launcher(ShellStartup* startup, const char* argv0, const LauncherHandoffOps& ops,
                                LauncherRun run);

// The netplay adapter's view of this player and game before a launcher run: its shell rules, the
// settings file, the game name, the lobby URL, the address service and the display name.
void prepare_netplay_identity(const ShellStartup& startup);
