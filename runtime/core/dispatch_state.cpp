/*
 * Defines the loop's shared words, all starting at zero; the boot reset clears only the depth and
 * the current function, so the bail words keep their values.
 */
#include "runtime/core/dispatch_state.h"

#include "runtime/core/cpu_state.h"

int32_t g_psx_dispatch_depth = 0;
int32_t g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_psx_bail_anomaly = 0;
uint64_t g_dispatch_static_hits = 0;
int32_t g_psx_cps_mode = 0;

int32_t psx_dispatch_depth() { return g_psx_dispatch_depth; }
uint32_t psx_dispatch_current_func() { return g_debug_current_func_addr; }

void psx_dispatch_reset_for_boot()
{
    g_debug_current_func_addr = 0;
    g_psx_dispatch_depth = 0;
}
