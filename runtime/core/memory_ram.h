// Main RAM and the BIOS ROM image as readers beside the bus reach them: the pointers to the arrays
// that hold them, and the word and half loads at a RAM offset. The cycle-accounted loads and the
// code-write tracking read memory through this header without the rest of the bus.
#pragma once

#include <cstdint>

#include "platform/byte_io.h"
#include "runtime/core/memory_map.h"

// Main RAM; generated code's inline fast path reads through this pointer.
extern uint8_t* g_psx_ram;
uint8_t* memory_get_ram_ptr();
const uint8_t* memory_get_bios_rom_ptr();

// Reads a RAM word or half at a RAM offset. A misaligned access at the end of RAM wraps within the
// array (the next byte of the mirror), so no access ever leaves it.
inline uint32_t memory_ram_load_word(uint32_t offset)
{
    if (offset <= kPsxRamSize - 4)
        return platform::le_get_u32(g_psx_ram + offset);
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i)
        value |= uint32_t(g_psx_ram[(offset + i) & kPsxRamOffsetMask]) << (8 * i);
    return value;
}

inline uint32_t memory_ram_load_half(uint32_t offset)
{
    if (offset <= kPsxRamSize - 2)
        return platform::le_get_u16(g_psx_ram + offset);
    return uint32_t(g_psx_ram[offset & kPsxRamOffsetMask]) | (uint32_t(g_psx_ram[(offset + 1) & kPsxRamOffsetMask]) << 8);
}
