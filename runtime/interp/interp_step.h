// The instruction step's common path, inline in its callers (the run loop, the precise slice, the
// delay slot): the executed-code bitmaps, the fetch through the instruction cache, the cycle step
// with the load-delay scoreboard, then the call of the word's row. It makes no other call; the
// rarer paths (a cache miss, a charge that takes the batch or services devices, the backdrop
// preload) and the step's out-of-line form are in interp_step.cpp. The quick cases of RAM loads are
// here too. Nothing here owns a resource: exception delivery and thread switches may leave these
// frames by a long jump.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/diag_word.h"
#include "runtime/core/psx_timing.h"
#include "runtime/gte/pgxp.h"
#include "runtime/core/interp_bitmaps.h"
#include "runtime/core/interp_decode.h"
#include "runtime/interp/interp_ops.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/interp_ws.h"
#include "runtime/interp/lockstep.h"

// The continuations of the rarer paths, each from the point the common path left off.
int interp_step_after_icache_miss(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out);
int interp_step_charged(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out);
int interp_step_with_backdrop(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out);

// A word-aligned address of the 2 MiB RAM (any segment) has none of these bits set.
inline constexpr uint32_t kInterpExecBitmapAddressMask = 0x1FE00003;

// The bits of a word of RAM executed for the first time since its page was last written. Code that
// shares its page with data it stores to comes here at nearly every instruction, so it is inline.
[[gnu::always_inline]] inline void interp_note_executed(uint32_t pc)
{
    if ((pc & kInterpExecBitmapAddressMask) != 0)
        return;
    const uint32_t phys = psx_phys(pc);
    // A word's bit is cleared only together with its page's, so a set word bit implies the page bit.
    if (!interp_word_bit(g_dirty_ram_exec_pc_bitmap, phys)) {
        interp_word_bit_set(g_dirty_ram_exec_pc_bitmap, phys);
        interp_page_bit_set(phys);
    }
}

// The fetch through the instruction cache needs nothing: a lockstep replay, the cache off, or a hit.
inline bool interp_icache_fetch_done(uint32_t pc)
{
    if (g_ls_replay_active != 0)
        return true;
    const int32_t active = g_psx_icache_active;
    return active > 0 ? g_psx_icache_tv[(pc >> 2) & kPsxIcacheIndexMask] == pc : active == 0;
}

// n single cycles added to the count, for a caller that knows no replay, conservative stepping or
// open batch is in the way. False, with nothing done, when device service falls due at one of them.
inline bool interp_cycle_add_unbatched(uint32_t n = 1)
{
    const uint64_t count = psx_cycle_count + n;
    if (count >= psx_next_service_cycle && psx_in_device_service == 0)
        return false;
    psx_cycle_count = count;
    return true;
}

// One cycle added to the count when that needs no call: no replay, no conservative stepping and no
// device service falling due. A batch a load left open is folded in with it, as the full step
// charges the pending batch plus one at once. False, with nothing done, otherwise.
inline bool interp_cycle_add_quick()
{
    if (psx_cyc_replay_or_conservative())
        return false;
    const uint32_t batch = g_psx_cyc_batch;
    if (!interp_cycle_add_unbatched(uint32_t(batch) + 1))
        return false;
    if (batch != 0)
        psx_cyc_take_batch();
    return true;
}

// The instruction's own cycle when it needs no call: absorbed by a running load overlap, or added
// quickly. False, with nothing done, otherwise.
inline bool interp_own_cycle_quick(CPUState* cpu, uint8_t slot)
{
    const uint8_t countdown = cpu->ld_countdown[slot];
    if (countdown != 0) {
        cpu->ld_countdown[slot] = uint8_t(countdown - 1);
        return true;
    }
    return interp_cycle_add_quick();
}

// Ends the load overlap of every register the instruction names. The masked fields of the roles an
// instruction lacks select entry 0, which is put back afterwards.
inline void interp_clear_named_registers(CPUState* cpu, uint32_t w, const InterpRow& row)
{
    // The masks (0 or 31) select the field from the word shifted to it: insn_rs, insn_rt and
    // insn_rd with their own AND folded in.
    uint8_t* countdown = cpu->ld_countdown;
    const uint8_t sink = countdown[0];
    countdown[(w >> kInsnRsShift) & row.rs_mask] = 0;
    countdown[(w >> kInsnRtShift) & row.rt_mask] = 0;
    countdown[(w >> kInsnRdShift) & row.rd_mask] = 0;
    countdown[row.ra] = 0;
    countdown[0] = sink;
}

// The instruction after its cycle step: the backdrop preload while it is configured, else the row.
inline int interp_step_row(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out, const InterpRow& row)
{
    if (interp_ws_any(WS_SITES_AUTO_BACKDROP))
        return interp_step_with_backdrop(cpu, pc, w, next_out);
    return row.exec(cpu, pc, w, next_out);
}

// psx_ld_quiet with the load waiting for its commit tested first: right after a load it fails there,
// before the wide read of the countdowns, which waits for the load's byte stores to them.
[[gnu::always_inline]] inline bool interp_ld_quiet(const CPUState* cpu)
{
    if (cpu->ld_pending_target != kPsxLdNoRegister)
        return false;
    return psx_ld_quiet(cpu);
}

// The step after the fetch. The loads make their cycle step inside the timed load operations.
[[gnu::always_inline]] inline int interp_step_fetched(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out)
{
    const InterpRow& row = interp_row(w);
    if (!row.load) {
        if (interp_ld_quiet(cpu)) {
            if (!interp_cycle_add_quick())
                return interp_step_charged(cpu, pc, w, next_out);
            psx_ld_quiet_step(cpu);
        } else {
            if (!interp_own_cycle_quick(cpu, cpu->ld_slot))
                return interp_step_charged(cpu, pc, w, next_out);
            // The clearing touches no field the scoreboard step reads.
            interp_clear_named_registers(cpu, w, row);
            psx_ld_step(cpu, 0);
        }
    }
    return interp_step_row(cpu, pc, w, next_out, row);
}

// The timing of a word or half load from RAM outside a generated body when it needs no call: no
// replay, conservative stepping or device service, and room below the batch's limit for the load's
// most cycles (with no batch open, the limit the opening charge would set: the distance to the next
// service point, at most kPsxCycBatchMax). The full path's two charges (the own cycle, then the
// wait) then each only grow the batch, so it ends holding both, with that limit. False, with
// nothing done, otherwise.
// The batch half of it, for a caller that has made the tests before it.
[[gnu::always_inline]] inline bool interp_ram_load_batch_quick(CPUState* cpu, uint32_t rt, uint32_t mask)
{
    const uint32_t batch = g_psx_cyc_batch;
    uint32_t limit = g_psx_cyc_batch_limit;
    if (batch == 0) {
        if (psx_cycle_count >= psx_next_service_cycle)
            return false;
        const uint64_t distance = psx_next_service_cycle - psx_cycle_count;
        limit = distance < kPsxCycBatchMax ? uint32_t(distance) : kPsxCycBatchMax;
    }
    if (batch + kPsxRamLoadMostCharged >= limit)
        return false;
    g_psx_cyc_batch = batch + psx_ld_ram_load_charge(cpu, rt, mask, 0);
    g_psx_cyc_batch_limit = limit;
    return true;
}

[[gnu::always_inline]] inline bool interp_ram_load_timing_quick(CPUState* cpu, uint32_t address, uint32_t rt,
                                                                uint32_t mask)
{
    if (!psx_cyc_ram_fast_path(address) || g_psx_load_delay <= 0 ||
        (g_psx_charge_modes | g_psx_cyc_bb_defer) != 0)
        return false;
    return interp_ram_load_batch_quick(cpu, rt, mask);
}

// The quick case of a timed byte load (psx_cyc_load_byte) outside a generated body: from RAM whose
// reads nothing records, with no device falling due within the open batch and the load's most
// cycles. The full path then commits the batch, the own cycle and the wait one after the other and
// services nothing, so interp_byte_load_quick adds them at once and reads the byte straight from RAM.
// Its last test: no device falls due within the open batch and the load's most cycles.
[[gnu::always_inline]] inline bool interp_byte_load_room()
{
    return psx_cycle_count + g_psx_cyc_batch + kPsxRamLoadMostCharged < psx_next_service_cycle;
}

[[gnu::always_inline]] inline bool interp_byte_load_quick_ok(uint32_t address)
{
    const bool direct = psx_direct_ram_read_ok(address) && g_psx_poll_proof == 0 && g_psx_load_delay > 0;
    return direct &&
           (g_psx_charge_modes | g_psx_cyc_bb_defer) == 0 &&
           interp_byte_load_room();
}

[[gnu::always_inline]] inline uint8_t interp_byte_load_quick(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    const uint32_t batch = g_psx_cyc_batch;
    psx_cycle_count += batch + psx_ld_ram_load_charge(cpu, rt, mask, 1);
    if (batch != 0)
        psx_cyc_take_batch();
    return g_psx_ram[address & kPsxRamOffsetMask];
}

// One instruction without the software load delay (exec_one_fetched_inner).
[[gnu::always_inline]] inline int interp_step_word(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out)
{
    interp_note_executed(pc);
    *next_out = pc + 4;
    if (!interp_icache_fetch_done(pc))
        return interp_step_after_icache_miss(cpu, pc, w, next_out);
    return interp_step_fetched(cpu, pc, w, next_out);
}
// interp_step_word out of line.
int exec_one_fetched_inner(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out);
