/*
 * Calls the shutdown hook, flushes stdout, and ends the process through the exit hook or
 * std::exit.
 */
#include "host/host_exit.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/diag/crash_report.h"

namespace {
void (*s_shutdown)() = nullptr;
void (*s_exit_hook)(int) = nullptr;
}  // namespace

void host_set_shutdown_runtime(void (*fn)()) { s_shutdown = fn; }
void host_set_exit_hook(void (*fn)(int)) { s_exit_hook = fn; }

void host_shutdown_and_exit(int status)
{
    if (s_shutdown != nullptr)
        s_shutdown();
    std::fflush(stdout);
    if (s_exit_hook != nullptr) {
        s_exit_hook(status);
        return;
    }
    std::exit(status);
}

bool host_exit_on_signal(const char* origin)
{
    if (!psx_soft_exit_requested())
        return false;
    // The origin is recorded first, since the call after it does not return when std::exit ends
    // the process.
    psx_crash_trace_set_exit_origin(origin);
    host_shutdown_and_exit(0);
    return true;
}
