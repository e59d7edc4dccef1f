// The idle-loop watch's visits, which the interrupt check at a taken branch of generated code makes
// inline: the watch starts again where a visit moved (its state is psx_idle_state.h's).
#pragma once

#include <cstdint>

#include "runtime/core/bus_recorders.h"
#include "runtime/core/dispatch_state.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_state.h"
#include "runtime/core/session_hooks.h"


inline void psx_idle_clear_pattern()
{
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_reg = kPsxIdleProgressUnknown;
    s_idle_progress_delta = 0;
}

// Watches pc from this visit on. Without a snapshot a visit reads only the store and I/O access
// counts; the pattern and the cycle start again when the next visit takes the snapshot.
inline void psx_idle_restart(uint32_t pc)
{
    s_idle_pc = pc;
    s_idle_have_snap = 0;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

// A visit at pc that starts the watch again: pc is not the loop watched, or the loop stored to
// memory or touched a device since the last visit (such a loop is not idle).
inline bool psx_idle_visit_moved(uint32_t pc)
{
    return pc != s_idle_pc || g_guest_store_count != s_idle_last_stores || g_mmio_access_count != s_idle_last_mmio;
}

// Whether an idle check at a taken branch, with the skip on and nothing else for the check to do,
// only starts the watch again at resume_pc: the watch runs (no self-check, replay, suppression,
// bail-out, precise slice or lockstep mode), resume_pc is the resume hint, and the visit moved.
[[gnu::always_inline]] inline bool psx_idle_check_only_restarts(uint32_t resume_pc)
{
    const int32_t watch_off = psx_selfcheck_phase() | g_ls_replay_active | g_idle_note_suppress |
                              int32_t(g_dirty_safe_resume_pc) | g_psx_call_bail | g_precise_mode | g_ls_mode;
    return watch_off == 0 && resume_pc != 0 && psx_idle_visit_moved(resume_pc);
}
