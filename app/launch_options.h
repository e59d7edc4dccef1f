// The launch options: what the command line and the start-up switches ask of a run, gathered
// before any file is read.
#pragma once

#include <optional>
#include <string>

#include "netplay/psx_netplay_config.h"

inline constexpr int kRendererNone = -1;
inline constexpr int kRendererSoftware = 0;
inline constexpr int kRendererOpenGL = 1;
inline constexpr int kRendererVulkan = 2;

struct LaunchOptions {
    std::string bios_path = "bios/SCPH1001.BIN";
    bool bios_given = false;
    std::optional<std::string> game_path;
    std::optional<std::string> disc_path;
    std::optional<std::string> memcard_dir;
    int renderer_override = kRendererNone;
    std::optional<std::string> window_title;
    bool force_launcher = false;
    bool no_launcher = false;
    bool headless = false;
    bool debug_port_given = false;  // --debug-port: accepted, and it has no effect
    PsxNetplayConfig netplay{};
};

// Reads the arguments after the program name into `options` (whose netplay record already holds
// its defaults and environment). Prints the one warning of the grammar, for a second positional.
void parse_command_line(int argc, const char* const* argv, LaunchOptions* options);

// The debug server is not started by this program: the notice for a port asked for on the command
// line and/or in [runtime] debug_port, or an empty text when neither asked.
std::string debug_port_notice(bool option_given, bool config_given);

// The start-up switches as they were when the process started.
struct StartupSwitches {
    bool headless = false;     // PSX_HEADLESS set, not empty and not beginning with "0"
    bool no_launcher = false;  // PSX_NO_LAUNCHER exists, whatever its value
};
StartupSwitches read_startup_switches();
// The rules themselves, from PSX_HEADLESS's text (null: unset) and PSX_NO_LAUNCHER's presence.
StartupSwitches startup_switches_from(const char* headless, bool no_launcher_set);

// Applies PSX_HEADLESS to the options (headless and no launcher).
void apply_startup_switches(const StartupSwitches& switches, LaunchOptions* options);

// Whether the launcher runs: --launcher forces it; PSX_NO_LAUNCHER, the no-launcher flag or
// [launcher] skip_launcher skip it.
bool launcher_should_run(const LaunchOptions& options, const StartupSwitches& switches, bool settings_skip_launcher);
