// The dispatch loop: turns the next guest PC that a generated function leaves in CPUState into the
// call of the function that holds it, and runs nested guest calls until an expected return address
// comes back.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch_state.h"
#include "runtime/core/psx_bios_backend.h"

// The loop's state words are dispatch_state.h's; the entry into guest code through the active
// backend (psx_dispatch, psx_dispatch_call) is psx_bios_backend.h's.

// The loop itself; expected = 0 runs until a function leaves pc 0.
void psx_dispatch_impl(CPUState* cpu, uint32_t target, uint32_t expected);

// The BIOS dispatch table's key for a target: RAM mirrors fold to the RAM offset, the shell window
// to the shell's ROM copy, the kernel's ROM image to its RAM address.
uint32_t psx_dispatch_key(uint32_t target);
