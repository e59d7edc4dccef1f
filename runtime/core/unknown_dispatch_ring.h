// The dispatch loop's rings of what nothing could run: unknown dispatches with the table of their
// distinct targets, and the crash-trace dispatch ring. Both live in zero-filled memory reserved
// with the program, so recording never allocates and never fails; the crash report and the debug
// server read them.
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
