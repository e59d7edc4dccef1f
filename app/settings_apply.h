// settings.toml over the game's defaults, the values the mod policy owns, the developers'
// environment overrides, and the command line's last word after the launcher.
#pragma once

#include <filesystem>
#include <string>

#include "app/launch_options.h"
#include "app/shell_environment.h"
#include "app/shell_settings.h"
#include "config/user_settings.h"

// A settings.toml that failed to parse: moved to "<name>.bad", or, while an earlier broken file
// holds that name (it is kept), to "<name>.bad.N" with the first free N; then the "Settings file
// ignored" warning names the file written. Returns the text of that warning.
std::string set_aside_broken_settings(const std::filesystem::path& path);

// Applies the present values of settings.toml (a parse failure is set aside first and nothing is
// applied), then the lock of the pad modes by game.toml.
void apply_user_settings(const CorvaneV4::UserSettings& settings, const std::filesystem::path& settings_path,
                         LaunchOptions* options, ShellWorkingValues* values);

// Skip-movies, turbo loads, frame interpolation and the display aspect are owned by mods: a legacy
// value is reported and reset.
void apply_mod_owned_rules();

// PSX_LOW_LATENCY_INPUT, PSX_VSYNC, PSX_SMOOTH_60FPS, PSX_FRAME_INTERPOLATION(_FPS), each when set.
void apply_environment_overrides(const ShellEnvironment& env);

// --renderer, --window-title and --memcard-dir, which beat every file and the launcher.
void apply_command_line_overrides(const LaunchOptions& options, ShellWorkingValues* values);

// A settings pad-hotkey code, or the default when the code is not one the host can produce.
int32_t validated_hotkey_code(int32_t code, int32_t fallback);
