// A netplay match the launcher handed back with "Play": the lobby's match settings are taken, its
// launch data becomes the session's netplay configuration, the session remembers that it came from
// the lobby, and the match's BIOS choice picks the image this run boots.
#pragma once

#include <optional>

#include "app/bios_resolve.h"
#include "app/launch_options.h"
#include "app/shell_settings.h"
#include "launcher/keel_launcher_records.h"
#include "netplay/lobby/psx_lobby.h"
#include "netplay/psx_netplay_config.h"

// The lobby's match settings, when valid: multitap analog (off while digital pads are forced, and
// pushed to the serial port), the display aspect, the language and the match's BIOS choice.
void apply_lobby_match_caps(const PsxLobbyMatchCaps* caps, ShellWorkingValues* values);

// Fills `config` from a valid launch record (nothing for an invalid one) and prints the line.
// Returns true when a match was taken.
// `announce`: print the "launcher netplay" line (a rematch does not).
bool apply_netplay_launch(const KeelLauncherCNetplayLaunch& launch, PsxNetplayConfig* config, bool announce = true);

// The match's BIOS choice for this run only: the image it names becomes the BIOS argument, the
// player's saved preference stays. Returns 1 when the match needs a retail image that cannot be
// found (mixed images would desync), with the reason on standard error; else nothing.
// `rematch`: the lines of a rematch.
std::optional<int> apply_session_bios(LaunchOptions* options, const RuntimeFolders& folders, bool rematch = false);
