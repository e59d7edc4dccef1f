// The program's entry: start-up, the launcher when it runs, then the play path. A build without
// translated code finds no BIOS to boot: the play path says so and the run fails.
#include "app/launcher_handoff.h"
#include "app/overlay_preworker.h"
#include "app/play.h"
#include "app/startup.h"

int main(int argc, char** argv)
{
    ShellStartup startup;
    if (const std::optional<int> status = shell_startup(argc, argv, &startup))
        return *status;
    if (startup.launcher_runs)
        if (const std::optional<int> status = run_launcher_handoff(&startup, argv[0], launcher_handoff_ops())) {
            overlay_preworker_join(false);
            return *status;
        }
    // A play path that ends before the session began (no BIOS, no disc) has not joined the pre-worker.
    const int status = run_play_path(startup, argv[0], launch_runtime_ops());
    overlay_preworker_join(false);
    return status;
}
