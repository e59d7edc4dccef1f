// The interpreter's entry: the dispatch loop hands it game text without a usable generated function
// and code in modified RAM. It gives the target to a generated or native overlay function when one
// is valid, otherwise interprets from RAM for as long as execution stays in modified RAM, and hands
// back at the first address where generated code can take over, leaving the next address in pc.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// 1 when it handled pc (cpu->pc then holds where execution continues, 0 when a non-local exit is
// pending or execution must stop); 0 when pc is not interpretable.
int32_t dirty_ram_dispatch(CPUState* cpu, uint32_t pc, uint32_t expected_ret);

// Instructions after which one interpreter run yields to the dispatch loop.
inline constexpr uint64_t kInterpInstructionGuard = 1000000;

// Forgets the cached PSX_RECURSION_LIMIT and PSX_DIRTY_ENTRY_POLL (tests change them).
void dirty_ram_dispatch_reload_switches();
