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

#include "runtime/core/bus_recorders.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/psx_clock.h"
#include "runtime/core/psx_ld_scoreboard.h"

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

// Device time, for the post-load probe: the steps the devices were advanced by, the cycles those
// steps covered, the longest step since the last take, and the services that moved them.
struct PsxDeviceAdvanceDiag {
    uint64_t steps, cycles, services;
    uint32_t longest;
};
// The totals so far; the longest step starts again from 0 after each take.
PsxDeviceAdvanceDiag psx_device_advance_take();
