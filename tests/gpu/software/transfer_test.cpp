/*
 * Moves pixel blocks between host arrays and VRAM and within VRAM, and checks wrapping, masking,
 * overlap and which rows are marked dirty. The fixture leaves dirty tracking off, so a test that
 * counts rows turns it on and clears the marks just before the call it measures.
 */
#include "tests/gpu/software/sw_fixture.h"

#include <numeric>

namespace {

TEST_F(SwRaster, TransferInWrapsAtBothVramEdges)
{
    std::vector<uint16_t> p(8 * 4);
    // Values 1 to 32 are all non-zero, so written() below counts each transferred pixel.
    std::iota(p.begin(), p.end(), uint16_t(1));
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_vram_transfer_in(1020, 510, 8, 4, p.data());
    const int ys[4] = {510, 511, 0, 1};
    const int xs[8] = {1020, 1021, 1022, 1023, 0, 1, 2, 3};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(at(xs[j], ys[i]), p[i * 8 + j]) << i << "," << j;
    EXPECT_EQ(written().size(), 32u);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);

    std::vector<uint16_t> back(8 * 4, 0);
    sw_vram_transfer_out(1020, 510, 8, 4, back.data());
    EXPECT_EQ(back, p);
}

// A whole VRAM image put back over a VRAM that differs from it in a few pixels: VRAM then holds the
// image, and only the rows that differed count as drawn; at a higher scale the image goes in whole.
TEST_F(SwRaster, RestoreWritesTheImageAndMarksOnlyTheRowsThatDiffered)
{
    for (size_t i = 0; i < vram.size(); ++i)
        vram[i] = uint16_t(i * 7 + 3);
    std::vector<uint16_t> image = vram;
    const int changed[][2] = {{0, 3}, {1023, 200}, {512, 511}};
    // XOR with a non-zero value is sure to change the pixel. The three pixels lie on different
    // rows, so three rows must be marked.
    for (const auto& c : changed)
        image[size_t(c[1]) * VRAM_W + size_t(c[0])] ^= 0x5555;
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_vram_restore(image.data());
    EXPECT_EQ(vram, image);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
    // The mask holds 64 rows per word: row 200 is bit 8 of word 3.
    for (const auto& c : changed)
        EXPECT_NE(gpu_vram_dirty_mask()[c[1] / 64] & (uint64_t(1) << (c[1] % 64)), 0u) << "row " << c[1];

    // One pixel on row 0 differs, yet at scale 2 all 512 rows count.
    image[5] ^= 1;
    sw_renderer_set_scale(2);
    gpu_vram_dirty_clear();
    sw_vram_restore(image.data());
    EXPECT_EQ(vram, image);
    EXPECT_EQ(gpu_vram_dirty_row_count(), VRAM_H);
}

TEST_F(SwRaster, TransfersIgnoreNullAndEmptyRectangles)
{
    uint16_t one = 7;
    sw_vram_transfer_in(0, 0, 1, 1, nullptr);
    sw_vram_transfer_in(0, 0, 0, 1, &one);
    sw_vram_transfer_in(0, 0, 1, -1, &one);
    EXPECT_TRUE(written().empty());
    sw_vram_transfer_out(0, 0, 1, 1, nullptr);
    sw_vram_transfer_out(0, 0, -1, 1, &one);
    EXPECT_EQ(one, 7);
}

TEST_F(SwRaster, TransferInIgnoresMaskAndDrawArea)
{
    at(5, 5) = 0x8000;
    sw_set_mask_bits(0, 1);
    sw_set_draw_area(0, 0, 0, 0);
    const uint16_t px = 0x1234;
    sw_vram_transfer_in(5, 5, 1, 1, &px);
    EXPECT_EQ(at(5, 5), 0x1234);
}

TEST_F(SwRaster, CopyDownwardRereadsRowsItHasWritten)
{
    for (int x = 0; x < 4; ++x) {
        at(x, 10) = uint16_t(0x10 + x);
        at(x, 11) = uint16_t(0x20 + x);
        at(x, 12) = uint16_t(0x30 + x);
    }
    // Rows are copied top down, so row 11 is overwritten before it is read and row 10 spreads
    // through 11 to 13. Buffering the whole rectangle would put 0x20 at the start of row 12.
    sw_copy_rect(0, 10, 0, 11, 4, 3);
    for (int y = 11; y <= 13; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(at(x, y), 0x10 + x) << x << "," << y;
}

TEST_F(SwRaster, CopyWithinARowBehavesAsThroughABuffer)
{
    for (int x = 0; x < 8; ++x)
        at(x, 0) = uint16_t(x + 1);
    // Copying pixel by pixel from the left without a buffer would repeat 1, 2 along the row.
    sw_copy_rect(0, 0, 2, 0, 6, 1);  // overlapping to the right
    const uint16_t expected[8] = {1, 2, 1, 2, 3, 4, 5, 6};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(at(x, 0), expected[x]) << x;
}

TEST_F(SwRaster, CopyWiderThanVramReadsEachRowOnce)
{
    for (int x = 0; x < VRAM_W; ++x)
        at(x, 3) = uint16_t(x + 1);
    // The last six columns read 0 to 5 again and land on 4 to 9. Column 0 has become 1021 by then,
    // so a second read of the row would put 1021, not 1, in column 4.
    sw_copy_rect(0, 3, 4, 3, VRAM_W + 6, 1);  // columns past 1023 wrap onto the row again
    for (int x = 0; x < VRAM_W; ++x)
        ASSERT_EQ(at(x, 3), ((x - 4) & 1023) + 1) << x;
}

TEST_F(SwRaster, CopyWrapsAndHonoursMaskBits)
{
    at(1023, 511) = 0x0001;
    at(0, 511) = 0x0002;
    at(1, 0) = 0x8000;  // protected destination
    sw_set_mask_bits(1, 1);
    // The source wraps along its own row to (0, 511). The first pixel gains bit 15; the second
    // meets a protected one and is dropped.
    sw_copy_rect(1023, 511, 0, 0, 2, 1);
    EXPECT_EQ(at(0, 0), 0x8001);
    EXPECT_EQ(at(1, 0), 0x8000);
    sw_copy_rect(0, 0, 5, 5, 1, 0);  // no height: nothing
    EXPECT_EQ(at(5, 5), 0);
}

}  // namespace
