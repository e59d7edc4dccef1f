// What the guest core uses of the overlay code cache: the store hook that flushes the cycles of
// running overlay code before a guest store, the mark of a running shadow comparison, the nesting
// of overlay call units, and the fix-ups at unwinds and code writes. The cache itself is not built
// yet: the hook is never installed, no comparison or call unit runs, and nothing is loaded, so the
// fix-ups find nothing to clean up.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Called first by every guest write operation with (address, value) while set. Installed and removed
// (null) through the setter, which keeps the bus's observer bit in step.
extern void (*g_overlay_flush_pending_cycles)(uint32_t address, uint32_t value);
void overlay_loader_set_store_hook(void (*hook)(uint32_t address, uint32_t value));
// 1 while a shadow comparison runs; added to g_shadow_mmio_hits at every I/O access.
extern int32_t g_shadow_mmio_watch;
// Nesting depth of overlay call units; non-zero means native frames are nested.
extern int32_t g_call_unit_depth;

// Before every unwind to an interrupt-delivery frame, with that frame's setjmp epoch.
inline void overlay_loader_shadow_escape_fixup(uint64_t /*epoch*/) {}
// Non-zero when a shadow run is in progress and a thread switch must not happen now.
inline int overlay_loader_shadow_native_thread_switch_bail() { return 0; }
// When the scheduler loop is re-entered by an unwind.
inline void overlay_loader_shadow_scheduler_escape_fixup() {}

// Guest code in RAM was written; a store into a watched page against the running overlay code;
// RAM was replaced by a state restore.
inline void overlay_loader_note_code_write() {}
inline void overlay_loader_active_write_check(uint32_t /*offset*/, uint32_t /*width*/) {}
inline void overlay_loader_resync_validation_after_restore() {}

// What the interpreter asks: no native overlay function is registered, so no address is a
// candidate, nothing runs natively and the interpreter keeps the code.
inline int overlay_loader_dispatch(CPUState* /*cpu*/, uint32_t /*pc*/) { return 0; }
inline int overlay_loader_call_native(CPUState* /*cpu*/, uint32_t /*target*/) { return 0; }
inline int overlay_loader_is_candidate(uint32_t /*phys*/) { return 0; }

// The overlay capture's per-frame work and the active code provider. Nothing is captured yet and no
// provider is registered.
struct CodeProvider {
    void (*poll)();  // may be null
};
inline void overlay_autocapture_tick() {}
inline const CodeProvider* code_provider_active() { return nullptr; }
