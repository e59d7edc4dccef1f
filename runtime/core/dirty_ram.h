// Code-write tracking: which RAM code may still run as its generated function. Kept here: the
// dirty-page map, the game-text guard against the registered reference image, and the kernel bless
// (kernel routines in RAM run natively only while their bytes equal the ROM they were copied from).
// The interpreter's per-page caches and the overlay watch pages grow here in place.
#pragma once

#include <cstdint>

#include "runtime/core/dispatch_tables.h"

// RAM offsets of the start and end of the game's main executable text (set by the shell).
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;
extern int32_t g_dirty_ram_code_gen;

// The RAM range the registered reference image covers (empty without one).
extern uint32_t text_ref_lo;
extern uint32_t text_ref_hi;
inline constexpr uint32_t kDirtyRamLowEnd = 0xFFFF;  // inclusive: the kernel's low RAM

// Store side: called by the RAM store path before the bytes are written. Only stores into low RAM
// or into the reference image have anything to note.
inline bool dirty_ram_store_is_tracked(uint32_t offset)
{
    return offset <= kDirtyRamLowEnd || (offset >= text_ref_lo && offset < text_ref_hi);
}
void dirty_ram_note_store_tracked(uint32_t offset, uint32_t value, uint32_t width);
inline void dirty_ram_note_store(uint32_t offset, uint32_t value, uint32_t width)
{
    if (dirty_ram_store_is_tracked(offset))
        dirty_ram_note_store_tracked(offset, value, width);
}
void kbless_note_write(uint32_t offset);

int32_t dirty_ram_is_dirty(uint32_t offset);
void dirty_ram_mark_executable_range(uint32_t offset, uint32_t len);
void dirty_ram_clear_image_baseline();
void dirty_ram_reset_for_boot();

void dirty_ram_register_text_image(uint32_t offset, const uint8_t* image, uint32_t size);
int32_t dirty_ram_text_image_registered();
int32_t dirty_ram_text_native_ok(uint32_t offset);
int32_t dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count);
int32_t dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count, uint32_t from);

int32_t psx_kernel_bless_dispatchable(uint32_t entry);
// Undecided again, verdicts and window cleared (memory_init).
void psx_kernel_bless_reset();
