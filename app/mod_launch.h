// The shell's mod steps: at start-up the setters are pointed at the shell's settings, the mod
// runtime is initialised on the "mods" folder beside the program and the game options are armed;
// when play begins the plan is committed (or cleared for netplay), the plug-ins are activated and
// what they chose is applied.
#pragma once

#include <filesystem>
#include <vector>

#include "app/launch_sequence.h"
#include "app/startup_record.h"
#include "config/game_options.h"

inline constexpr const char* kModsFolder = "mods";

// Points the mod setters at the shell's and the host's settings (start-up does it first).
void bind_mod_setters();

// After game.toml and the game options are read. Failures are reported and the run goes on.
void mods_startup(const ShellStartup& startup, const std::vector<CorvaneV4::GameOption>& options);

// Arms persistence of the game options in `folder`/<game id>.options; nothing without options.
void arm_game_options(const std::vector<CorvaneV4::GameOption>& options, const std::string& game_id,
                      const std::filesystem::path& folder);

// Commits the plan against the plan's disc (or clears it for netplay), activates the plug-ins and
// applies their choices to the launch plan: pad modes, the drive's speed, and the derived disc in
// place of the stock one. False after the failure line: the run must end with status 1.
bool mods_begin_play(LaunchPlan* plan);
