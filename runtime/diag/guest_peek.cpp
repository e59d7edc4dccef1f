/*
 * Picks the few places of guest memory a report shows and hands each out as a clipped pointer.
 * guest_report_peeks works out the addresses, most of them from the CPU's registers, and
 * guest_peek does the bounds work for each. The jump target takes two steps: a peek at the calling
 * instruction, then one at the address decoded from it. No bytes are copied, so a window shows
 * whatever the memory holds when it is read.
 */
#include "runtime/diag/guest_peek.h"

#include "platform/byte_io.h"
#include "runtime/core/memory.h"

namespace {

inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;
inline constexpr uint32_t kNotRamBits = 0x1F800000;
inline constexpr uint32_t kRamMask = 0x1FFFFF;
inline constexpr uint32_t kRamBytes = kRamMask + 1;

inline constexpr uint32_t kRaPeekBefore = 32, kRaPeekBytes = 64;
inline constexpr uint32_t kS0PeekBefore = 16, kS0PeekBytes = 48;
inline constexpr uint32_t kTargetPeekBytes = 64, kOverlayPeekBytes = 64;
inline constexpr uint32_t kCallInstructionBack = 8;
inline constexpr uint32_t kOpJ = 2, kOpJal = 3;
inline constexpr uint32_t kJumpIndexMask = 0x03FFFFFF;
inline constexpr uint32_t kJumpRegionMask = 0xF0000000;
inline constexpr int kRegS0 = 16;

// An address below the margin stays as it is, since subtracting would wrap to the top of the
// address space.
uint32_t back_off(uint32_t addr, uint32_t before) { return addr < before ? addr : addr - before; }

}  // namespace

const char* const kGuestPeekNames[kGuestPeekCount] = {"ra", "s0", "jal_target", "overlay_80165000"};

GuestPeek guest_peek(uint32_t addr, uint32_t want)
{
    const uint32_t phys = addr & kPhysMask;
    if (phys >= kScratchpadBase && phys < kScratchpadBase + kScratchpadBytes) {
        const uint8_t* pad = memory_get_scratchpad_ptr();
        const uint32_t offset = phys - kScratchpadBase;
        const uint32_t left = kScratchpadBytes - offset;
        if (pad != nullptr)
            return {addr, want < left ? want : left, pad + offset};
    } else if ((addr & kNotRamBits) == 0 && g_psx_ram != nullptr) {
        // Addresses up to 0x7FFFFF pass the test and fold onto the 2 MiB of RAM: 0x80200010 gives
        // offset 0x10.
        const uint32_t offset = addr & kRamMask;
        const uint32_t left = kRamBytes - offset;
        return {addr, want < left ? want : left, g_psx_ram + offset};
    }
    return {addr, 0, nullptr};
}

void guest_report_peeks(const CPUState* cpu, GuestPeek out[kGuestPeekCount])
{
    const uint32_t ra = cpu != nullptr ? cpu->gpr[kPsxRegRa] & ~3u : 0;
    const uint32_t s0 = cpu != nullptr ? cpu->gpr[kRegS0] & ~3u : 0;
    out[0] = guest_peek(back_off(ra, kRaPeekBefore), kRaPeekBytes);
    out[1] = guest_peek(back_off(s0, kS0PeekBefore), kS0PeekBytes);
    out[2] = {0, 0, nullptr};
    if (cpu != nullptr && ra >= kCallInstructionBack) {
        // A MIPS call returns past its delay slot, so the call sits 8 bytes before ra.
        const uint32_t site = ra - kCallInstructionBack;
        const GuestPeek call = guest_peek(site, 4);
        if (call.len == 4) {
            const uint32_t word = platform::le_get_u32(call.bytes);
            const uint32_t op = word >> 26;
            // The word 0x0C059400 at 0x80010000 has opcode 3, and its index shifted left by two,
            // with the site's top four bits, gives 0x80165000.
            if (op == kOpJ || op == kOpJal)
                out[2] = guest_peek(((word & kJumpIndexMask) << 2) | (site & kJumpRegionMask), kTargetPeekBytes);
        }
    }
    out[3] = guest_peek(kOverlayPeekAddress, kOverlayPeekBytes);
}
