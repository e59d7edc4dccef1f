// Where the core calls the overlay code cache above it: the thread-switch refusal during a shadow
// replay, the fix-ups when guest code is unwound to an exception frame or to the scheduler loop, and
// the notes about writes into watched code pages and about RAM replaced by a state restore. The
// cache installs the hooks when it sets up its tables; until then they answer as a cache with
// nothing loaded: no refusal, nothing to fix up or note.
#pragma once

#include <cstdint>

struct OverlayCacheHooks {
    // 1 (and a bail raised) when a shadow replay runs and a guest thread switch must not happen.
    int (*shadow_native_thread_switch_bail)();
    // Unwinding out of running guest code: to the exception frame of `epoch`, or to the scheduler.
    void (*shadow_escape_fixup)(uint64_t epoch);
    void (*shadow_scheduler_escape_fixup)();
    // A guest write into a watched code page (the bytes at address..address+size).
    void (*note_code_write)();
    void (*active_write_check)(uint32_t address, uint32_t size);
    // RAM was replaced by a state restore.
    void (*resync_validation_after_restore)();
};
extern OverlayCacheHooks g_overlay_cache_hooks;
void overlay_hooks_install(const OverlayCacheHooks& hooks);
