// The idle-loop watch's state: the loop address watched (0 = none), whether the registers of the
// last visit were kept, the count, store count and I/O access count at the last visit, and the
// pattern (turns in a row alike, cycles a turn, the register counting down: -1 none, -2 not yet
// known, and its step), and the suppression of the watch while overlay code asks for an interrupt
// check. The cycle accounting forgets it at a state load without the watch.
#pragma once

#include <cstdint>

extern uint32_t s_idle_pc;
extern int32_t s_idle_have_snap;
extern uint64_t s_idle_last_cycle, s_idle_last_stores, s_idle_last_mmio;
extern uint32_t s_idle_streak;
extern uint32_t s_idle_quantum;
extern int32_t s_idle_progress_reg;
extern int32_t s_idle_progress_delta;
inline constexpr int32_t kPsxIdleProgressUnknown = -2;
extern int32_t g_idle_note_suppress;  // nonzero while overlay code asks for an interrupt check

// Watches no loop.
inline void psx_idle_unwatch()
{
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = 0;
}

// Forgets the watched idle loop; the next visit starts again (after a state restore).
void psx_idle_skip_forget(uint64_t now);
