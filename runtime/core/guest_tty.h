// The guest TTY ring: the newest 64 KiB of the guest's character output, and the line being
// printed. The BIOS's character-output calls feed it as the dispatch loop sees them at the call
// vectors, whoever made the call (generated code or the interpreter).
#pragma once

#include <cstdint>

inline constexpr uint32_t kGuestTtyRingSize = 65536;
inline constexpr uint32_t kGuestTtyLineMax = 256;

void psx_guest_tty_putchar(char ch);
// Copies the newest min(max, ring size, total) bytes, oldest first (nothing for a null buffer);
// returns how many; *total gets the bytes ever written.
uint32_t psx_guest_tty_snapshot(char* buf, uint32_t max, uint64_t* total);
void psx_guest_tty_reset();

// A call through the A0h or B0h vector (vector_phys 0xA0 or 0xB0) with its function number in t1
// and its first argument: putchar (A0h:3Ch, B0h:3Dh) feeds the character, puts (A0h:3Eh, B0h:3Fh)
// the zero-terminated text at that guest address in RAM; other calls feed nothing.
void psx_guest_tty_bios_call(uint32_t vector_phys, uint32_t function, uint32_t a0);
