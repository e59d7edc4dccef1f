// The program's entry: start-up, then the BIOS and the disc of the run. The launch sequence that
// boots them is not built yet, so the program then reports that it cannot play and ends.
#include "app/bios_resolve.h"
#include "app/disc_resolve.h"
#include "app/settings_apply.h"
#include "app/startup.h"
#include "platform/log.h"

namespace {

// The disc for the run, when one is asked for: by --disc, by a game description or by the disc
// chosen so far.
void resolve_disc(const ShellStartup& s)
{
    if (!s.options.disc_path && !s.game_loaded && s.values.disc_path.empty())
        return;
    const std::filesystem::path disc =
        resolve_disc_for_runtime(s.values.disc_path, s.options.disc_path ? s.options.disc_path->c_str() : nullptr,
                                 s.values.game_id, s.folders, validate_disc_for_launch);
    if (!disc.empty())
        platform::log_progress("disc image %s", disc.c_str());
}

}  // namespace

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
    if (!bios.empty()) {
        platform::log_progress("BIOS %s", bios.c_str());
        resolve_disc(startup);
    }
    platform::log_progress("this build cannot play yet: the console runtime is not complete.");
    return 0;
}
