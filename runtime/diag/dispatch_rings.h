// The dispatch loop's diagnostic rings: unknown dispatches with the table of their distinct
// targets, the crash-trace dispatch ring, and BIOS calls with the table of their distinct pairs.
// All live in zero-filled memory reserved with the program, so recording never allocates and never
// fails; it calls no device and no debug command.
#pragma once

#include <cstdint>

// The crash-trace dispatch ring: nothing is recorded in this system, so its sequence stays 0.
inline uint64_t crash_trace_dispatch_seq_get() { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t seq);

inline constexpr int kUnknownDispatchRingSize = 65536;
inline constexpr int kUnknownDispatchTargetSlots = 1024;
struct UnknownDispatchRecord {
    uint64_t seq;
    uint32_t addr;
    uint32_t phys;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;  // low half of the frame counter
};
struct UnknownDispatchTarget {
    uint32_t phys;  // 0: free slot
    uint64_t count;
};
void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
uint64_t crash_trace_unknown_seq_get();
// Copies the record in slot seq mod the ring size.
void crash_trace_unknown_get(UnknownDispatchRecord* out, uint64_t seq);
const UnknownDispatchTarget* psx_unknown_dispatch_targets(uint32_t* distinct);
// Empties the target table and files the records still in the ring again.
void psx_unknown_dispatch_rebuild_targets();
// Clears the ring and the target table (tests and the debug server's reset).
void psx_unknown_dispatch_reset();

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
