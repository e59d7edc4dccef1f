// Code-write tracking: the dirty-page map, the kernel bless against the ROM, the game-text guard with
// PSX_AOT_BLOCK, and the overlay watch pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "tests/core/sched_fixture.h"

namespace sched_test {
namespace {

class CodeWriteTest : public SchedTest {};

inline bool page_dirty(uint32_t page) { return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1; }

TEST_F(CodeWriteTest, LowRamStoresMarkPagesDirty)
{
    psx_write_byte(0x80005000, 1);
    psx_write_word(0x80010000, 1);
    EXPECT_TRUE(page_dirty(5));
    EXPECT_FALSE(page_dirty(0x10));
    EXPECT_EQ(dirty_ram_is_dirty(0x9C000), 1);  // at or above the overlay floor
    EXPECT_EQ(dirty_ram_is_dirty(g_overlay_region_floor), 1);
    EXPECT_EQ(dirty_ram_is_dirty(kPsxRamOffsetMask), 1);
    EXPECT_EQ(dirty_ram_is_dirty(g_overlay_region_floor - 1), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x200000), 0);
    dirty_ram_mark_executable_range(0x1FF000, 0x2000);  // runs past the end of RAM
    EXPECT_TRUE(page_dirty(511));
    const uint32_t words[2] = {0x3, 0x0};
    dirty_ram_set_bitmap_words(words, 2);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0x3u);
    EXPECT_TRUE(page_dirty(511));  // word 15 was not replaced
}

// A page said to be wholly dirty has every word dirty, with the overlay floor and the text image's
// start on page edges and inside pages; replacing or clearing the map advances the clear counter.
TEST_F(CodeWriteTest, WhollyDirtyPagesAreDirtyAtEveryWord)
{
    const uint32_t floor = g_overlay_region_floor;
    const uint32_t text_lo = g_text_image_lo;
    struct Case {
        uint32_t floor;
        uint32_t text_lo;
    } cases[] = {{0x98000, 0x10000}, {0x98800, 0x10000}, {0x98000, 0x12400}, {0x20C00, 0x20400}};
    dirty_ram_mark_executable_range(0x40000, 0x3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.floor);
        g_overlay_region_floor = c.floor;
        g_text_image_lo = c.text_lo;
        uint32_t whole = 0;
        uint32_t wrong = 0;
        for (uint32_t page = 0; page < kPsxRamSize >> kDirtyRamPageShift; ++page) {
            if (dirty_ram_page_wholly_dirty(page) == 0)
                continue;
            ++whole;
            for (uint32_t offset = page << kDirtyRamPageShift; offset < (page + 1) << kDirtyRamPageShift; offset += 4)
                wrong += dirty_ram_is_dirty(offset) == 0 ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GE(whole, 3u + ((kPsxRamSize - c.floor) >> kDirtyRamPageShift));
        EXPECT_EQ(dirty_ram_page_wholly_dirty(c.floor >> kDirtyRamPageShift), (c.floor & 0xFFF) == 0 ? 1 : 0);
    }
    EXPECT_EQ(dirty_ram_page_wholly_dirty(kPsxRamSize >> kDirtyRamPageShift), 0);
    g_overlay_region_floor = floor;
    g_text_image_lo = text_lo;

    const uint32_t before = g_dirty_ram_clear_gen;
    dirty_ram_mark_executable_range(0x50000, 4);  // gains leave it
    EXPECT_EQ(g_dirty_ram_clear_gen, before);
    dirty_ram_clear_image_baseline();
    EXPECT_NE(g_dirty_ram_clear_gen, before);
    EXPECT_EQ(dirty_ram_page_wholly_dirty(0x40), 0);
    const uint32_t cleared = g_dirty_ram_clear_gen;
    const uint32_t words[1] = {0};
    dirty_ram_set_bitmap_words(words, 1);
    EXPECT_NE(g_dirty_ram_clear_gen, cleared);
}

TEST_F(CodeWriteTest, KernelBlessFollowsTheBytesOfTheBody)
{
    // The fixture's only body, 0x500-0x540, equals the zero ROM while RAM is clear.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x504), 0);  // no body there
    psx_write_word(0x80000510, 0xFFFF);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);  // the mismatch is kept until a write
    psx_write_word(0x80000510, 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    KernelBlessStats stats{};
    psx_kernel_bless_stats(&stats);
    EXPECT_EQ(stats.bodies, 1u);
    EXPECT_EQ(stats.verified, 1u);
    EXPECT_EQ(stats.verifies, 3u);
    EXPECT_EQ(stats.invalidations, 2u);
    EXPECT_EQ(stats.native_hits, 2u);
    psx_kernel_bless_note_range(0x100, 0x500);  // touches the window's first byte
    psx_kernel_bless_stats(&stats);
    EXPECT_EQ(stats.verified, 0u);
}

TEST_F(CodeWriteTest, GameTextGuardComparesOnlyWrittenPages)
{
    std::vector<uint8_t> image(0x3000, 0);
    image[0x1000] = 0x11;
    psx_write_byte(0x80011000, 0x11);
    dirty_ram_register_text_image(0x10000, image.data(), uint32_t(image.size()));
    psx_write_word(0x80011000, 0x11);  // the image's own value
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1);
    psx_write_word(0x80011004, 0x22);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 0x11);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0);  // the 256 bytes compared differ
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0);  // diverged pages stay blocked
    EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);
    // A bless of the new bytes lifts the block; the caller's buffer is left as it was.
    const uint8_t now[4] = {0x22, 0, 0, 0};
    dirty_ram_text_bless(0x11004, now, 4);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1);
    EXPECT_EQ(image[0x1004], 0);
}

// Stores into the pages where an image starts and ends are compared only where the image lies.
TEST_F(CodeWriteTest, GameTextGuardSeesThePagesWhereAnUnalignedImageStartsAndEnds)
{
    static const uint8_t image[8] = {};  // 0x20FFC-0x21003: the end of page 0x20, the start of 0x21
    dirty_ram_register_text_image(0x20FFC, image, sizeof image);
    psx_write_word(0x80020FF8, 1);
    psx_write_word(0x80021004, 1);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 0u);
    psx_write_word(0x80021000, 1);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 1u << (0x21 - 32));
    psx_write_word(0x80020FFC, 1);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 3u);
}

TEST_F(CodeWriteTest, RangeChecksStartAtTheResumePointAndHonourTheBlockList)
{
    ::setenv("PSX_AOT_BLOCK", "0x80020000-0x80020FFF, 0x80030000", 1);
    std::vector<uint8_t> image(0x22000, 0);
    dirty_ram_register_text_image(0x10000, image.data(), uint32_t(image.size()));
    psx_write_byte(0x80012000, 0x5A);  // inside the first range only
    const PsxGameCodeRange ranges[] = {{0x80012000, 0x100}, {0x80013000, 0x100}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(ranges, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvane: PSX_AOT_BLOCK armed with 2 ranges\n");
    uint64_t mismatches = 0;
    TextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    EXPECT_EQ(mismatches, 1u);
    EXPECT_EQ(last.mismatch, 0x12000u);
    EXPECT_EQ(last.live, 0x5Au);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ranges, 2, 0x80013010), 1);  // the first range is skipped

    const PsxGameCodeRange blocked[] = {{0x80020800, 0x10}};
    const PsxGameCodeRange single[] = {{0x80030000, 0x10}};
    const PsxGameCodeRange next[] = {{0x80030004, 0x10}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(blocked, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(single, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(next, 1), 1);
    ::unsetenv("PSX_AOT_BLOCK");
}

TEST_F(CodeWriteTest, OverlayWatchCountsEveryStoreIntoAWatchedPage)
{
    overlay_watch_set_range(0xA0000, 0x1000);
    const uint32_t before = overlay_watch_pagegen_sum(0xA0000, 0x2000);
    psx_write_byte(0x800A0010, 1);
    psx_write_half(0x800A0020, 1);
    psx_write_word(0x800A1000, 1);  // next page, not watched
    EXPECT_EQ(overlay_watch_pagegen_sum(0xA0000, 0x2000), before + 2);
    EXPECT_EQ(overlay_watch_pagegen_sum(0xA0000, 0), 0u);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(overlay_watch_pagegen_sum(0xA0000, 0x2000), before + 4);
}

}  // namespace
}  // namespace sched_test
