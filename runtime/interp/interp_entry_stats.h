// Entry statistics of the interpreter: per physical entry address, how often it was entered, how
// many instructions ran from it and how many entries were not chained from the previous run. The
// debug server's statistics command reads the table.
#pragma once

#include <cstdint>

inline constexpr uint32_t kInterpPcTableSize = 262144;
inline constexpr uint32_t kInterpPcTableMaxProbes = 128;

struct DirtyRamPcEntry {
    uint32_t phys;  // 0 = free
    uint64_t entries;
    uint64_t insns;
    uint64_t unchained;
};

// The table, allocated on first use (null until then).
const DirtyRamPcEntry* dirty_ram_pc_table();

// Counts an entry at phys; null when all probes of its chain were taken.
DirtyRamPcEntry* interp_entry_stats_note(uint32_t phys, bool chained);
// The row of phys, or null.
DirtyRamPcEntry* interp_entry_stats_find(uint32_t phys);
