/*
 * Keeps the latest 65536 unknown dispatches in a ring and counts them by physical target in a
 * table of 1024 slots. Recording writes both, and the low bits of a running sequence number choose
 * the ring slot, so new records replace the oldest. The table can be rebuilt from the ring, but
 * then counts only what the ring still holds.
 */
#include "runtime/core/unknown_dispatch_ring.h"

#include <cstring>

#include "runtime/core/debug_words.h"

namespace {

// Masking stands in for a modulo only because both sizes are powers of two.
inline constexpr uint32_t kRingMask = kUnknownDispatchRingSize - 1;
inline constexpr uint32_t kTargetSlotMask = kUnknownDispatchTargetSlots - 1;
inline constexpr int kDispatchRingSize = 65536;

// Static, zero-filled rings: the system maps their pages only when they are first touched.
UnknownDispatchRecord s_unknown_ring[kUnknownDispatchRingSize];
uint64_t s_unknown_seq = 0;
UnknownDispatchTarget s_unknown_targets[kUnknownDispatchTargetSlots];
uint32_t s_unknown_unique_count = 0;
uint32_t s_dispatch_ring[kDispatchRingSize];

// Files one dispatch of phys in the target table by open addressing from slot phys / 4; a table
// full of other targets keeps the event in the ring only.
void unknown_target_file(uint32_t phys)
{
    // Targets 0x1000 apart share a first slot: 0x1000 and 0x2000 both start at 0, and the later
    // one moves on to slot 1.
    uint32_t slot = (phys >> 2) & kTargetSlotMask;
    for (int probe = 0; probe < kUnknownDispatchTargetSlots; ++probe, slot = (slot + 1) & kTargetSlotMask) {
        UnknownDispatchTarget& t = s_unknown_targets[slot];
        if (t.count != 0 && t.phys == phys) {
            ++t.count;
            return;
        }
        // A count of 0 marks a free slot. Entries are not removed singly, so the first free slot
        // proves the target is not further along.
        if (t.count == 0) {
            t = {phys, 1};
            ++s_unknown_unique_count;
            return;
        }
    }
}

}  // namespace

uint32_t crash_trace_dispatch_ring_get(uint64_t seq) { return s_dispatch_ring[seq % kDispatchRingSize]; }

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1)
{
    const uint64_t seq = s_unknown_seq++;
    // The record carries its full sequence number, so a reader can tell whether the slot still
    // holds the one it asked for.
    s_unknown_ring[seq & kRingMask] = {seq, addr, phys, ra, a0, a1, uint32_t(s_frame_count)};
    unknown_target_file(phys);
}

uint64_t crash_trace_unknown_seq_get() { return s_unknown_seq; }

void crash_trace_unknown_get(UnknownDispatchRecord* out, uint64_t seq) { *out = s_unknown_ring[seq & kRingMask]; }

const UnknownDispatchTarget* psx_unknown_dispatch_targets(uint32_t* distinct)
{
    if (distinct)
        *distinct = s_unknown_unique_count;
    // This is the live table, free slots included, and later records change it.
    return s_unknown_targets;
}

void psx_unknown_dispatch_rebuild_targets()
{
    std::memset(s_unknown_targets, 0, sizeof s_unknown_targets);
    s_unknown_unique_count = 0;
    // At a sequence of 70000 the ring holds 65536 records, so refiling starts at 4464; the modulo
    // keeps that order across the wrap.
    const uint64_t held = s_unknown_seq < uint64_t(kUnknownDispatchRingSize) ? s_unknown_seq : kUnknownDispatchRingSize;
    for (uint64_t seq = s_unknown_seq - held; seq < s_unknown_seq; ++seq)
        unknown_target_file(s_unknown_ring[seq & kRingMask].phys);
}

void psx_unknown_dispatch_reset()
{
    std::memset(s_unknown_ring, 0, sizeof s_unknown_ring);
    std::memset(s_unknown_targets, 0, sizeof s_unknown_targets);
    s_unknown_seq = 0;
    s_unknown_unique_count = 0;
}
