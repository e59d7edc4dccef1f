#include "runtime/core/bios_dispatch_table.h"

#include "runtime/core/dispatch_tables.h"
#include "runtime/core/memory.h"

namespace {

// Indexed key windows: the low 64 KiB of RAM (the kernel) and the BIOS ROM, in 16-byte blocks
// (four instructions: most blocks hold at most one row, so most lookups need no halving at all).
inline constexpr uint32_t kBlockShift = 4;
inline constexpr uint32_t kLowBlocks = kPsxBiosLowWindowSize >> kBlockShift;
inline constexpr uint32_t kRomBlocks = kPsxBiosRomSize >> kBlockShift;

int32_t s_rows = -1;  // counted from the zero-terminated table on first use
// First row whose key is at or above each block's start; one entry more for the end.
uint32_t s_low_index[kLowBlocks + 1];
uint32_t s_rom_index[kRomBlocks + 1];

// Fills index[b] with the first row whose key is at least base + b * block size.
void build_window(uint32_t* index, uint32_t blocks, uint32_t base, uint32_t rows)
{
    uint32_t row = 0;
    for (uint32_t b = 0; b <= blocks; ++b) {
        const uint64_t start = uint64_t(base) + (uint64_t(b) << kBlockShift);
        while (row < rows && dispatch_table[row].key < start)
            ++row;
        index[b] = row;
    }
}

uint32_t rows()
{
    if (s_rows < 0) {
        uint32_t n = 0;
        while (dispatch_table[n].key != 0 || dispatch_table[n].fn != nullptr)
            ++n;
        build_window(s_low_index, kLowBlocks, 0, n);
        build_window(s_rom_index, kRomBlocks, kPsxBiosRomBase, n);
        s_rows = int32_t(n);
        g_psx_bios_none_between = s_low_index[kLowBlocks] >= s_rom_index[0] ? 1 : 0;
    }
    return uint32_t(s_rows);
}

}  // namespace

int32_t g_psx_bios_none_between = 0;

const PsxBiosDispatchEntry* psx_bios_table_find_indexed(uint32_t key)
{
    uint32_t lo = 0;
    uint32_t end = rows();
    if (key < kPsxBiosLowWindowSize) {
        lo = s_low_index[key >> kBlockShift];
        end = s_low_index[(key >> kBlockShift) + 1];
    } else if (key - kPsxBiosRomBase < kPsxBiosRomSize) {
        const uint32_t block = (key - kPsxBiosRomBase) >> kBlockShift;
        lo = s_rom_index[block];
        end = s_rom_index[block + 1];
    } else if (key < kPsxBiosRomBase) {
        // Between the two windows (the game's RAM, asked about at every dispatch into it): the rows
        // there, usually none.
        lo = s_low_index[kLowBlocks];
        end = s_rom_index[0];
    } else {
        lo = s_rom_index[kRomBlocks];
    }
    if (lo >= end)
        return nullptr;
    // Binary search of rows lo to end - 1, halving without a data-dependent branch.
    const PsxBiosDispatchEntry* base = &dispatch_table[lo];
    uint32_t n = end - lo;
    while (n > 1) {
        const uint32_t half = n / 2;
        base = base[half].key <= key ? base + half : base;
        n -= half;
    }
    return base->key == key ? base : nullptr;
}
