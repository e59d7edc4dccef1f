// The lazy manifest index, as the loader fills it and dispatch asks it: the functions of every
// indexed shard, and the loading of the shard that serves a guest address.
#pragma once

#include <cstdint>

#include "runtime/overlay/overlay_shard.h"

struct OverlayLibrary;

void lazy_index_clear();
// Indexes the entries of the shard in cache row `row`; 0 when the index is full.
int lazy_index_shard(int row, const OverlayManifestEntry* entries, int count);
int lazy_has_entry(uint32_t phys);
// Loads the best shard that serves pc; 1 when one was loaded.
int try_load_region(uint32_t pc);
// The first address of the region of guest code that pc lies in.
uint32_t ovl_derive_region(uint32_t pc);
// How try_load_region loads a shard's library: the loader's own, which calls back into the lazy
// index; the loader installs it when it reserves its tables.
extern int (*g_lazy_load_shard)(const char* path, OverlayLibrary* module);
