// Bits of the status register (COP0 12) and the cause register's exception code that exceptions, system calls and thread switches use, and
// the push and pop of its three-level mode stack (interrupt enable and kernel/user mode pairs), and
// the EPC that stands for no point to resume at.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSrIec = 0x1;          // current interrupt enable
inline constexpr uint32_t kSrIm2 = 1u << 10;     // hardware interrupt mask bit of the controller
inline constexpr uint32_t kSrBev = 1u << 22;     // exception vectors in ROM
inline constexpr uint32_t kSrSoftMask = 0x300;   // software interrupt bits (also in CAUSE)
inline constexpr uint32_t kCauseExcCode = 0x7C;  // CAUSE: the exception code field
inline constexpr uint32_t kSrModeStack = 0x3F;
inline constexpr uint32_t kSrModePushed = 0x3C;
inline constexpr uint32_t kSrModePopped = 0x0F;

inline uint32_t psx_sr_push(uint32_t sr) { return (sr & ~kSrModeStack) | ((sr << 2) & kSrModePushed); }
inline uint32_t psx_sr_pop(uint32_t sr) { return (sr & ~kSrModeStack) | ((sr >> 2) & kSrModePopped); }
// RFE: bits 2 to 5 move to bits 0 to 3, and bits 4 and 5 stay as they were.
inline uint32_t psx_sr_rfe(uint32_t sr) { return (sr & ~kSrModePopped) | ((sr >> 2) & kSrModePopped); }

// The guest word that stands for "no compiled point to resume at" when it is the EPC.
inline constexpr uint32_t kPsxExceptionSentinel = 0x80000048;
