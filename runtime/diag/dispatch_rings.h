// The dispatch loop's diagnostic rings: BIOS calls with the table of their distinct pairs, and (from
// the core, which records them) unknown dispatches with the table of their distinct targets and the
// crash-trace dispatch ring.
// All live in zero-filled memory reserved with the program, so recording never allocates and never
// fails; it calls no device and no debug command.
#pragma once

#include <cstdint>

#include "runtime/core/unknown_dispatch_ring.h"

// BIOS calls: a ring of the calls and a table of the distinct {table, index} pairs; no caller in
// this program, so both stay empty.
inline constexpr int kBiosCallRingSize = 65536;
inline constexpr int kBiosCallPairSlots = 2048;
struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exception;
};
struct BiosCallPair {
    uint32_t table, index;
    uint64_t count;  // 0: free slot
};
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);
const BiosCallRecord* psx_bioscall_ring(uint64_t* seq);
const BiosCallPair* psx_bioscall_pairs();
