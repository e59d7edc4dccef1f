#include "runtime/overlay/overlay_loader.h"

#include "runtime/core/memory.h"

void (*g_overlay_flush_pending_cycles)(uint32_t address, uint32_t value) = nullptr;
int32_t g_shadow_mmio_watch = 0;
int32_t g_call_unit_depth = 0;

void overlay_loader_set_store_hook(void (*hook)(uint32_t address, uint32_t value))
{
    g_overlay_flush_pending_cycles = hook;
    memory_set_observer(kBusObserveStoreHook, hook != nullptr);
}
