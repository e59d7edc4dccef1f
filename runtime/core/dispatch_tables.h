// The row forms of the dispatch tables that the code generator emits with the generated functions.
// Every table ends with an all-zero row; its length is counted from that row.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// BIOS dispatch table row: physical key (kernel RAM address or ROM physical address), a zero word,
// the body or continuation stub to call. Sorted by key, keys unique.
struct PsxBiosDispatchEntry {
    uint32_t key;
    uint32_t zero;
    PsxGeneratedFn fn;
};

// Extent of the translated guest code a game function depends on.
struct PsxGameCodeRange {
    uint32_t start;   // KSEG0 address
    uint32_t length;  // bytes
};

// Game dispatch table row, sorted by pc & 0x1FFFFFFF, unique.
struct PsxGameDispatchEntry {
    uint32_t pc;           // KSEG0 guest address of the entry
    uint32_t resume_pc;    // 0 for a function entry, the row's own pc for a continuation
    uint32_t first_range;  // index into k_psx_game_code_ranges
    uint32_t range_count;  // 0 disables native dispatch
    PsxGeneratedFn fn;
};

extern const PsxBiosDispatchEntry dispatch_table[];
extern const PsxGameDispatchEntry k_psx_game_dispatch[];
extern const PsxGameCodeRange k_psx_game_code_ranges[];
