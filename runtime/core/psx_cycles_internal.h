// The idle skip's note of a visit to the watched loop, shared by the idle skip (psx_idle_skip.cpp)
// and the interrupt check's idle case, which calls it inline.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_idle_watch.h"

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
