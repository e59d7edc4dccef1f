// LWL, LWR, SWL and SWR: the unaligned-access helpers of generated code. The loads fetch the aligned
// word with the timing of a word load and merge it into the current value of rt; the stores read,
// merge and write the aligned word through the CPUState operations (the caller sets the store PC).
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_timing.h"
#include "runtime/core/psx_unaligned_merge.h"

inline uint32_t psx_lwl(CPUState* cpu, uint32_t address, uint32_t rt_value, uint32_t rt, uint32_t mask)
{
    return psx_lwl_merge(address, rt_value, psx_cyc_load_word(cpu, address & ~3u, rt, mask));
}

inline uint32_t psx_lwr(CPUState* cpu, uint32_t address, uint32_t rt_value, uint32_t rt, uint32_t mask)
{
    return psx_lwr_merge(address, rt_value, psx_cyc_load_word(cpu, address & ~3u, rt, mask));
}

inline void psx_swl(CPUState* cpu, uint32_t address, uint32_t value)
{
    const uint32_t a = address & ~3u;
    cpu->write_word(a, psx_swl_merge(address, value, cpu->read_word(a)));
}

inline void psx_swr(CPUState* cpu, uint32_t address, uint32_t value)
{
    const uint32_t a = address & ~3u;
    cpu->write_word(a, psx_swr_merge(address, value, cpu->read_word(a)));
}
