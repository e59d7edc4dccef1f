#include "runtime/core/guest_tty.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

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
        if (s_guest_tty_ring == nullptr)
            return;
    }
    s_guest_tty_ring[s_guest_tty_total & (kGuestTtyRingSize - 1)] = ch;
    ++s_guest_tty_total;
    if (ch == '\n') {
        print_line();
        return;
    }
    if (ch == '\r')
        return;
    if (s_guest_tty_line_len == kGuestTtyLineMax)
        print_line();
    s_guest_tty_line[s_guest_tty_line_len++] = ch;
}

uint32_t psx_guest_tty_snapshot(char* buf, uint32_t max, uint64_t* total)
{
    if (total != nullptr)
        *total = s_guest_tty_total;
    const uint64_t n = std::min<uint64_t>({max, kGuestTtyRingSize, s_guest_tty_total});
    if (buf != nullptr && s_guest_tty_ring != nullptr)
        for (uint64_t i = 0; i < n; ++i)
            buf[i] = s_guest_tty_ring[(s_guest_tty_total - n + i) & (kGuestTtyRingSize - 1)];
    return uint32_t(n);
}

void psx_guest_tty_reset()
{
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}
