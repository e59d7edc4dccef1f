// Start-up, from process entry to the decision whether the launcher runs: the command line and the
// start-up switches, game.toml and its push, settings.toml and the environment, the writable-state
// folder and the game options.
#pragma once

#include <filesystem>
#include <optional>

#include "app/launch_options.h"
#include "app/runtime_files.h"
#include "app/shell_environment.h"
#include "app/shell_settings.h"
#include "app/startup_record.h"
#include "config/game_config.h"
#include "config/user_settings.h"

// The game path after resolution (empty when no game.toml exists); the settings file the shell
// writes is the host's runtime_settings_path (host_settings()).
extern std::filesystem::path g_active_config_path;

// Runs the start-up steps in their order. Returns the exit status when start-up ends the process
// (game.toml cannot be loaded, the memcard folder cannot be made), else nothing.
std::optional<int> shell_startup(int argc, const char* const* argv, ShellStartup* startup);

// The configuration layers of start-up, weakest first: the game.toml push (when one was loaded),
// settings.toml (a broken one set aside), the mod-owned rules, the environment overrides.
void apply_configuration_layers(const CorvaneV4::GameConfig* game, const CorvaneV4::UserSettings& settings,
                                const std::filesystem::path& settings_path, const ShellEnvironment& env,
                                LaunchOptions* options, ShellWorkingValues* values);

// The game description start-up loads: --game as given or found beside or above the program, else
// game.toml found there; empty when there is none.
std::filesystem::path resolve_game_path(const std::optional<std::string>& game_arg, const std::filesystem::path& exe_dir);

// The writable-state folder from --memcard-dir (a relative one beside the program, or in the state
// folder when the program's folder cannot be written), created with its parents; false with the
// system's reason when it cannot be made.
bool prepare_memcard_dir(const std::string& option, const RuntimeFolders& folders, std::filesystem::path* dir,
                         std::string* reason);
