// What start-up leaves for the rest of the run: the options and switches, the shell's working values,
// the program's folders, whether a game was loaded and whether the launcher runs.
#pragma once

#include "app/launch_options.h"
#include "app/runtime_files.h"
#include "app/shell_settings.h"

struct ShellStartup {
    LaunchOptions options;
    StartupSwitches switches;
    ShellWorkingValues values;
    RuntimeFolders folders;
    bool game_loaded = false;
    bool launcher_runs = false;
};
