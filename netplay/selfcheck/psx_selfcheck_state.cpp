// The self-check's module state, its log, and the end of a window, which the per-present driver
// and the snapshot and load steps share.
#include "netplay/selfcheck/psx_selfcheck_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

ScState g_sc;
const PsxSelfcheckHost* g_sc_host = nullptr;

void sc_log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

void sc_set_overlay_freeze(int freeze)
{
    if (g_sc_host && g_sc_host->set_overlay_load_freeze)
        g_sc_host->set_overlay_load_freeze(freeze);
}

void sc_free_snapshot()
{
    std::free(g_sc.blob);
    g_sc.blob = nullptr;
    g_sc.blob_len = 0;
}

void sc_end_window()
{
    sc_free_snapshot();
    sc_set_overlay_freeze(0);
    g_sc.warming = 0;
    psx_selfcheck_set_phase(kScIdle);
    g_sc.next_window = g_sc.boundary + g_sc.set.interval;
}

void sc_abort_window(const char* reason)
{
    sc_log("corvane: selfcheck win#%u aborted (%s)\n", g_sc.window_no, reason);
    sc_end_window();
}
