// Which RAM words the interpreter has executed and entered at, one bit per word of the 2 MiB RAM,
// and which 4 KiB pages hold executed code. The interpreter sets the bits; code-write tracking
// clears a page's bits when code in it is overwritten; the overlay capture reads them.
#pragma once

#include <cstdint>

#include "runtime/core/memory_map.h"

inline constexpr uint32_t kInterpWordBitmapWords = kPsxRamSize / 4 / 32;  // 16,384
inline constexpr uint32_t kInterpPageShift = 12;
inline constexpr uint32_t kInterpPageBitmapWords = kPsxRamSize / 4096 / 32;  // 16

extern uint32_t g_dirty_ram_exec_pc_bitmap[kInterpWordBitmapWords];
extern uint32_t g_dirty_ram_exec_page_bitmap[kInterpPageBitmapWords];
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[kInterpWordBitmapWords];

// Bit of the RAM word at phys (below 2 MiB) in a word bitmap.
inline void interp_word_bit_set(uint32_t* bitmap, uint32_t phys) { bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31); }
inline bool interp_word_bit(const uint32_t* bitmap, uint32_t phys) { return (bitmap[phys >> 7] >> ((phys >> 2) & 31)) & 1; }
inline void interp_page_bit_set(uint32_t phys) { g_dirty_ram_exec_page_bitmap[phys >> 17] |= 1u << ((phys >> kInterpPageShift) & 31); }
