// The debugging interface for stepping guest code. It exists only as empty operations that
// nothing calls: stepping, breakpoints and the instruction trace are not offered.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

inline constexpr uint32_t kInterpNoBreakpoint = 0xFFFFFFFF;

void interp_init();
int32_t interp_step(CPUState* cpu);
int32_t interp_run(CPUState* cpu, uint32_t max_steps);
int32_t interp_hit_breakpoint(uint32_t pc);
uint32_t interp_break_add(uint32_t pc);  // kInterpNoBreakpoint: none was added
int32_t interp_break_remove(uint32_t id);
void interp_break_clear_all();
void interp_trace_enable(int32_t on);
uint32_t interp_trace_count();
uint32_t interp_trace_get(uint32_t index);
