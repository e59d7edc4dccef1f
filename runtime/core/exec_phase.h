// Where the emulation thread stands, for the interrupt code and the diagnostics: 0 generated code,
// 1 interpreting, 3 generated code called from the interpreter, 4 inside a GP0 write. Every writer
// saves the previous value and restores it.
#pragma once

#include <cstdint>

inline constexpr int32_t kExecPhaseInterpreting = 1;
inline constexpr int32_t kExecPhaseCompiledFromInterp = 3;
inline constexpr int32_t kExecPhaseGp0Write = 4;

extern int32_t g_exec_phase;

inline int psx_exec_phase() { return g_exec_phase; }
