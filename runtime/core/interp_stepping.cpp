/*
 * Each operation ignores its arguments and keeps no state, so stepping or running leaves the CPU
 * untouched and adding a breakpoint always yields kInterpNoBreakpoint.
 */
#include "runtime/core/interp_stepping.h"

void interp_init() {}
int32_t interp_step(CPUState* /*cpu*/) { return 0; }
int32_t interp_run(CPUState* /*cpu*/, uint32_t /*max_steps*/) { return 0; }
int32_t interp_hit_breakpoint(uint32_t /*pc*/) { return 0; }
uint32_t interp_break_add(uint32_t /*pc*/) { return kInterpNoBreakpoint; }
int32_t interp_break_remove(uint32_t /*id*/) { return 0; }
void interp_break_clear_all() {}
void interp_trace_enable(int32_t /*on*/) {}
uint32_t interp_trace_count() { return 0; }
uint32_t interp_trace_get(uint32_t /*index*/) { return 0; }
