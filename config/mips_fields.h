// Guest address forms and the instruction fields that the site checks of the configuration look at.
#pragma once

#include <cstdint>

namespace CorvaneV4::mips {

// Devices and patches compare physical addresses, so KUSEG, KSEG0 and KSEG1 aliases are one site.
inline constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
inline constexpr uint32_t kInstructionBytes = 4;

inline constexpr uint32_t kOpSpecial = 0;
inline constexpr uint32_t kOpAddi = 8;
inline constexpr uint32_t kOpAddiu = 9;
inline constexpr uint32_t kOpSlti = 10;
inline constexpr uint32_t kOpSltiu = 11;
inline constexpr uint32_t kOpLui = 15;
inline constexpr uint32_t kFunctSlt = 42;
inline constexpr uint32_t kFunctSltu = 43;

inline uint32_t opcode(uint32_t word) { return word >> 26; }
inline uint32_t funct(uint32_t word) { return word & 0x3Fu; }
inline uint32_t rs(uint32_t word) { return (word >> 21) & 0x1Fu; }
inline uint32_t imm16(uint32_t word) { return word & 0xFFFFu; }
// Function and shift fields together: an SLT with a zero shift field has 0x2A here.
inline uint32_t low11(uint32_t word) { return word & 0x7FFu; }

}  // namespace CorvaneV4::mips
