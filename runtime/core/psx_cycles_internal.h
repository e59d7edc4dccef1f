// Internals of cycle accounting shared by its source files.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/lockstep.h"
#include "runtime/interp/precise_slice.h"

// Forgets the watched idle loop; the next visit starts again (after a state restore).
void psx_idle_skip_forget(uint64_t now);

// The idle-loop watch: the loop address watched (0 = none), whether the registers of the last visit
// were kept, the count, store count and I/O access count at the last visit, and the pattern (turns
// in a row alike, cycles a turn, the register counting down: -1 none, -2 not yet known, and its step).
extern uint32_t s_idle_pc;
extern int32_t s_idle_have_snap;
extern uint64_t s_idle_last_cycle, s_idle_last_stores, s_idle_last_mmio;
extern uint32_t s_idle_streak;
extern uint32_t s_idle_quantum;
extern int32_t s_idle_progress_reg;
extern int32_t s_idle_progress_delta;
inline constexpr int32_t kPsxIdleProgressUnknown = -2;

inline void psx_idle_clear_pattern()
{
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_reg = kPsxIdleProgressUnknown;
    s_idle_progress_delta = 0;
}

inline void psx_idle_unwatch()
{
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = 0;
}

// Watches pc from this visit on.
inline void psx_idle_restart(uint32_t pc)
{
    s_idle_pc = pc;
    psx_idle_clear_pattern();
    s_idle_have_snap = 0;
    s_idle_last_cycle = psx_cycle_count;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

// A visit of the watched loop that neither stored nor touched a device since the last: keeps its
// registers, or compares them with the last visit's and skips when the pattern has held.
uint32_t psx_idle_note_visit(CPUState* cpu, uint32_t pc);

// psx_idle_note_check for a caller that has already found netplay and the self-check off and the
// skip switched on (the interrupt check's idle case). Most visits land elsewhere than the watched
// loop, or in a loop that stored or touched a device: they only start the watch again, inline.
inline uint32_t psx_idle_note_watch(CPUState* cpu, uint32_t pc)
{
    if ((g_ls_replay_active | g_idle_note_suppress) != 0)
        return 0;
    if ((pc == 0) | ((in_exception | uint32_t(g_psx_call_bail | g_precise_mode | g_ls_mode)) != 0)) {
        psx_idle_unwatch();
        return 0;
    }
    // A loop that stores to memory or touches a device is not idle.
    if (pc != s_idle_pc || g_guest_store_count != s_idle_last_stores || g_mmio_access_count != s_idle_last_mmio) {
        psx_idle_restart(pc);
        return 0;
    }
    return psx_idle_note_visit(cpu, pc);
}
