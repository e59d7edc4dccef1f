// The CPU section: the first 131 words of CPUState (r0 to r31, the resume PC, HI, LO, COP0, GTE data
// and control registers), little-endian.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/savestate/boot_state.h"

inline constexpr size_t kBootStateCpuBytes = kBootStateCpuWords * 4;
// Word indices of the saved context.
inline constexpr int kCpuWordPc = 32;

void boot_state_cpu_write(const CPUState* cpu, uint8_t out[kBootStateCpuBytes]);
void boot_state_cpu_read(const uint8_t in[kBootStateCpuBytes], CPUState* cpu);
