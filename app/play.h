// The play path of main after start-up: the BIOS and the disc, one session of the launch
// sequence, the host side, the entry into guest code and the exit path.
#pragma once

#include "app/launch_sequence.h"
#include "app/startup.h"

// Returns the status main returns. `ops`: the runtime entry points the launch sequence calls.
int run_play_path(ShellStartup& startup, const char* argv0, const LaunchOps& ops);
