// The program's entry: start-up, then the play path. A build without translated code has no BIOS
// to boot, so it says so and ends.
#include "app/launcher_handoff.h"
#include "app/overlay_preworker.h"
#include "app/play.h"
#include "app/startup.h"
#include "host/host_diag.h"
#include "platform/log.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/diag/crash_report.h"

int main(int argc, char** argv)
{
    psx_crash_trace_install_handlers();
    psx_crash_trace_set_stack_profile(stack_profile_json);
    ShellStartup startup;
    if (const std::optional<int> status = shell_startup(argc, argv, &startup))
        return *status;
    if (startup.launcher_runs)
        if (const std::optional<int> status = run_launcher_handoff(&startup, argv[0], launcher_handoff_ops())) {
            overlay_preworker_join(false);
            return *status;
        }
    if (psx_bios_registry_count == 0) {
        overlay_preworker_join(false);
        platform::log_progress("this build cannot play yet: no translated BIOS or game code is linked.");
        return 0;
    }
    return run_play_path(startup, argv[0], launch_runtime_ops());
}
