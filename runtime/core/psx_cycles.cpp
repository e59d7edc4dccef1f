#include "runtime/core/psx_cycles.h"

uint64_t psx_cycle_count = 0;
uint32_t g_psx_cyc_batch = 0;
int32_t g_psx_cyc_bb_defer = 0;

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t /*rt*/, uint32_t mask)
{
    psx_cyc_step(cpu, mask);
    return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t /*rt*/, uint32_t mask)
{
    psx_cyc_step(cpu, mask);
    return psx_read_half(address);
}

uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t /*rt*/, uint32_t mask)
{
    psx_cyc_step(cpu, mask);
    return psx_read_byte(address);
}

void psx_devices_mmio_sync() { psx_cyc_batch_flush(); }

void psx_cycles_reset_for_boot()
{
    psx_cycle_count = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_bb_defer = 0;
}
