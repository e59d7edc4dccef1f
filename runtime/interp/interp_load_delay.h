// The software load delay of BIOS and kernel code: the translated BIOS relies on the instruction
// after a load still seeing the register's old value, so the interpreter keeps one pending load
// for code in the BIOS ROM window and in the first 64 KiB of RAM. exec_one_fetched is the
// instruction step with it, as the run loop, the precise slices and the delay slot take it.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/interp/interp_step.h"

inline constexpr uint32_t kLdDelayRomLo = 0x1FC00000;
inline constexpr uint32_t kLdDelayRomHi = 0x1FC7FFFF;    // inclusive
inline constexpr uint32_t kLdDelayKernelEnd = 0x10000;   // exclusive

extern int32_t s_ld_pend_armed;  // 1 while a load waits

// Code at pc runs with the software load delay.
inline bool interp_in_delay_window(uint32_t pc)
{
    const uint32_t phys = psx_phys(pc);
    return phys < kLdDelayKernelEnd || (phys >= kLdDelayRomLo && phys <= kLdDelayRomHi);
}

// The instruction step with the pending load handled (exec_one_fetched takes it only when a load
// is pending or pc lies in the window).
int exec_one_fetched_delayed(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out);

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

// Writes a pending load into its register (the interpreter does so at every stop).
void dirty_ram_ld_delay_commit(CPUState* cpu);
