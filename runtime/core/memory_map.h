// The guest address map: the sizes of RAM, the scratchpad, the BIOS ROM and the mod windows, and
// where each region and the I/O registers stand. Plain constants, below the bus and every module
// that sizes or decodes guest addresses.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPsxRamSize = 0x200000;          // 2 MiB
inline constexpr uint32_t kPsxScratchpadSize = 0x400;      // 1 KiB
inline constexpr uint32_t kPsxBiosRomSize = 0x80000;       // 512 KiB
inline constexpr uint32_t kPsxModWindowSize = 0x100000;    // 1 MiB each

inline constexpr uint32_t kPsxRamOffsetMask = kPsxRamSize - 1;
inline constexpr uint32_t kPsxRamWordOffsetMask = kPsxRamOffsetMask & ~3u;  // the word holding an offset
// Addresses with none of these bits set are RAM (physical addresses below 8 MiB, four mirrors).
inline constexpr uint32_t kPsxRamRegionMask = 0x1F800000;
inline constexpr uint32_t kPsxScratchpadBase = 0x1F800000;
inline constexpr uint32_t kPsxScratchpadEnd = kPsxScratchpadBase + kPsxScratchpadSize - 1;  // inclusive
inline constexpr uint32_t kPsxIoBase = 0x1F801000;
inline constexpr uint32_t kPsxIoEnd = 0x1F803FFF;          // inclusive
inline constexpr uint32_t kPsxSioBase = 0x1F801040;        // the serial port's registers
inline constexpr uint32_t kPsxSioEnd = 0x1F80105F;         // inclusive
inline constexpr uint32_t kPsxBiosRomBase = 0x1FC00000;
inline constexpr uint32_t kPsxCacheCtrlAddress = 0xFFFE0130;
inline constexpr uint32_t kPsxKseg2Start = 0xC0000000;
