// The guest TTY ring: the newest 64 KiB of the guest's character output, and the line being
// printed. Nothing in this system feeds it yet.
#pragma once

#include <cstdint>

inline constexpr uint32_t kGuestTtyRingSize = 65536;
inline constexpr uint32_t kGuestTtyLineMax = 256;

void psx_guest_tty_putchar(char ch);
// Copies the newest min(max, ring size, total) bytes, oldest first (nothing for a null buffer);
// returns how many; *total gets the bytes ever written.
uint32_t psx_guest_tty_snapshot(char* buf, uint32_t max, uint64_t* total);
void psx_guest_tty_reset();
