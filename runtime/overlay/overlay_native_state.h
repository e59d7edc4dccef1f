// The state of a native call that dispatch and the shadow diff both set: the flush of the running
// library's pending stores (installed as the bus's store hook), the switch of native execution and
// the interrupt-check suppression during native calls. Main thread only; every output pointer may
// be null.
#pragma once

#include <cstdint>

#include "runtime/core/bus_observers.h"
#include "runtime/core/memory.h"

using OverlayFlushFn = void (*)();

// The running library's flush, or null outside native code.
extern OverlayFlushFn s_flush_current;
extern int s_native_exec;
extern int s_suppress_irq;
extern uint32_t s_irq_ratelimit;
extern uint64_t s_irq_callcount;
extern uint64_t s_irq_suppressed;

// The store hook that calls s_flush_current.
void ovl_flush_store_hook(uint32_t address, uint32_t value);

// Installs the bus's store hook (g_overlay_flush_pending_cycles, with the bus's observer bit) while
// native overlay code runs; null removes it.
inline void overlay_loader_set_store_hook(void (*hook)(uint32_t address, uint32_t value))
{
    g_overlay_flush_pending_cycles = hook;
    memory_set_observer(kBusObserveStoreHook, hook != nullptr);
}

// Makes fn the running flush, with the store hook installed while there is one.
inline void ovl_set_flush(OverlayFlushFn fn)
{
    s_flush_current = fn;
    overlay_loader_set_store_hook(fn != nullptr ? ovl_flush_store_hook : nullptr);
}

// Native execution; the setter returns the new state as 0 or 1.
int overlay_loader_set_native_exec(int on);
int overlay_loader_native_exec();
int overlay_loader_get_native_exec();
// Interrupt checks during native overlay calls: the setter zeroes the call count and the
// suppressed count.
int overlay_loader_set_irq_suppress(int on, int ratelimit);
void overlay_loader_get_irq_suppress(int* on, int* ratelimit, uint64_t* suppressed);
void overlay_loader_restore_irq_suppressed(uint64_t suppressed);
