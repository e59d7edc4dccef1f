// The dispatch hook that the dispatch loop calls at every dispatch, and the detection of the start of
// the game proper. The hook does the game-start test; its diagnostic rings grow here in place.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

void fntrace_record(CPUState* cpu, uint32_t pc);
// Sets the game executable's entry point and clears the started flag; the second argument is unused.
void fntrace_set_game_range(uint32_t entry_pc, uint32_t unused);
void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t pc);
int32_t fntrace_is_game_started();
