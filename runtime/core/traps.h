// Fatal traps of guest code, the crash text they leave, and the system-call trap.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/trap_crash.h"

// The system call. Generated BIOS code sets cpu->pc to the SYSCALL's own address first; game code
// leaves it and ignores the result. Only a0 is examined (the code word is not). Result 0: continue
// with the next instruction; 1: leave the function, the dispatch loop continues at cpu->pc.
int32_t psx_syscall(CPUState* cpu, uint32_t code);

// Fatal traps of generated code; they do not return.
[[noreturn]] void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
[[noreturn]] void psx_arith_overflow(CPUState* cpu);
[[noreturn]] void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc);
