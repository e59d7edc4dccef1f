// Calls made by interpreted code (JAL, and JALR with rd 31): into generated code, into native
// overlay code, followed as a jump in modified RAM, or through a nested dispatch loop.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// After the return address was written and the delay slot ran. Result as for exec_one_fetched:
// 0 with the return address in *next_out when the callee came back, else 1 with cpu->pc set.
int interp_call(CPUState* cpu, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_out);

// Whether a JAL's call of target is followed as a jump with nothing else called: no slice or
// replay runs, no generated function may start at target, no overlay code is loaded, and target
// lies in modified RAM outside the kernel area at a word that looks like code. Asks nothing that
// has an effect; a delay slot that only changes registers leaves the answer as it is.
bool interp_jal_only_jumps(uint32_t target);
