// The program's entry: start-up, then the BIOS of the run. The launch sequence that boots it is not
// built yet, so the program then reports that it cannot play and ends.
#include <cstdio>

#include "app/bios_resolve.h"
#include "app/settings_apply.h"
#include "app/startup.h"
#include "platform/log.h"

int main(int argc, char** argv)
{
    ShellStartup startup;
    if (const std::optional<int> status = shell_startup(argc, argv, &startup))
        return *status;
    if (startup.launcher_runs)
        platform::log_progress("the launcher is not part of this build; starting with the settings from the files.");
    apply_command_line_overrides(startup.options, &startup.values);

    const std::filesystem::path bios =
        resolve_bios_for_runtime(startup.options.bios_path, startup.folders, startup.options.bios_given);
    if (!bios.empty())
        platform::log_progress("BIOS %s", bios.c_str());
    platform::log_progress("this build cannot play yet: the console runtime is not complete.");
    return 0;
}
