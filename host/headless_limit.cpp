#include "host/headless_limit.h"

#include <string>

#include "host/host_exit.h"
#include "host/host_settings.h"
#include "platform/atomic_file.h"
#include "platform/env_switch.h"
#include "platform/log.h"
#include "runtime/core/memory.h"
#include "runtime/diag/crash_report.h"

namespace {

platform::EnvSwitch s_frames_switch("PSX_HEADLESS_FRAMES");

}  // namespace

void headless_frame_limit_tick(uint64_t frames)
{
    if (g_headless == 0)
        return;
    const int64_t limit = s_frames_switch.number(0);
    if (limit <= 0 || frames < uint64_t(limit))
        return;
    std::string error;
    if (platform::write_file_atomic(kHeadlessRamFile, memory_get_ram_ptr(), kPsxRamSize, &error))
        platform::log_progress("headless run ended after %llu frames; guest RAM written to %s",
                               static_cast<unsigned long long>(frames), kHeadlessRamFile);
    else
        platform::log_warning("headless run ended after %llu frames; guest RAM not written: %s",
                              static_cast<unsigned long long>(frames), error.c_str());
    psx_crash_trace_set_exit_origin("frame limit");
    host_shutdown_and_exit(0);
}
