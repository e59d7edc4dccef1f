// The debugger's stepping interface over the interpreter. Stepping guest code by hand is not part
// of this system: nothing calls these operations, and every one of them finds the interface empty.
// No breakpoint can be set, nothing is stepped or run, and the instruction trace stays empty.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// What interp_break_add answers: no breakpoint was set.
inline constexpr uint32_t kInterpNoBreakpoint = 0xFFFFFFFF;

// One instruction of the trace: where it ran and its word.
struct InterpTraceEntry {
    uint32_t pc;
    uint32_t word;
};

inline void interp_init() {}
// The instructions stepped or run: none.
inline uint32_t interp_step(CPUState* /*cpu*/) { return 0; }
inline uint32_t interp_run(CPUState* /*cpu*/, uint32_t /*max_steps*/) { return 0; }
// 1 when the last step stopped at a breakpoint: never.
inline uint32_t interp_hit_breakpoint() { return 0; }
// The breakpoint's handle, or kInterpNoBreakpoint.
inline uint32_t interp_break_add(uint32_t /*address*/) { return kInterpNoBreakpoint; }
// 1 when the breakpoint existed and was removed.
inline uint32_t interp_break_remove(uint32_t /*handle*/) { return 0; }
inline void interp_break_clear_all() {}
inline void interp_trace_enable(int /*on*/) {}
inline uint32_t interp_trace_count() { return 0; }
// 1 when entry index of the trace was copied to out.
inline uint32_t interp_trace_get(uint32_t /*index*/, InterpTraceEntry* /*out*/) { return 0; }
