// How guest code runs right now, as the interpreter, the precise slices and the native overlay code
// above the core set it; the interrupt code, the scheduler, the idle watch and the cycle counter read
// these words inline.
#pragma once

#include <cstdint>

inline uint32_t g_dirty_interp_active = 0;    // 1 while interpreting or slicing
inline uint32_t g_dirty_safe_resume_pc = 0;   // resume address of an interrupt taken from interpreted code
inline int32_t g_cosim_dirty_pump_site = 0;   // the interpreter's site of the running check (0: none)

inline int32_t g_psx_precise_slice = 0;  // 1 when slicing is on (generated code tests it at block starts)
inline int32_t g_precise_mode = 0;       // 1 while a slice runs

// Nesting depth of calls from the interpreter into native overlay code; each boot sets it back to 0
// (a previous session may have left it raised).
inline int32_t g_call_unit_depth = 0;
