// Guest cycle accounting: the 64-bit cycle count, the open batch that generated code charges into,
// and the timed loads. Generated units carry their own copies of the inline operations below.
//
// This is the accounting the generated-code contract needs today: every instruction step charges
// one cycle into the batch, batches are folded into the count at flushes and at the end of the
// outermost body, and the timed loads read through the RAM fast path or the bus. Device servicing,
// wait states and the load-delay scoreboard grow here in place.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"

extern uint64_t psx_cycle_count;   // committed guest cycles since boot
extern uint32_t g_psx_cyc_batch;   // cycles charged but not yet committed
extern int32_t g_psx_cyc_bb_defer; // nesting depth of generated bodies

inline uint64_t psx_get_cycle_count() { return psx_cycle_count + g_psx_cyc_batch; }

inline void psx_cyc_batch_flush()
{
    psx_cycle_count += g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
}

inline void psx_cyc_charge(uint32_t n)
{
    // The batch is 32 bits wide: where adding would overflow, the old batch is committed first.
    if (g_psx_cyc_batch + n < g_psx_cyc_batch)
        psx_cyc_batch_flush();
    g_psx_cyc_batch += n;
}

inline void psx_advance_cycles(uint32_t n)
{
    psx_cyc_batch_flush();
    psx_cycle_count += n;
}

inline void psx_cyc_step(CPUState* /*cpu*/, uint32_t /*mask*/) { psx_cyc_charge(1); }

inline void psx_cyc_bb_defer_end()
{
    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)
        psx_cyc_batch_flush();
}

// Out-of-line timed loads of any address, through the bus.
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);

// Timed word and half loads: RAM is read directly, everything else through the slow path.
inline uint32_t psx_cyc_load_word(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if ((address & kPsxRamRegionMask) != 0)
        return psx_cyc_load_word_slow(cpu, address, rt, mask);
    psx_cyc_step(cpu, mask);
    return memory_ram_load_word(address & kPsxRamOffsetMask);
}

inline uint32_t psx_cyc_load_half(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if ((address & kPsxRamRegionMask) != 0)
        return psx_cyc_load_half_slow(cpu, address, rt, mask);
    psx_cyc_step(cpu, mask);
    return memory_ram_load_half(address & kPsxRamOffsetMask);
}

// Multiply/divide and GTE latencies: HI/LO and GTE results become available some cycles after the
// instruction, and a later access waits for them.
inline constexpr uint32_t kPsxDivLatency = 37;
uint32_t psx_mult_latency_s(uint32_t rs);
uint32_t psx_mult_latency_u(uint32_t rs);
void psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
uint32_t psx_gte_cmd_latency(uint32_t instruction);
void psx_gte_set(CPUState* cpu, uint32_t latency);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint32_t rt);

// Brings the devices up to the current cycle before an I/O access: commits the open batch.
void psx_devices_mmio_sync();

// All cycle state to 0 (the shell calls it before memory_init).
void psx_cycles_reset_for_boot();
