// One guest R3000A instruction for the interpreter and the precise slices: decode, cycle step,
// effect, guest address errors, coprocessor moves and the crossings of calls. exec_one_fetched adds
// the software load delay of the BIOS and kernel code (interp_load_delay.cpp).
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/interp/interp_load_delay.h"
#include "runtime/interp/interp_step.h"

// Result of one step: execution goes on at *next_out (0), or the instruction transferred control
// or stopped and cpu->pc holds where to continue, 0 to leave the interpreter (1).
inline constexpr int kExecSequential = 0;
inline constexpr int kExecTransfer = 1;

int exec_one_fetched_inner(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out);
// exec_one_fetched for a caller that knows whether pc can lie in the load-delay window at all
// (window_possible false: it cannot, so only a pending load takes the delayed step).
[[gnu::always_inline]] inline int exec_one_fetched_known(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out,
                                                          bool window_possible)
{
    if (s_ld_pend_armed == 0 && !(window_possible && interp_in_delay_window(pc)))
        return interp_step_word(cpu, pc, word, next_out);
    return exec_one_fetched_delayed(cpu, pc, word, next_out);
}
inline int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out)
{
    return exec_one_fetched_known(cpu, pc, word, next_out, true);
}
// Runs the delay-slot instruction at pc; a branch or jump there is refused as unsupported.
void exec_delay_slot(CPUState* cpu, uint32_t pc);
int dirty_ram_word_looks_decodable(uint32_t word);

// Words that mark RAM as holding no code.
inline constexpr uint32_t kInterpFillWord = 0xFFFFFFFF;
inline constexpr uint32_t kInterpFillWordAlt = 0xFFFFFFFD;
inline bool interp_word_is_fill(uint32_t word) { return word == kInterpFillWord || word == kInterpFillWordAlt; }
