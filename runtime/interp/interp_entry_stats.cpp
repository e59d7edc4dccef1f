/*
 * Counts interpreter entries per physical address in an open-addressed hash table with linear
 * probing. Noting an entry finds its row or claims a free one; a lookup takes the same path but
 * neither allocates the table nor claims a row. Address 0 marks a free row, so it cannot be
 * counted.
 */
#include "runtime/interp/interp_entry_stats.h"

#include <memory>

namespace {

inline constexpr uint32_t kProbeHashMultiplier = 0x9E3779B1u;
inline constexpr uint32_t kProbeMask = kInterpPcTableSize - 1;

// About 8 MiB: allocated by the first interpreted entry, not at start-up.
std::unique_ptr<DirtyRamPcEntry[]> s_table;

DirtyRamPcEntry* probe(uint32_t phys, bool claim)
{
    if (phys == 0)
        return nullptr;
    if (s_table == nullptr) {
        if (!claim)
            return nullptr;
        s_table = std::make_unique<DirtyRamPcEntry[]>(kInterpPcTableSize);
    }
    uint32_t slot = (phys * kProbeHashMultiplier) & kProbeMask;
    // No row is freed here, so the first free slot proves the address absent. After 128 slots held
    // by other addresses the search gives up.
    for (uint32_t i = 0; i < kInterpPcTableMaxProbes; ++i, slot = (slot + 1) & kProbeMask) {
        DirtyRamPcEntry& e = s_table[slot];
        if (e.phys == phys)
            return &e;
        if (e.phys == 0) {
            if (!claim)
                return nullptr;
            e.phys = phys;
            return &e;
        }
    }
    return nullptr;
}

}  // namespace

const DirtyRamPcEntry* dirty_ram_pc_table() { return s_table.get(); }

DirtyRamPcEntry* interp_entry_stats_note(uint32_t phys, bool chained)
{
    DirtyRamPcEntry* e = probe(phys, true);
    if (e != nullptr) {
        ++e->entries;
        if (!chained)
            ++e->unchained;
    }
    return e;
}

DirtyRamPcEntry* interp_entry_stats_find(uint32_t phys) { return probe(phys, false); }
