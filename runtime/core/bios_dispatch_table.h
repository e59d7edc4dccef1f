// Lookup in the BIOS dispatch table. The table is a sorted array of unique keys searched by binary
// search; a range index built on first use narrows each search to the rows of one 16-byte block of
// key space, so a lookup takes a few dependent loads instead of a dozen.
#pragma once

#include <cstdint>

#include "runtime/core/memory_map.h"

struct PsxBiosDispatchEntry;

// The indexed windows: the kernel's low 64 KiB of RAM and the BIOS ROM. Between them lies the
// game's RAM, asked about at every dispatch into it.
inline constexpr uint32_t kPsxBiosLowWindowSize = 0x10000;
inline bool psx_bios_key_between_windows(uint32_t key) { return key >= kPsxBiosLowWindowSize && key < kPsxBiosRomBase; }
// 1 once the table is indexed and holds no row between the windows; 0 until then or when it does.
extern int32_t g_psx_bios_none_between;

// psx_bios_table_find past the inline miss between the windows.
const PsxBiosDispatchEntry* psx_bios_table_find_indexed(uint32_t key);
// The row for a key, or null.
inline const PsxBiosDispatchEntry* psx_bios_table_find(uint32_t key)
{
    if (g_psx_bios_none_between != 0 && psx_bios_key_between_windows(key))
        return nullptr;
    return psx_bios_table_find_indexed(key);
}
