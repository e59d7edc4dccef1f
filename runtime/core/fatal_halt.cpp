#include "runtime/core/fatal_halt.h"

#include <cstdio>
#include <cstdlib>

const char* g_psx_fatal_reason = nullptr;

namespace {

inline constexpr int kFatalExitStatus = 1;

const char* s_exit_origin = "unknown";
PsxFatalHooks s_hooks;
PsxPostMortemFn s_post_mortem = nullptr;
int s_halted = 0;

}  // namespace

void psx_crash_trace_set_exit_origin(const char* origin)
{
    if (origin != nullptr)
        s_exit_origin = origin;
}

const char* psx_crash_trace_exit_origin() { return s_exit_origin; }

void psx_fatal_set_hooks(const PsxFatalHooks& hooks) { s_hooks = hooks; }

void psx_fatal_set_post_mortem(PsxPostMortemFn serve) { s_post_mortem = serve; }

void psx_fatal_run_report(const char* reason)
{
    if (s_hooks.run_report != nullptr)
        s_hooks.run_report(reason);
}

void psx_fatal_halt(const char* message)
{
    if (s_halted == 0) {
        s_halted = 1;
        if (message == nullptr)
            message = "(fatal)";
        g_psx_fatal_reason = message;
        psx_fatal_run_report(message);
        if (s_hooks.fatal_dump != nullptr)
            s_hooks.fatal_dump(message);
    }
    std::fprintf(stderr, "corvane: fatal: %s\n", g_psx_fatal_reason);
    std::fflush(stdout);
    std::fflush(stderr);
    // A started debug server keeps the dead machine open for inspection until a client quits; the
    // program itself never starts it, so there the process ends.
    if (s_post_mortem != nullptr)
        s_post_mortem();
    std::exit(kFatalExitStatus);
}
