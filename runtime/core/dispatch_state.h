// The dispatch loop's state words, which the interrupt delivery, the scheduler, the idle watch and
// the diagnostics read and set without running the loop.
#pragma once

#include <cstdint>

// Loop state.
extern int32_t g_psx_dispatch_depth;  // active psx_dispatch_impl frames
extern int32_t g_psx_call_bail;       // a bail-out of nested guest calls is propagating
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_psx_bail_anomaly;  // a bail found propagating when an exception was delivered
extern uint64_t g_dispatch_static_hits;

// For the diagnostics above the runtime: the active loop frames and the BIOS function being run
// (g_debug_current_func_addr). Each boot starts both again from 0.
int32_t psx_dispatch_depth();
uint32_t psx_dispatch_current_func();
void psx_dispatch_reset_for_boot();
