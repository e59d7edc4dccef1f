// Where a guest PC ends up when nothing can run it: the exception-return sentinel, fetches where the
// console answers with a bus error (the guest's exception), short trampolines whose destination the
// guest words give, misaligned targets (fatal) and real gaps in the translated code (fatal by
// default, or survived by ending the run).
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Ends with cpu->pc = 0 (end the current run) or the address where the guest continues.
void psx_unknown_dispatch(CPUState* cpu, uint32_t target, uint32_t phys);

// Instruction fetches from the scratchpad or the I/O ports, raised as Instruction Bus Errors.
extern uint64_t g_fetch_bus_errors;
