// Internals of the memory bus shared by its source files.
#pragma once

#include <cstdint>

#include "platform/byte_io.h"
#include "runtime/core/memory_map.h"

// Main RAM and the BIOS ROM image themselves (memory_ram.cpp), which the bus addresses directly.
extern uint8_t g_psx_ram_array[kPsxRamSize];
extern uint8_t g_psx_bios_rom[kPsxBiosRomSize];

// Width masks of the three access widths, by width in bytes.
template <int W>
inline constexpr uint32_t kWidthMask = W == 4 ? 0xFFFFFFFFu : W == 2 ? 0xFFFFu : 0xFFu;
// The data a store drives on the bus: a byte store drives the CPU register's low 16 bits, which a
// 16-bit device (the SPU) latches whole; memory and 8-bit devices take the byte lane.
template <int W>
inline constexpr uint32_t kStoreDataMask = W == 1 ? 0xFFFFu : kWidthMask<W>;

// Little-endian access of W bytes at an offset of a power-of-two-sized array. An access that
// would run past the end wraps within the array, so a misaligned guest access never reaches
// host memory outside it.
template <int W>
inline uint32_t region_load(const uint8_t* base, uint32_t offset, uint32_t size)
{
    if (offset <= size - W) [[likely]]
        return W == 4 ? platform::le_get_u32(base + offset) : W == 2 ? platform::le_get_u16(base + offset) : base[offset];
    uint32_t value = 0;
    for (uint32_t i = 0; i < uint32_t(W); ++i)
        value |= uint32_t(base[(offset + i) & (size - 1)]) << (8 * i);
    return value;
}

template <int W>
inline void region_store(uint8_t* base, uint32_t offset, uint32_t size, uint32_t value)
{
    if (offset <= size - W) [[likely]] {
        if (W == 4)
            platform::le_put_u32(base + offset, value);
        else if (W == 2)
            platform::le_put_u16(base + offset, uint16_t(value));
        else
            base[offset] = uint8_t(value);
        return;
    }
    for (uint32_t i = 0; i < uint32_t(W); ++i)
        base[(offset + i) & (size - 1)] = uint8_t(value >> (8 * i));
}
