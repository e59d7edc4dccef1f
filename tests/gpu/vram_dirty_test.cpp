/*
 * Checks the record of which of the 512 VRAM rows have been written, kept as one bit per row.
 * Marks go in as rectangles, row ranges or single rows and are read back through the mask, the row
 * count and the any-dirty query. The state is global, so the fixture resets it before each of its
 * tests and turns tracking off afterwards.
 */
#include <gtest/gtest.h>

#include "runtime/gpu/gpu_vram_dirty.h"

namespace {

// Each mask word holds 64 rows: row 511 is bit 63 of word 7.
bool row_marked(int r) { return (gpu_vram_dirty_mask()[r >> 6] >> (r & 63)) & 1; }

struct DirtyRows : ::testing::Test {
    void SetUp() override
    {
        // The clear must come second, since turning tracking on from off leaves all 512 rows
        // counted as dirty.
        gpu_vram_dirty_set_tracking(1);
        gpu_vram_dirty_clear();
    }
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

TEST_F(DirtyRows, RectangleWrapsAtTheBottomRow)
{
    gpu_vram_dirty_mark_rect(100, 510, 8, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    for (int r : {510, 511, 0, 1})
        EXPECT_TRUE(row_marked(r)) << r;
    EXPECT_FALSE(row_marked(2));
    EXPECT_FALSE(row_marked(509));
}

TEST_F(DirtyRows, FullHeightMarksEverythingAndEmptyWidthNothing)
{
    gpu_vram_dirty_mark_rect(0, 0, 0, 5);
    gpu_vram_dirty_mark_rect(0, 0, 5, 0);
    gpu_vram_dirty_mark_rows(3, -1);
    EXPECT_FALSE(gpu_vram_dirty_any());
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);

    gpu_vram_dirty_mark_rect(7, 9, 3, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_TRUE(row_marked(0) && row_marked(511));
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
}

TEST_F(DirtyRows, SingleRowMarkIgnoresTrackingAndWraps)
{
    gpu_vram_dirty_mark_row_impl(513);
    EXPECT_TRUE(row_marked(1));
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1);
}

TEST(DirtyRowsOff, EverythingCountsAsDirtyWhateverTheBits)
{
    gpu_vram_dirty_set_tracking(0);
    EXPECT_FALSE(gpu_vram_dirty_tracking());
    gpu_vram_dirty_mark_rect(0, 0, 4, 4);  // ignored while off
    EXPECT_FALSE(row_marked(0));
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_TRUE(gpu_vram_dirty_any());

    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);  // the first incremental copy is a full one
    gpu_vram_dirty_set_tracking(0);
}

}  // namespace
