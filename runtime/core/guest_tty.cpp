/*
 * Keeps the guest's character output in two forms: a ring of raw bytes for snapshots, and a line
 * buffer printed to stderr. BIOS calls are matched by vector and function number, and their
 * characters pass one at a time through psx_guest_tty_putchar, which feeds both. The running total
 * places each byte in the ring and tells a snapshot how much of it is filled.
 */
#include "runtime/core/guest_tty.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"

namespace {

inline constexpr uint32_t kA0Putchar = 0x3C, kA0Puts = 0x3E;
inline constexpr uint32_t kB0Putchar = 0x3D, kB0Puts = 0x3F;
// Main RAM and its mirrors in every segment; the text is read straight from RAM, never through
// the bus, so printing has no effect on the machine.
inline constexpr uint32_t kNotRamBits = 0x1F800000;
inline constexpr uint32_t kRamMask = 0x1FFFFF;

char* s_guest_tty_ring = nullptr;  // allocated at the first character
uint64_t s_guest_tty_total = 0;
char s_guest_tty_line[kGuestTtyLineMax + 1];
uint32_t s_guest_tty_line_len = 0;

void print_line()
{
    s_guest_tty_line[s_guest_tty_line_len] = '\0';
    std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
    s_guest_tty_line_len = 0;
}

}  // namespace

void psx_guest_tty_putchar(char ch)
{
    if (s_guest_tty_ring == nullptr) {
        s_guest_tty_ring = static_cast<char*>(std::calloc(kGuestTtyRingSize, 1));
        // Without a ring the character is neither counted nor printed; the next one tries the
        // allocation again.
        if (s_guest_tty_ring == nullptr)
            return;
    }
    // The total itself never wraps to the ring size; the mask, which needs a power of two, picks
    // the slot: total 65,537 writes slot 1.
    s_guest_tty_ring[s_guest_tty_total & (kGuestTtyRingSize - 1)] = ch;
    ++s_guest_tty_total;
    if (ch == '\n') {
        print_line();
        return;
    }
    if (ch == '\r')
        return;
    // A full line is printed before the 257th character goes in, which keeps the last array byte
    // free for the terminator.
    if (s_guest_tty_line_len == kGuestTtyLineMax)
        print_line();
    s_guest_tty_line[s_guest_tty_line_len++] = ch;
}

uint32_t psx_guest_tty_snapshot(char* buf, uint32_t max, uint64_t* total)
{
    if (total != nullptr)
        *total = s_guest_tty_total;
    const uint64_t n = std::min<uint64_t>({max, kGuestTtyRingSize, s_guest_tty_total});
    // With a total of 65,540 and max 4, the copy starts at 65,536 and reads slots 0 to 3.
    if (buf != nullptr && s_guest_tty_ring != nullptr)
        for (uint64_t i = 0; i < n; ++i)
            buf[i] = s_guest_tty_ring[(s_guest_tty_total - n + i) & (kGuestTtyRingSize - 1)];
    return uint32_t(n);
}

void psx_guest_tty_reset()
{
    // The ring stays allocated; its old bytes are out of reach because a snapshot is bounded by
    // the total.
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}

void psx_guest_tty_bios_call(uint32_t vector_phys, uint32_t function, uint32_t a0)
{
    const bool a0_table = vector_phys == kPsxVectorA0, b0_table = vector_phys == kPsxVectorB0;
    if ((a0_table && function == kA0Putchar) || (b0_table && function == kB0Putchar)) {
        psx_guest_tty_putchar(char(a0 & 0xFF));
        return;
    }
    if (!((a0_table && function == kA0Puts) || (b0_table && function == kB0Puts)))
        return;
    if ((a0 & kNotRamBits) != 0 || g_psx_ram == nullptr)
        return;
    // A text without its end stops after one ring's worth.
    for (uint32_t i = 0; i < kGuestTtyRingSize; ++i) {
        // Masking after the addition makes a text that runs past the end of RAM continue at
        // address 0.
        const char ch = char(g_psx_ram[(a0 + i) & kRamMask]);
        if (ch == '\0')
            return;
        psx_guest_tty_putchar(ch);
    }
}
