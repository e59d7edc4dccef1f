// Short windows of guest memory for the crash and freeze reports, read straight from RAM and the
// scratchpad (never through the bus, so a report has no side effects) and clipped to their ends.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

inline constexpr uint32_t kScratchpadBase = 0x1F800000;
inline constexpr uint32_t kScratchpadBytes = 1024;
inline constexpr uint32_t kOverlayPeekAddress = 0x80165000;

struct GuestPeek {
    uint32_t addr;
    uint32_t len;          // clipped; 0 for memory that is neither RAM nor scratchpad
    const uint8_t* bytes;  // null when len is 0
};

// A window of want bytes at addr.
GuestPeek guest_peek(uint32_t addr, uint32_t want);

// The four peeks of a report, in order "ra", "s0", "jal_target", "overlay_80165000": around the
// return address, around s0, at the target of the J or JAL that ra returns past, and at the overlay
// area. Without a CPU the first two look at address 0 and there is no jump target.
inline constexpr int kGuestPeekCount = 4;
extern const char* const kGuestPeekNames[kGuestPeekCount];
void guest_report_peeks(const CPUState* cpu, GuestPeek out[kGuestPeekCount]);
