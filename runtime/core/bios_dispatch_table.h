// Lookup in the BIOS dispatch table. The table is a sorted array of unique keys searched by binary
// search; a range index built on first use narrows each search to the rows of one 16-byte block of
// key space, so a lookup takes a few dependent loads instead of a dozen.
#pragma once

#include <cstdint>

struct PsxBiosDispatchEntry;

// The row for a key, or null.
const PsxBiosDispatchEntry* psx_bios_table_find(uint32_t key);
