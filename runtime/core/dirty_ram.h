// Code-write tracking: which RAM code may still run as its generated function. Kept here: the
// dirty-page map, the game-text guard against the registered reference image, the kernel bless
// (kernel routines in RAM run natively only while their bytes equal the ROM they were copied from),
// the overlay watch pages, and the invalidation of the interpreter's per-page caches.
#pragma once

#include <cstdint>

#include "runtime/core/dispatch_tables.h"
#include "runtime/core/interp_bitmaps.h"

inline constexpr uint32_t kDirtyRamPageShift = 12;
inline constexpr uint32_t kDirtyRamBitmapWords = 16;  // 512 pages of 4 KiB
inline constexpr uint32_t kDirtyRamLowEnd = 0xFFFF;   // inclusive: the kernel's low RAM

// RAM offsets of the start and end of the game's main executable text (set by the shell).
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;
extern int32_t g_dirty_ram_code_gen;
// The two bounds as the shell reads and sets them for each game, and the generation of the dirty-page
// map (it moves on whenever pages are marked modified or the map is replaced).
uint32_t dirty_ram_text_image_lo();
uint32_t dirty_ram_overlay_region_floor();
void dirty_ram_set_text_bounds(uint32_t text_image_lo, uint32_t overlay_region_floor);
int32_t dirty_ram_code_gen();

// Pages whose stores code-write tracking must see besides the interpreter's executed pages: low RAM
// and the overlay watch pages. This module keeps it in step whenever the watch pages change.
extern uint32_t dirty_ram_store_page_bitmap[kDirtyRamBitmapWords];
// The RAM range the registered reference image covers (empty without one); the low end never
// exceeds the high end. Its stores are tracked too, but not the rest of the pages it touches, where
// game data often lies beside the code.
extern uint32_t dirty_ram_text_ref_lo;
extern uint32_t dirty_ram_text_ref_hi;

static_assert(kDirtyRamBitmapWords == kInterpPageBitmapWords && kDirtyRamPageShift == kInterpPageShift);

// Store side: called by the RAM store path before the bytes are written. Only stores into a page of
// the two bitmaps or overlapping the reference image (at most a word wide) can have anything to
// note; the noting itself tests each kind of page exactly.
// Whether a page's bit is set in a map of one bit per 4 KiB page.
inline bool dirty_ram_page_bit(const uint32_t* bitmap, uint32_t page) { return (bitmap[page / 32] >> (page % 32)) & 1; }

inline bool dirty_ram_store_is_tracked(uint32_t offset)
{
    const uint32_t page = (offset & kPsxRamOffsetMask) >> kDirtyRamPageShift;
    const uint32_t word = page / 32;
    if ((((g_dirty_ram_exec_page_bitmap[word] | dirty_ram_store_page_bitmap[word]) >> (page % 32)) & 1) != 0)
        return true;
    return offset < dirty_ram_text_ref_hi && offset + 3 >= dirty_ram_text_ref_lo;
}
void dirty_ram_note_store_tracked(uint32_t offset, uint32_t value, uint32_t width);
inline void dirty_ram_note_store(uint32_t offset, uint32_t value, uint32_t width)
{
    if (dirty_ram_store_is_tracked(offset))
        dirty_ram_note_store_tracked(offset, value, width);
}
void kbless_note_write(uint32_t offset);

// The dirty map. Every offset of RAM at or above the overlay region's floor counts as modified,
// whatever the switches say, so that case (the code a game loads at run time) is decided inline.
// So is an offset of the text image or above it outside low RAM and the shell's RAM window once
// PSX_FORCE_INTERP is known to be off (g_dirty_ram_force_interp: -1 until read, then 0 or 1): its
// page's bit in the map decides it. The text image is asked about at every dispatch into it.
inline constexpr uint32_t kDirtyRamShellWindowLo = 0x30000;  // the window PSX_SHELLWIN_INTERP
inline constexpr uint32_t kDirtyRamShellWindowHi = 0x5AFFF;  // sends to the interpreter (inclusive)
extern uint32_t dirty_ram_bitmap[kDirtyRamBitmapWords];
extern int32_t g_dirty_ram_force_interp;
int32_t dirty_ram_is_dirty_below_floor(uint32_t offset);
inline int32_t dirty_ram_is_dirty(uint32_t offset)
{
    if (offset >= g_overlay_region_floor && offset <= kPsxRamOffsetMask)
        return 1;
    const bool by_page_bit = g_dirty_ram_force_interp == 0 && offset >= g_text_image_lo && offset > kDirtyRamLowEnd &&
                             offset <= kPsxRamOffsetMask && (offset < kDirtyRamShellWindowLo || offset > kDirtyRamShellWindowHi);
    if (by_page_bit)
        return int32_t(dirty_ram_page_bit(dirty_ram_bitmap, offset >> kDirtyRamPageShift));
    return dirty_ram_is_dirty_below_floor(offset);
}
// Whether every offset of the 4 KiB page counts as modified: 0 when any may not (an edge of the
// overlay floor or of the text image inside the page counts as "may not").
int32_t dirty_ram_page_wholly_dirty(uint32_t page);
// Advanced whenever a page may stop counting as modified (the map replaced or cleared): a page seen
// wholly dirty stays so while this keeps its value.
extern uint32_t g_dirty_ram_clear_gen;
void dirty_ram_mark_executable_range(uint32_t offset, uint32_t len);
// RAM over (offset, len) rewritten behind the bus (a state load): the kernel bless and the text
// guard's acceptances there no longer hold.
void dirty_ram_note_range_replaced(uint32_t offset, uint32_t len);
void dirty_ram_clear_image_baseline();
uint32_t dirty_ram_get_bitmap();
uint32_t dirty_ram_get_bitmap_word(uint32_t i);
uint32_t dirty_ram_get_bitmap_word_count();
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n);
void dirty_ram_reset_for_boot();

// The game-text guard.
// The buffer stays the caller's and is never written: the first bless that changes the reference
// takes a copy of its own.
void dirty_ram_register_text_image(uint32_t offset, const uint8_t* image, uint32_t size);
int32_t dirty_ram_text_image_registered();
int32_t dirty_ram_text_native_ok(uint32_t offset);
int32_t dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count);
int32_t dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count, uint32_t from);
void dirty_ram_text_bless(uint32_t offset, const uint8_t* source, uint32_t len);
struct TextExactMismatch {
    uint32_t range_lo;
    uint32_t range_len;
    uint32_t mismatch;
    uint32_t live;
    uint32_t ref;
};
// Why the guard refused a set of ranges, for a memo of the refusal: refused with nothing counted
// (no reference image, no ranges), refused and counted as blocked (the ranges or their resume
// point are refused whatever RAM holds), or refused at a byte that differs from the reference.
enum TextRefusalKind : uint8_t { kTextRefusedSilently = 0, kTextRefusedCounted = 1, kTextRefusedAtByte = 2 };
struct TextRefusal {
    TextRefusalKind kind;
    TextExactMismatch mismatch;  // for kTextRefusedAtByte
};
// dirty_ram_text_native_ok_ranges_from that also says why it refused.
int32_t dirty_ram_text_native_ok_ranges_why(const PsxGameCodeRange* ranges, uint32_t count, uint32_t from,
                                            TextRefusal* why);
// The epoch of the guard's refusals: it changes whenever a refusal given before may no longer be
// given as it was (another reference image or a bless of it, RAM replaced wholesale, or a write into
// a page that a refusal at a byte was noted on). Within one epoch a silent or counted refusal still
// holds, and a refusal at a byte holds while RAM keeps that byte.
extern uint64_t g_dirty_ram_text_epoch;
// Notes that a refusal at a byte depends on the bytes of these ranges: a write into their pages
// ends the epoch.
void dirty_ram_text_refusal_watch(const PsxGameCodeRange* ranges, uint32_t count);
// Whether a refusal noted in the current epoch still holds; if so it is counted again exactly as
// the guard counts it.
bool dirty_ram_text_refusal_repeat(const TextRefusal& why);
// What an acceptance of the guard (ranges found equal to the reference) rests on: the acceptance
// epoch, which changes whenever RAM or the reference may have changed wholesale (another image, a
// bless, a state load, a reset), and a store generation per page, which moves at every store into
// the page that writes bytes the reference does not hold there (or crosses an edge of the image)
// and at every range marked modified. While neither has moved, RAM over the accepted ranges still
// equals the reference.
inline constexpr uint32_t kDirtyRamPageCount = kDirtyRamBitmapWords * 32;
extern uint64_t g_dirty_ram_text_accept_epoch;
extern uint32_t g_dirty_ram_text_page_gen[kDirtyRamPageCount];
// The store generations of pages first to last (inclusive) added up.
inline uint32_t dirty_ram_text_pages_gen(uint32_t first_page, uint32_t last_page)
{
    uint32_t sum = 0;
    for (uint32_t page = first_page; page <= last_page; ++page)
        sum += g_dirty_ram_text_page_gen[page];
    return sum;
}
uint64_t dirty_ram_text_native_blocked();
uint32_t dirty_ram_text_diverged_pages();
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, TextExactMismatch* last);

// The kernel bless.
int32_t psx_kernel_bless_dispatchable(uint32_t entry);
void psx_kernel_bless_note_range(uint32_t offset, uint32_t len);
struct KernelBlessStats {
    uint64_t bodies;
    uint64_t verified;
    uint64_t mismatched;
    uint64_t native_hits;
    uint64_t verifies;
    uint64_t invalidations;
};
void psx_kernel_bless_stats(KernelBlessStats* out);
// Undecided again, verdicts and window cleared (memory_init).
void psx_kernel_bless_reset();

// The overlay watch pages.
void overlay_watch_set_range(uint32_t offset, uint32_t len);
uint32_t overlay_watch_pagegen_sum(uint32_t offset, uint32_t len);
void overlay_watch_invalidate_after_ram_restore();
