// The ring of the kernel calls that the high-level BIOS hook sees, for the debug server. Calls that
// repeat one of the last few records exactly are folded into it as a repeat count.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

inline constexpr uint32_t kPsxHleRingSize = 16384;

// What became of a recorded call.
inline constexpr uint8_t kPsxHleRoutePassed = 0;    // run by the translated BIOS
inline constexpr uint8_t kPsxHleRouteAnswered = 1;  // answered by the hook
inline constexpr uint8_t kPsxHleRouteShellSkip = 2; // the shell entry returned at once

struct PsxHleRingEntry {
    uint64_t seq;
    uint64_t cycle;       // first time seen
    uint64_t cycle_last;  // last repeat
    uint32_t vec;         // 0xA0, 0xB0, 0xC0 or the shell entry anchor
    uint32_t fn;          // function number (t1)
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t v0;      // result set by the hook, else 0
    uint32_t repeat;  // calls folded into this record
    uint32_t tcb;     // current thread control block
    uint8_t route;
    uint8_t exc;  // 1 inside a guest exception handler
};
static_assert(sizeof(PsxHleRingEntry) == 72);

// Records one call seen by the hook (fn and v0 as the record should hold them).
void hle_record(CPUState* cpu, uint32_t vec, uint32_t fn, uint32_t v0, uint8_t route);

// Number of records ever written, and the record of one sequence number while the ring still holds
// it (null otherwise).
uint64_t psx_hle_ring_seq();
const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq);
