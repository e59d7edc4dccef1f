// What the memory bus uses of the overlay code cache: the store hook that flushes the cycles of
// running overlay code before a guest store, and the mark of a running shadow comparison. The cache
// itself is not built yet: the hook is never installed and no comparison runs.
#pragma once

#include <cstdint>

// Called first by every guest write operation with (address, value) while set.
extern void (*g_overlay_flush_pending_cycles)(uint32_t address, uint32_t value);
// 1 while a shadow comparison runs; added to g_shadow_mmio_hits at every I/O access.
extern int32_t g_shadow_mmio_watch;
