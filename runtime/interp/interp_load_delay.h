// The software load delay of BIOS and kernel code: the translated BIOS relies on the instruction
// after a load still seeing the register's old value, so the interpreter keeps one pending load
// for code in the BIOS ROM window and in the first 64 KiB of RAM.
#pragma once

#include "runtime/core/cpu_state.h"

// Writes a pending load into its register (the interpreter does so at every stop).
void dirty_ram_ld_delay_commit(CPUState* cpu);
