// The idle-loop skip: its setting, its counts, and its note of a visit to the watched loop, which
// the interrupt check's idle case calls inline.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_idle_watch.h"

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
    if (psx_idle_visit_moved(pc)) {
        psx_idle_restart(pc);
        return 0;
    }
    return psx_idle_note_visit(cpu, pc);
}
