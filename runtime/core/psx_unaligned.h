// LWL, LWR, SWL and SWR: the unaligned-access helpers of generated code. The loads fetch the aligned
// word with the timing of a word load and merge it into the current value of rt; the stores read,
// merge and write the aligned word through the CPUState operations (the caller sets the store PC).
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_cycles.h"

inline uint32_t psx_lwl(CPUState* cpu, uint32_t address, uint32_t rt_value, uint32_t rt, uint32_t mask)
{
    const uint32_t old = psx_cyc_load_word(cpu, address & ~3u, rt, mask);
    switch (address & 3) {
    case 0: return (rt_value & 0x00FFFFFF) | (old << 24);
    case 1: return (rt_value & 0x0000FFFF) | (old << 16);
    case 2: return (rt_value & 0x000000FF) | (old << 8);
    default: return old;
    }
}

inline uint32_t psx_lwr(CPUState* cpu, uint32_t address, uint32_t rt_value, uint32_t rt, uint32_t mask)
{
    const uint32_t old = psx_cyc_load_word(cpu, address & ~3u, rt, mask);
    switch (address & 3) {
    case 0: return old;
    case 1: return (rt_value & 0xFF000000) | (old >> 8);
    case 2: return (rt_value & 0xFFFF0000) | (old >> 16);
    default: return (rt_value & 0xFFFFFF00) | (old >> 24);
    }
}

inline void psx_swl(CPUState* cpu, uint32_t address, uint32_t value)
{
    const uint32_t a = address & ~3u;
    const uint32_t old = cpu->read_word(a);
    uint32_t merged = value;
    switch (address & 3) {
    case 0: merged = (old & 0xFFFFFF00) | (value >> 24); break;
    case 1: merged = (old & 0xFFFF0000) | (value >> 16); break;
    case 2: merged = (old & 0xFF000000) | (value >> 8); break;
    default: break;
    }
    cpu->write_word(a, merged);
}

inline void psx_swr(CPUState* cpu, uint32_t address, uint32_t value)
{
    const uint32_t a = address & ~3u;
    const uint32_t old = cpu->read_word(a);
    uint32_t merged = value;
    switch (address & 3) {
    case 1: merged = (old & 0x000000FF) | (value << 8); break;
    case 2: merged = (old & 0x0000FFFF) | (value << 16); break;
    case 3: merged = (old & 0x00FFFFFF) | (value << 24); break;
    default: break;
    }
    cpu->write_word(a, merged);
}
