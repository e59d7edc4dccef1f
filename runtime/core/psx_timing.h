// Instruction timing: what a load costs by memory region and width, the load-delay overlap, and the
// multiply/divide and GTE latencies. Each instruction costs one cycle (psx_cyc_step); a load pays its
// region's wait at once, and the following instructions that do not use the loaded register run
// free until that wait is used up. The inline fast paths live with the charging in psx_cycles.h.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_clock.h"

// Wait of a RAM word, half or byte load, and the extra a load pays when the instruction before it
// was not a load.
inline constexpr uint32_t kPsxRamLoadWait = 5;
inline constexpr uint32_t kPsxLoadAfterNonLoad = 2;

// Access widths of the wait-state table.
enum PsxAccessKind : uint32_t { PSX_ACCESS_WORD = 0, PSX_ACCESS_HALF = 1, PSX_ACCESS_BYTE = 2, PSX_ACCESS_LWC2 = 3 };

// The wait of a load from the physical address phys (scratchpad 0), by access kind.
uint32_t psx_region_wait(uint32_t phys, PsxAccessKind kind);
// True for the scratchpad, which a load reaches without any wait.
bool psx_region_is_scratchpad(uint32_t phys);

// PSX_LOAD_DELAY (on unless it begins with "0"), read at first use.
extern int32_t g_psx_load_delay;
int32_t psx_load_delay_read_switch();
inline int32_t psx_load_delay_enabled()
{
    const int32_t v = g_psx_load_delay;
    return v >= 0 ? v : psx_load_delay_read_switch();
}
// PSX_POLL_PROOF: the extra cycles of a RAM load through the slow paths; -1 until read at first use.
extern int64_t g_psx_poll_proof;
// The last address of KSEG1: the highest that may reach RAM.
inline constexpr uint32_t kPsxKseg1End = 0xBFFFFFFF;
// Forgets the cached switches of this module so they are read again (tests change them).
void psx_timing_reload_switches();

// Timed loads of any address, always out of line: the own cycle, the scoreboard, the region wait
// charged at once, and the read through the bus.
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_byte_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
// The timing of a word load without the read.
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
// LWC2's wait and read (its step and the GTE stall are made before).
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address);

// Multiply/divide: HI and LO become available some cycles after the instruction, and MFHI/MFLO
// wait for them.
inline constexpr uint32_t kPsxDivLatency = 37;
uint32_t psx_mult_latency_s(uint32_t rs);
uint32_t psx_mult_latency_u(uint32_t rs);
void psx_muldiv_set(CPUState* cpu, uint32_t latency);
// MFHI/MFLO: waits for HI/LO. Ready already (the common case, decided inline), it does nothing.
void psx_muldiv_stall_wait(CPUState* cpu);
inline void psx_muldiv_stall(CPUState* cpu)
{
    if (psx_cycle_count < cpu->muldiv_ready_cycle)
        psx_muldiv_stall_wait(cpu);
}

// GTE: a command's result becomes available after its latency; the next GTE access waits.
uint32_t psx_gte_cmd_latency(uint32_t instruction);
void psx_gte_set(CPUState* cpu, uint32_t latency);
void psx_gte_stall(CPUState* cpu);
// MFC2/CFC2: waits for the command and gives the destination register that wait as its load delay.
void psx_gte_read(CPUState* cpu, uint32_t rt);
