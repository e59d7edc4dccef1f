// The overlay loader's read-outs for diagnostics: its status, counters and JSON dumps of its
// records; with them, through the headers of the parts that own them, the switches and read-outs of
// native execution (overlay_dispatch.h), the shadow diff and the fingerprint log
// (overlay_shadow.h), the placement probe (overlay_probe.h) and the warm loader (overlay_warm.h).
// Main thread only; every output pointer may be null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/overlay_native_entry.h"
#include "runtime/interp/overlay_entry_hooks.h"
#include "runtime/overlay/overlay_dispatch.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_probe.h"
#include "runtime/overlay/overlay_shadow.h"
#include "runtime/overlay/overlay_warm.h"

// Status and counters.
struct OverlayLoaderStatus {
    int active, registered, regions_checked, file_found;
    const char* cache_dir;
    const char* game_id;
    uint32_t last_crc;
    int checked_count;
    const uint32_t* checked;
};
void overlay_loader_get_status(OverlayLoaderStatus* out);

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count);
int overlay_loader_range_link_count();
int overlay_loader_range_index_overflow();
int overlay_loader_lazy_manifest_count();
int overlay_loader_lazy_manifest_overflow();
uint64_t overlay_loader_candidate_overflow();
uint64_t overlay_loader_pair_aliases();

// JSON texts of the loader's records, each written into buf (at most size bytes); the total length
// produced.
int overlay_loader_dump_native_ring(char* buf, size_t size);
int overlay_loader_dump_shadow(char* buf, size_t size);
int overlay_loader_dump_shadow_detail(char* buf, size_t size);
int overlay_loader_dump_candidates(char* buf, size_t size);
int overlay_loader_dump_candidates_at(uint32_t pc, char* buf, size_t size);
int overlay_loader_dump_lazy_at(uint32_t pc, char* buf, size_t size);

