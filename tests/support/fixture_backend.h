// The two dispatch entries of a fixture's BIOS backend. The generated BIOS units bring their own;
// a fixture whose hand-written tables stand in for them enters the dispatch loop directly.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch.h"

namespace corvane_test {

inline void fixture_bios_dispatch(CPUState* cpu, uint32_t pc) { psx_dispatch_impl(cpu, pc, 0); }
inline void fixture_bios_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t return_address)
{
    psx_dispatch_impl(cpu, pc, return_address);
}

}  // namespace corvane_test
