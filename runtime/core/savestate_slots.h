// The slots a savestate request is waiting for (-1 none), which the savestate requests stage and
// clear and every interrupt check and dispatch turn reads inline; and the savestate module's polls
// at the core's safe points, which it installs whenever it stages a request. Both polls do nothing
// while no slot waits, so until the first request the installed no-ops answer the same.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

inline int32_t g_savestate_save_pending_slot = -1;
inline int32_t g_savestate_load_pending_slot = -1;

// Whether no request is waiting: both slots are -1, which one sign test of the two ANDed tells
// (the interrupt check's quiet case asks it at every taken branch).
inline bool savestate_none_pending() { return (g_savestate_save_pending_slot & g_savestate_load_pending_slot) < 0; }
// Non-zero when a save or load request is waiting.
inline int savestate_pending() { return savestate_none_pending() ? 0 : 1; }

// poll carries out a waiting request at a safe point (a load that succeeds does not return);
// poll_irq_return unwinds to the flat scheduler at an interrupt return for a waiting save;
// rewind_poll is the rewind's poll, the last of the interrupt check's polls.
struct SavestatePollHooks {
    void (*poll)(CPUState* cpu, uint32_t hint_pc);
    void (*poll_irq_return)(CPUState* cpu, uint32_t resolved_pc);
    void (*rewind_poll)(CPUState* cpu, uint32_t pc);
};
inline void savestate_no_poll(CPUState*, uint32_t) {}
inline SavestatePollHooks g_savestate_poll_hooks = {savestate_no_poll, savestate_no_poll, savestate_no_poll};
