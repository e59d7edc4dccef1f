// The idle-loop watch's state and its forgetting.
#include "runtime/core/psx_idle_state.h"

uint32_t s_idle_pc = 0;
int32_t s_idle_have_snap = 0;
uint64_t s_idle_last_cycle = 0, s_idle_last_stores = 0, s_idle_last_mmio = 0;
uint32_t s_idle_streak = 0;
uint32_t s_idle_quantum = 0;
int32_t s_idle_progress_reg = kPsxIdleProgressUnknown;
int32_t s_idle_progress_delta = 0;
int32_t g_idle_note_suppress = 0;

void psx_idle_skip_forget(uint64_t now)
{
    // With no snapshot kept, a later visit takes a new one before comparing registers; the unknown
    // marker matches neither a register number nor -1 for none.
    psx_idle_unwatch();
    s_idle_progress_reg = kPsxIdleProgressUnknown;
    s_idle_last_cycle = now;
}
