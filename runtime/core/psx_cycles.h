// Guest cycle accounting on the clock of psx_clock.h: charging into the batch, device servicing at
// the next service point, and the per-instruction step with its load-delay scoreboard.
// Generated units carry their own copies of the inline operations below; every copy behaves the
// same.
//
// Charges are batched: outside generated bodies a batch never carries the count past the next
// service point and is committed at least every 64 cycles; inside bodies it grows until the next
// branch flush or the end of the outermost body. Committing the count services the devices when it
// has reached psx_next_service_cycle.
#pragma once

#include <cstdint>

#include "runtime/core/bus_dma.h"
#include "runtime/core/bus_recorders.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/bus_observers.h"
#include "runtime/core/memory_ram.h"
#include "runtime/core/psx_clock.h"
#include "runtime/core/psx_ld_scoreboard.h"
#include "runtime/core/psx_timing.h"

// Largest batch outside generated bodies.
inline constexpr uint32_t kPsxCycBatchMax = 64;

// Devices: advance all of them to psx_cycle_count (nothing when already inside a service), and
// bring them to the exact current cycle before an I/O access.
void psx_devices_service_to_now();
void psx_devices_mmio_sync();
// The accesses that change no device's next event and need at most their own device current: reads
// of the serial port's registers and of the CD-ROM drive's status and interrupt flags, which drivers
// poll, and GPU command words (the GPU is not a scheduled device).
enum class PsxLoneAccess { kSerialPortRead, kCdromStatusRead, kGpuCommandWrite };
// Before such an access: when every device's advance adds up and no device event falls before the
// next service point, only the device accessed is brought to the current cycle and the others keep
// their share of the cycles for later; otherwise as psx_devices_mmio_sync.
void psx_devices_lone_access_sync(PsxLoneAccess access);
// Gives every device the cycles that lone accesses kept from it, so that all stand at the cycle they
// were last synchronised to, and lets no access be a lone access before the next full schedule.
// Whatever reads or changes a device's state or its next event outside an I/O access or a device
// service calls this first.
void psx_devices_catch_up_deferred();

// 1 (the default): lone accesses may advance their device alone; 0: every I/O access brings every
// device to the cycle (tests compare the two).
extern int32_t g_psx_lone_accesses;
// Accesses since start-up that advanced at most their own device.
uint64_t psx_devices_lone_accesses();

// The charge of lockstep replay and of the conservative mode.
void psx_advance_cycles_slow(uint64_t n);

inline bool psx_cyc_replay_or_conservative()
{
    return (g_psx_charge_modes & (kPsxChargeReplay | kPsxChargeConservative)) != 0;
}

// Adds n to the count now, servicing the devices when the next service point is reached.
inline void psx_cyc_add_now(uint64_t n)
{
    psx_cycle_count += n;
    if (psx_in_device_service == 0 && psx_cycle_count >= psx_next_service_cycle)
        psx_devices_service_to_now();
}

// Folds the batch in and adds n cycles now.
inline void psx_advance_cycles(uint32_t n)
{
    const uint64_t total = uint64_t(psx_cyc_take_batch()) + n;
    if (total == 0)
        return;
    if (psx_cyc_replay_or_conservative())
        psx_advance_cycles_slow(total);
    else
        psx_cyc_add_now(total);
}

inline void psx_cyc_batch_flush()
{
    if (g_psx_cyc_batch == 0)
        return;
    const uint32_t batch = psx_cyc_take_batch();
    if (psx_cyc_replay_or_conservative())
        psx_advance_cycles_slow(batch);
    else
        psx_cyc_add_now(batch);
}

// Whether charges adding up to n cycles would each only grow the open batch: inside a generated
// body, with no replay, no conservative mode and no device service running, and room for n in the
// 32-bit batch. Several such charges in a row may then be added at once.
[[gnu::always_inline]] inline bool psx_cyc_charges_batch_only(uint32_t n)
{
    return g_psx_charge_modes == 0 && g_psx_cyc_bb_defer > 0 &&
           g_psx_cyc_batch <= UINT32_MAX - n;
}

// Every charge that is not a plain growth of an open body batch (replay, conservative mode, device
// service, an overflowing or unopened batch); out of line so the common charge stays small.
void psx_cyc_charge_slow(uint32_t n);

// Charges n cycles into the batch. Inside a generated body this is one addition; every other case
// takes the full rules.
inline void psx_cyc_charge(uint32_t n)
{
    if (psx_cyc_charges_batch_only(n)) [[likely]] {
        g_psx_cyc_batch += n;
        return;
    }
    psx_cyc_charge_slow(n);
}

// End of a generated body: leaves one nesting level and commits the batch at the outermost.
inline void psx_cyc_bb_defer_end()
{
    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)
        psx_cyc_batch_flush();
}

// An instruction's own cycle: absorbed by a running load overlap, else charged.
inline void psx_cyc_own_cycle(CPUState* cpu, uint8_t slot)
{
    if (!psx_ld_absorb_own_cycle(cpu, slot))
        psx_cyc_charge(1);
}

// The whole step, out of line: any scoreboard, any charging rule.
void psx_cyc_step_slow(CPUState* cpu, uint32_t mask);

// The steps of n instructions in a row when the scoreboard is quiet and all n cycles only grow the
// batch of a generated body: one addition and the quiet step, since a quiet step leaves the
// scoreboard quiet and no other field a step reads changes. Generated code uses it for
// instructions between which nothing reads or moves the count or the scoreboard. False, with
// nothing changed, in every other case.
[[gnu::always_inline]] inline bool psx_cyc_quiet_steps(CPUState* cpu, uint32_t n)
{
    if (!psx_ld_quiet(cpu) || !psx_cyc_charges_batch_only(n)) [[unlikely]]
        return false;
    g_psx_cyc_batch += n;
    psx_ld_quiet_step(cpu);
    return true;
}

// Whether a run of steps charging n cycles in all, RAM word and half loads among them when loads,
// may be made as generated code worked it out at translation time: the scoreboard is quiet, every
// charge only grows the batch of a generated body, and loads have their delay. Generated code then
// writes the fields and the cycles the run leaves at once, and makes the steps of every other run
// in full. Nothing changes here.
[[gnu::always_inline]] inline bool psx_cyc_quiet_run(const CPUState* cpu, uint32_t n, bool loads)
{
    return psx_ld_quiet(cpu) && psx_cyc_charges_batch_only(n) && (!loads || psx_load_delay_enabled() != 0);
}

// One instruction: one cycle and the scoreboard step. mask has bit r set for every general register
// the instruction names. The common case, a quiet scoreboard and a cycle that only grows the batch
// of a generated body, is a few loads and stores whatever the mask; every other case takes the full
// step out of line, so that large generated functions stay small.
[[gnu::always_inline]] inline void psx_cyc_step(CPUState* cpu, uint32_t mask)
{
    if (!psx_cyc_quiet_steps(cpu, 1)) [[unlikely]]
        psx_cyc_step_slow(cpu, mask);
}

// The step of an instruction soon after a load, where the scoreboard is seldom quiet: when the
// cycle only grows the batch of a generated body, the whole step inline (the own cycle absorbed by
// a running overlap or charged, then the scoreboard step); otherwise the whole step out of line.
[[gnu::always_inline]] inline void psx_cyc_step_any(CPUState* cpu, uint32_t mask)
{
    if (!psx_cyc_charges_batch_only(1)) [[unlikely]] {
        psx_cyc_step_slow(cpu, mask);
        return;
    }
    const PsxLdView v = psx_ld_view(cpu);
    const uint8_t countdown = cpu->ld_countdown[v.slot];
    cpu->ld_countdown[v.slot] = countdown != 0 ? uint8_t(countdown - 1) : uint8_t(0);
    g_psx_cyc_batch += countdown == 0 ? 1u : 0u;
    psx_ld_step_viewed(cpu, mask, v);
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
    return (g_bus_observers & kReadRecorders) == 0 && (g_psx_charge_modes & kPsxChargeReplay) == 0 && g_dma_exec_depth <= 0 &&
           address <= kPsxKseg1End && (address & kPsxRamRegionMask) == 0;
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

// Modes and lifecycle.
void psx_event_step_conservative_env_init();
// All cycle state to 0 (the shell calls it before memory_init).
void psx_cycles_reset_for_boot();
// After a savestate load, a rollback or a self-check load: the restored count stays, everything
// derived from it is rebuilt (cpu may be null). The interpreter's own words follow with
// interp_resync_after_restore (interp_resync.h).
void psx_cycles_resync_after_restore(CPUState* cpu);

// Cycle replay for shadow comparisons: only during a lockstep replay; charges then add to the count
// without device work, and the end restores the live count and returns the one reached.
int psx_cycle_replay_begin(uint64_t start);
uint64_t psx_cycle_replay_end();

// The idle-loop skip, called by the interrupt check at the target of the branch just taken; returns
// the cycles skipped.
int psx_idle_skip_is_enabled();
uint32_t psx_idle_note_check(CPUState* cpu, uint32_t pc);

extern int32_t g_idle_skip_enabled;  // -1 until PSX_IDLE_SKIP is read
// The setting as the shell configures it: -1 not configured (PSX_IDLE_SKIP decides), 0 off, 1 on.
int32_t psx_idle_skip_setting();
void psx_idle_skip_set(int32_t enabled);
// Turns the skip off when it is on (netplay and the self-check run every turn); 1 when it was on.
int psx_idle_skip_force_off();
extern int32_t g_idle_note_suppress; // nonzero while overlay code asks for an interrupt check
extern uint64_t g_idle_skip_cycles;
extern uint64_t g_idle_skip_count;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;
// The skips so far, the cycles they charged, and the branch target of the last.
struct PsxIdleSkipDiag {
    uint64_t count, cycles;
    uint32_t last_pc;
};
PsxIdleSkipDiag psx_idle_skip_diag();

// Device time, for the post-load probe: the steps the devices were advanced by, the cycles those
// steps covered, the longest step since the last take, and the services that moved them.
struct PsxDeviceAdvanceDiag {
    uint64_t steps, cycles, services;
    uint32_t longest;
};
// The totals so far; the longest step starts again from 0 after each take.
PsxDeviceAdvanceDiag psx_device_advance_take();
