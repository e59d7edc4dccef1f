/*
 * Keeps BIOS calls in two forms: a ring that overwrites its oldest entry, and a hash table that
 * counts calls per table and index pair. One record call feeds both, and the accessors return the
 * live arrays, not copies.
 */
#include "runtime/diag/dispatch_rings.h"

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/debug_words.h"

namespace {

inline constexpr uint32_t kBiosPairHash = 0x9E3779B1;

// Static, zero-filled rings: the system maps their pages only when they are first touched.
BiosCallRecord s_bioscall_ring[kBiosCallRingSize];
uint64_t s_bioscall_seq = 0;
BiosCallPair s_bioscall_pairs[kBiosCallPairSlots];

}  // namespace

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra)
{
    const uint64_t seq = s_bioscall_seq++;
    s_bioscall_ring[seq % kBiosCallRingSize] = {seq, table, index, func, a0, a1, a2, a3, ra, g_debug_current_func_addr,
                                                uint32_t(s_frame_count), uint8_t(psx_get_in_exception() != 0)};
    // Table 0xA0 with index 0 gives 0 ^ 40, so its search starts at slot 40.
    uint32_t slot = ((index * kBiosPairHash) ^ (table >> 2)) % kBiosCallPairSlots;
    for (int probe = 0; probe < kBiosCallPairSlots; ++probe, slot = (slot + 1) % kBiosCallPairSlots) {
        BiosCallPair& p = s_bioscall_pairs[slot];
        if (p.count != 0 && p.table == table && p.index == index) {
            ++p.count;
            return;
        }
        // Slots are never freed, so the first free one proves the pair is new. With every slot
        // taken by other pairs, the loop ends and the call goes uncounted.
        if (p.count == 0) {
            p = {table, index, 1};
            return;
        }
    }
}

const BiosCallRecord* psx_bioscall_ring(uint64_t* seq)
{
    if (seq != nullptr)
        *seq = s_bioscall_seq;
    return s_bioscall_ring;
}

const BiosCallPair* psx_bioscall_pairs() { return s_bioscall_pairs; }
