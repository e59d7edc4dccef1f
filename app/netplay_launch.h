// A netplay match the launcher handed back with "Play": its launch data becomes the session's
// netplay configuration, and the session remembers that it came from the lobby.
#pragma once

#include "launcher/keel_launcher_records.h"
#include "netplay/psx_netplay_config.h"

// Fills `config` from a valid launch record (nothing for an invalid one) and prints the line.
// Returns true when a match was taken.
bool apply_netplay_launch(const KeelLauncherCNetplayLaunch& launch, PsxNetplayConfig* config);
