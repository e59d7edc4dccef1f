// The exit trace: where guest code stood when the run ended (PC, return address, stack pointer),
// the last recorded function calls and the words around the guest stack, as JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/core/cpu_state.h"
#include "runtime/core/fntrace.h"

inline constexpr const char* kExitTraceFile = "psx_cps_exit_trace.json";
inline constexpr uint32_t kExitTraceTailMax = 128;
inline constexpr uint32_t kExitTraceStackWords = 40;
inline constexpr uint32_t kExitTraceStackBelow = 64;  // bytes below the stack pointer

// The word at a guest address as stored in RAM or the scratchpad (0 elsewhere): read without the
// bus, so the trace triggers no device.
uint32_t exit_trace_peek_word(uint32_t address);

// The trace text for the CPU, the call count and the call ring (null when nothing was recorded).
std::string exit_trace_text(const CPUState& cpu, uint64_t seq, const FnTraceEntry* ring);

// Writes the trace of the current run to `path` (replaced whole); false when it cannot be written.
bool write_exit_trace(const std::filesystem::path& path, const CPUState& cpu);
