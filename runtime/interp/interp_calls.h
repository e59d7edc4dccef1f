// Calls made by interpreted code (JAL, and JALR with rd 31): into generated code, into native
// overlay code, followed as a jump in modified RAM, or through a nested dispatch loop.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// After the return address was written and the delay slot ran. Result as for exec_one_fetched:
// 0 with the return address in *next_out when the callee came back, else 1 with cpu->pc set.
int interp_call(CPUState* cpu, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_out);
