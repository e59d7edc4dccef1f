// What the guest core asks of savestates at its safe points. Savestates are not built yet: no save
// or load request can be waiting, so every poll returns at once.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Non-zero when a save or load request is waiting.
inline int savestate_pending() { return 0; }
// Carries out a waiting request at this safe point.
inline void savestate_poll(CPUState* /*cpu*/, uint32_t /*resume_pc*/) {}
// After a handler returned to the same thread under the high-level scheduler.
inline void savestate_poll_irq_return(CPUState* /*cpu*/, uint32_t /*epc*/) {}
// Writes the boot-state capture file once when one was requested.
inline void boot_state_trigger_capture(CPUState* /*cpu*/) {}
// Rewind is not part of this system.
inline void psx_rewind_poll(CPUState* /*cpu*/, uint32_t /*pc*/) {}
