// Instruction timing: what a load costs by memory region and width, the load-delay overlap, and the
// multiply/divide and GTE latencies. Each instruction costs one cycle (psx_cyc_step); a load pays its
// region's wait at once, and the following instructions that do not use the loaded register run
// free until that wait is used up. The inline fast paths of the timed loads sit here, on top of
// the charging of psx_cycles.h.
#pragma once

#include <cstdint>

#include "runtime/core/bus_dma.h"
#include "runtime/core/bus_observers.h"
#include "runtime/core/bus_recorders.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/memory_ram.h"
#include "runtime/core/psx_clock.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_ld_scoreboard.h"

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

// Whether a run of steps charging n cycles in all, RAM word and half loads among them when loads,
// may be made as generated code worked it out at translation time: the scoreboard is quiet, every
// charge only grows the batch of a generated body, and loads have their delay. Generated code then
// writes the fields and the cycles the run leaves at once, and makes the steps of every other run
// in full. Nothing changes here.
[[gnu::always_inline]] inline bool psx_cyc_quiet_run(const CPUState* cpu, uint32_t n, bool loads)
{
    return psx_ld_quiet(cpu) && psx_cyc_charges_batch_only(n) && (!loads || psx_load_delay_enabled() != 0);
}

// The start of a timed load (steps shared by every load path): the own cycle, the named registers,
// and the commit of the previous instruction's load. first_reg is 0 for the inline fast paths (which
// also clear entry 0) and 1 for the slow paths.
inline void psx_ld_load_begin(CPUState* cpu, uint32_t rt, uint32_t mask, uint32_t first_reg)
{
    const PsxLdView v = psx_ld_view(cpu);
    psx_cyc_own_cycle(cpu, v.slot);
    psx_ld_clear_named(cpu, mask, first_reg);
    const uint8_t t = v.pending_target;
    if (t == rt) {
        // The same register loaded twice in a row: the first wait goes to the sink of register 0.
        cpu->ld_countdown[0] = v.pending_delay;
        cpu->ld_last_target = 0;
        cpu->ld_countdown[v.slot] = 0;
    } else {
        cpu->ld_countdown[t] = v.pending_delay;
        cpu->ld_last_target = t;
        cpu->ld_countdown[v.slot | (t & (kPsxGprCount - 1))] = 0;
    }
    cpu->ld_pending_target = kPsxLdNoRegister;
    cpu->ld_slot = 0;
}

// The RAM wait of a word or half load, charged into the batch.
inline void psx_ld_ram_wait(CPUState* cpu, uint32_t rt)
{
    cpu->ld_pending_delay = int32_t(kPsxRamLoadWait);
    psx_cyc_charge(cpu->ld_last_target == kPsxLdNoRegister ? kPsxRamLoadWait + kPsxLoadAfterNonLoad : kPsxRamLoadWait);
    cpu->ld_pending_target = uint8_t(rt);
}

inline bool psx_cyc_ram_fast_path(uint32_t address)
{
    return (g_bus_observers & (kBusObserveLockstep | kBusObserveDataShards)) == 0 && (address & kPsxRamRegionMask) == 0;
}

// Whether a read may skip the bus and its recording hooks: a RAM address below KSEG2, with no read
// recorder, replay or DMA transfer running.
inline bool psx_direct_ram_read_ok(uint32_t address)
{
    constexpr uint32_t kReadRecorders = kBusObserveLockstep | kBusObserveDataShards | kBusObserveReadWatch;
    return (g_bus_observers & kReadRecorders) == 0 && (g_psx_charge_modes & kPsxChargeReplay) == 0 &&
           g_dma_exec_depth <= 0 && address <= kPsxKseg1End && (address & kPsxRamRegionMask) == 0;
}

// The timing of a load with the wait `wait` while both its charges only grow the batch: the
// scoreboard is worked out in registers and the fields end as the own cycle and the wait charged one
// after the other leave them (first_reg as for psx_ld_load_begin); gives the cycles charged.
[[gnu::always_inline]] inline uint32_t psx_ld_load_charge(CPUState* cpu, uint32_t rt, uint32_t mask, uint32_t first_reg,
                                                           uint32_t wait)
{
    const PsxLdView v = psx_ld_view(cpu);
    const uint8_t countdown = cpu->ld_countdown[v.slot];
    uint32_t charged = 0;
    if (countdown != 0)
        cpu->ld_countdown[v.slot] = uint8_t(countdown - 1);
    else
        charged = 1;
    psx_ld_clear_named(cpu, mask, first_reg);
    const uint8_t t = v.pending_target;
    const uint8_t last = t == rt ? 0 : t;
    cpu->ld_countdown[last] = v.pending_delay;
    cpu->ld_last_target = last;
    cpu->ld_countdown[t == rt ? v.slot : (v.slot | (t & (kPsxGprCount - 1)))] = 0;
    cpu->ld_slot = 0;
    cpu->ld_pending_target = uint8_t(rt);
    cpu->ld_pending_delay = int32_t(wait);
    return charged + (last == kPsxLdNoRegister ? wait + kPsxLoadAfterNonLoad : wait);
}

// The same for a load from RAM.
[[gnu::always_inline]] inline uint32_t psx_ld_ram_load_charge(CPUState* cpu, uint32_t rt, uint32_t mask,
                                                               uint32_t first_reg)
{
    return psx_ld_load_charge(cpu, rt, mask, first_reg, kPsxRamLoadWait);
}

// The most a RAM load charges: its own cycle and the wait after a non-load.
inline constexpr uint32_t kPsxRamLoadMostCharged = 1 + kPsxRamLoadWait + kPsxLoadAfterNonLoad;

// The timing of an inline RAM word or half load. Inside a generated body, where both charges only
// grow the batch, the own cycle and the wait are added at once. Always inline: generated code calls
// it at every word and half load, and the constant register mask folds the scoreboard work there.
[[gnu::always_inline]] inline void psx_ld_ram_load_timing(CPUState* cpu, uint32_t rt, uint32_t mask)
{
    if (!psx_cyc_charges_batch_only(kPsxRamLoadMostCharged)) [[unlikely]] {
        psx_ld_load_begin(cpu, rt, mask, 0);
        psx_ld_ram_wait(cpu, rt);
        return;
    }
    g_psx_cyc_batch += psx_ld_ram_load_charge(cpu, rt, mask, 0);
}

// Timed word and half loads: RAM is read directly, everything else through the slow paths. Always
// inline, as the timing above.
[[gnu::always_inline]] inline uint32_t psx_cyc_load_word(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if (!psx_cyc_ram_fast_path(address))
        return psx_cyc_load_word_slow(cpu, address, rt, mask);
    if (psx_load_delay_enabled())
        psx_ld_ram_load_timing(cpu, rt, mask);
    return memory_ram_load_word(address & kPsxRamOffsetMask);
}

[[gnu::always_inline]] inline uint32_t psx_cyc_load_half(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if (!psx_cyc_ram_fast_path(address))
        return psx_cyc_load_half_slow(cpu, address, rt, mask);
    if (psx_load_delay_enabled())
        psx_ld_ram_load_timing(cpu, rt, mask);
    return memory_ram_load_half(address & kPsxRamOffsetMask);
}

// A timed byte load. Inside a generated body, from RAM that nothing records reads of, it works
// out the steps of the full path inline: the own cycle and the wait end in the count at once (a
// byte load commits the batch and services the devices that are due before it reads), then the
// byte is read directly. Every other case takes the full path.
// Whether a timed byte load from address may read RAM directly with its timing worked out inline.
[[gnu::always_inline]] inline bool psx_cyc_byte_direct(uint32_t address)
{
    return psx_direct_ram_read_ok(address) && g_psx_poll_proof == 0 && g_psx_load_delay > 0;
}

[[gnu::always_inline]] inline uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if (!psx_cyc_byte_direct(address) || !psx_cyc_charges_batch_only(kPsxRamLoadMostCharged)) [[unlikely]]
        return psx_cyc_load_byte_slow(cpu, address, rt, mask);
    g_psx_cyc_batch += psx_ld_ram_load_charge(cpu, rt, mask, 1);
    psx_cyc_add_now(psx_cyc_take_batch());
    return g_psx_ram[address & kPsxRamOffsetMask];
}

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
