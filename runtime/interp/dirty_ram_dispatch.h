// The game dispatcher the dispatch loop asks for game text and changed RAM. It runs a generated game
// function while its guest bytes are unchanged; interpreting the rest grows here with the
// interpreter.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// 1 when it ran the code at pc (cpu->pc then holds where execution continues), 0 when it cannot.
int32_t dirty_ram_dispatch(CPUState* cpu, uint32_t pc, uint32_t expected_ret);
