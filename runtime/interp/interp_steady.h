// The run loop's steady steps: while the switches an instruction step tests stand still (no lockstep
// replay, no conservative stepping, no device service running, the instruction cache on, no
// backdrop preload, no pending software load), a plain row, a byte, half or word load from RAM, a
// store to RAM, a move from HI or LO, and a branch or jump without link or a JAL whose delay slot
// holds a plain row are made here with the effects interp_step_word has on them, whatever the
// load-delay scoreboard holds. The switches are read once into InterpSteadyMode and read again
// after every step that may have run other code. A step that cannot be made so (a fetch that
// misses the instruction cache, a cycle at which devices fall due, a load the quick case does not
// cover, a hook configured for the row) does nothing but set the executed-code bits, which the
// full step sets again without effect. Nothing here owns a resource: exception delivery and thread
// switches may leave these frames by a long jump.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_timing.h"
#include "runtime/gte/pgxp.h"
#include "runtime/interp/interp_exec.h"
#include "runtime/interp/interp_load_delay.h"
#include "runtime/interp/interp_ops.h"
#include "runtime/interp/interp_step.h"
#include "runtime/interp/interp_ws.h"
#include "runtime/widescreen/ws_config.h"

// The switches the steady steps need, as they stood when last read.
struct InterpSteadyMode {
    bool on;          // plain rows and branches may be stepped here
    bool loads;       // word and half loads from RAM as well (PGXP off, the load delay on, no deferred batch)
    bool byte_loads;  // and byte loads (no poll-proof either)
};

inline InterpSteadyMode interp_steady_mode()
{
    const bool on = s_ld_pend_armed == 0 && g_psx_charge_modes == 0 &&
                    g_psx_icache_active > 0 && !interp_ws_any(WS_SITES_AUTO_BACKDROP);
    // The quick cases of the loads test the address and the room for their cycles themselves.
    const bool loads = on && g_pgxp_active == 0 && g_psx_load_delay > 0 && g_psx_cyc_bb_defer == 0;
    return {on, loads, loads && g_psx_poll_proof == 0};
}

// What the scoreboard and the batch hold between steady steps: quiet (no overlap running, no load
// waiting, the sink entry and the last target as a quiet step writes them, no batch open), or
// anything else. Plain rows and branches keep them quiet; only loads open a batch.
[[gnu::always_inline]] inline bool interp_steady_quiet(const CPUState* cpu)
{
    return cpu->ld_pending_target == kPsxLdNoRegister && cpu->ld_last_target == kPsxLdNoRegister &&
           cpu->ld_countdown[kPsxLdNoRegister] == uint8_t(cpu->ld_pending_delay) && g_psx_cyc_batch == 0 &&
           psx_ld_quiet(cpu);
}

// Whether n own cycles in a row may each be added without servicing anything: the open batch (none
// while quiet) and the n cycles stay short of the next service point.
[[gnu::always_inline]] inline bool interp_steady_cycles_room(uint32_t n, bool quiet)
{
    const uint64_t batch = quiet ? 0 : g_psx_cyc_batch;
    return psx_cycle_count + batch + n < psx_next_service_cycle;
}

// One own cycle added to the count, the open batch folded in with it, as the full step's quick add
// does; the caller has made sure there is room.
[[gnu::always_inline]] inline void interp_steady_add_cycle()
{
    const uint32_t batch = g_psx_cyc_batch;
    psx_cycle_count += uint64_t(batch) + 1;
    if (batch != 0)
        psx_cyc_take_batch();
}

// The cycle step of a non-load instruction with room for its cycle: while quiet the cycle alone (a
// quiet step writes what is there, and no batch is open to fold in); otherwise the own cycle
// absorbed by the running overlap or added, the overlap of every named register ended and the
// previous load committed, and quiet worked out again: the commit of "no register" leaves the
// target fields and the sink entry as a quiet step writes them, so the rest is the batch, the
// slot's entry and the overlaps.
[[gnu::always_inline]] inline void interp_steady_cycle_step(CPUState* cpu, uint32_t w, const InterpRow& row, bool& quiet)
{
    if (quiet) {
        ++psx_cycle_count;
        return;
    }
    const PsxLdView v = psx_ld_view(cpu);
    if (!psx_ld_absorb_own_cycle(cpu, v.slot))
        interp_steady_add_cycle();
    interp_clear_named_registers(cpu, w, row);
    psx_ld_step_viewed(cpu, 0, v);
    quiet = v.pending_target == kPsxLdNoRegister && cpu->ld_countdown[v.slot] == 0 && g_psx_cyc_batch == 0 &&
            psx_ld_quiet(cpu);
}

// A row the steady steps may run: none of its widescreen site kinds configured, its fetch at pc a
// hit of the instruction cache.
[[gnu::always_inline]] inline bool interp_steady_row_ok(const InterpRow& row, uint32_t pc)
{
    return (row.ws_sites & ws_configured_sites) == 0 && g_psx_icache_tv[(pc >> 2) & kPsxIcacheIndexMask] == pc;
}

// A row that continues sequentially, performed by op, with interp_step_word's effects on it.
[[gnu::always_inline]] inline bool interp_steady_sequential(CPUState* cpu, uint32_t pc, uint32_t w,
                                                            const InterpRow& row, uint32_t* next_out, bool& quiet,
                                                            InterpOp op)
{
    if (!interp_steady_row_ok(row, pc))
        return false;
    interp_note_executed(pc);
    // Quiet, the room and the cycle step are one add; quiet is tested once.
    if (quiet) {
        if (!interp_steady_cycles_room(1, true))
            return false;
        ++psx_cycle_count;
    } else {
        if (!interp_steady_cycles_room(1, false))
            return false;
        interp_steady_cycle_step(cpu, w, row, quiet);
    }
    *next_out = pc + 4;
    op(cpu, pc, w, next_out);
    return true;
}

// A plain row.
[[gnu::always_inline]] inline bool interp_steady_plain(CPUState* cpu, uint32_t pc, uint32_t w, const InterpRow& row,
                                                       uint32_t* next_out, bool& quiet)
{
    return interp_steady_sequential(cpu, pc, w, row, next_out, quiet, interp_plain_op(row, g_pgxp_active));
}

// The result of the steady step of w at pc (interp_steady_step): 0 when it was not made,
// kSteadySequential or kSteadyTransfer (a branch or jump, cpu->pc set) when it was.
inline constexpr int kSteadyDeclined = 0;
inline constexpr int kSteadySequential = 1;
inline constexpr int kSteadyTransfer = 2;

// The steady step of a store or a move from HI or LO, out of line (these rows are rarer than the
// plain ones, and the run loop they would grow is large already) and with nothing of the loop's
// passed by address: kSteadyDeclined, or kSteadySequential with kSteadyQuietAfter set when the
// scoreboard is quiet after it; quiet is whether it is quiet before. A store is made when it goes
// to RAM below KSEG2, aligned for its width, in a page whose stores code-write tracking watches
// for the executed-code bits alone (not low RAM, an overlay watch page or the registered text
// image), while nothing observes the bus and PGXP is off: such a store only writes RAM, counts
// itself, notes its PC and clears its page's executed-code bits, which is nothing the steady mode
// or a quiet interrupt check reads. A move from HI or LO is made when its wait, which folds in the
// open batch and ends the overlap of the slot's register by as many cycles, reaches no service
// point; the scoreboard it leaves is as quiet as before it, or more.
inline constexpr int kSteadyQuietAfter = 4;
int interp_steady_other_step(CPUState* cpu, uint32_t pc, uint32_t w, bool quiet);

// The steady step of a JAL whose delay slot holds a plain row and whose call is only followed as
// a jump (interp_jal_only_jumps), out of line for the same reasons: kSteadyDeclined, or
// kSteadyTransfer (cpu->pc set) with kSteadyQuietAfter as above.
int interp_steady_jal_step(CPUState* cpu, uint32_t pc, uint32_t w, bool quiet);

// A branch or jump without link whose delay slot holds a plain row, run with the effects
// interp_step_word has on it and then on its delay slot (exec_delay_slot): a plain row never raises
// an exception, so it ends at the target with cpu->pc set. The target is decided from the registers
// as they were before the delay slot. Runs of the steady steps never start in the kernel area and
// stay in RAM above it, so a delay slot never lies in the load-delay window.
[[gnu::always_inline]] inline bool interp_steady_branch(CPUState* cpu, uint32_t pc, uint32_t w, const InterpRow& row,
                                                        bool& quiet)
{
    const uint32_t slot_pc = pc + 4;
    if (!interp_steady_row_ok(row, pc))
        return false;
    const uint32_t rs = cpu->gpr[insn_rs(w)];
    if (row.kind == kInterpRowJr && (rs & 3) != 0)
        return false;
    const uint32_t slot_word = fetch_word(psx_phys(slot_pc));
    const InterpRow& slot = interp_row(slot_word);
    if (slot.kind != kInterpRowPlain || !interp_steady_row_ok(slot, slot_pc))
        return false;
    interp_note_executed(pc);
    if (!interp_steady_cycles_room(2, quiet))
        return false;
    uint32_t target = rs;
    if (row.kind == kInterpRowJ)
        target = insn_jump_target(pc, w);
    else if (row.kind != kInterpRowJr)
        target = interp_branch_taken(row.kind, rs, cpu->gpr[insn_rt(w)]) ? slot_pc + (insn_simm(w) << 2) : slot_pc + 4;
    interp_steady_cycle_step(cpu, w, row, quiet);
    interp_note_executed(slot_pc);
    interp_steady_cycle_step(cpu, slot_word, slot, quiet);
    uint32_t slot_next = slot_pc + 4;
    interp_plain_op(slot, g_pgxp_active)(cpu, slot_pc, slot_word, &slot_next);
    diag_word_store(g_dirty_ram_insns_run, g_dirty_ram_insns_run + 1);
    cpu->pc = target;
    return true;
}

// A load from RAM that the quick cases cover (op_load's effects on it with PGXP off): a byte load
// whose timing interp_byte_load_quick_ok allows, or an aligned word or half load (LWL and LWR read
// the aligned word) whose timing interp_ram_load_timing_quick makes; the mode holds their switch
// tests. The load leaves the scoreboard unquiet.
[[gnu::always_inline]] inline bool interp_steady_load(CPUState* cpu, uint32_t pc, uint32_t w, const InterpRow& row,
                                                      uint32_t* next_out, InterpSteadyMode mode, bool& quiet)
{
    if (!interp_steady_row_ok(row, pc))
        return false;
    const uint32_t rs = insn_rs(w), rt = insn_rt(w);
    const uint32_t address = cpu->gpr[rs] + insn_simm(w);
    const uint32_t mask = 1u << rs;
    const InterpRowKind kind = row.kind;
    uint32_t value = 0;
    if (kind == kInterpRowLb || kind == kInterpRowLbu) {
        if (!mode.byte_loads || !psx_direct_ram_read_ok(address) || !interp_byte_load_room())
            return false;
        interp_note_executed(pc);
        const uint8_t byte = interp_byte_load_quick(cpu, address, rt, mask);
        value = kind == kInterpRowLb ? uint32_t(int32_t(int8_t(byte))) : byte;
    } else {
        const bool half = kind == kInterpRowLh || kind == kInterpRowLhu;
        const uint32_t misaligned = half ? 1 : (kind == kInterpRowLw ? 3 : 0);
        if ((address & misaligned) != 0)
            return false;
        const uint32_t aligned = half ? address : address & ~3u;
        interp_note_executed(pc);
        if (!psx_cyc_ram_fast_path(aligned) || !interp_ram_load_batch_quick(cpu, rt, mask))
            return false;
        const uint32_t offset = aligned & kPsxRamOffsetMask;
        const uint32_t old = cpu->gpr[rt];
        const uint32_t byte_shift = 8 * (address & 3);
        switch (kind) {
        case kInterpRowLh:
            value = uint32_t(int32_t(int16_t(memory_ram_load_half(offset))));
            break;
        case kInterpRowLhu:
            value = memory_ram_load_half(offset) & 0xFFFF;
            break;
        case kInterpRowLw:
            value = memory_ram_load_word(offset);
            break;
        case kInterpRowLwl:
            value = (memory_ram_load_word(offset) << (24 - byte_shift)) | (old & (0x00FFFFFFu >> byte_shift));
            break;
        default:  // LWR
            value = (memory_ram_load_word(offset) >> byte_shift) | (old & ~(0xFFFFFFFFu >> byte_shift));
            break;
        }
    }
    cpu->gpr[rt] = value;
    cpu->gpr[0] = 0;
    *next_out = pc + 4;
    quiet = false;
    return true;
}

[[gnu::always_inline]] inline int interp_steady_step(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out,
                                                     InterpSteadyMode mode, bool& quiet)
{
    const InterpRow& row = interp_row(w);
    if (row.kind == kInterpRowPlain)
        return interp_steady_plain(cpu, pc, w, row, next_out, quiet) ? kSteadySequential : kSteadyDeclined;
    if (interp_row_is_plain_transfer(row))
        return interp_steady_branch(cpu, pc, w, row, quiet) ? kSteadyTransfer : kSteadyDeclined;
    if (interp_row_is_load(row) && mode.loads)
        return interp_steady_load(cpu, pc, w, row, next_out, mode, quiet) ? kSteadySequential : kSteadyDeclined;
    if (row.kind == kInterpRowStore || row.kind == kInterpRowMfhilo) {
        const int r = interp_steady_other_step(cpu, pc, w, quiet);
        if (r == kSteadyDeclined)
            return r;
        quiet = (r & kSteadyQuietAfter) != 0;
        *next_out = pc + 4;
        return kSteadySequential;
    }
    if (row.kind == kInterpRowJal) {
        const int r = interp_steady_jal_step(cpu, pc, w, quiet);
        if (r == kSteadyDeclined)
            return r;
        quiet = (r & kSteadyQuietAfter) != 0;
        return kSteadyTransfer;
    }
    return kSteadyDeclined;
}
