// Commands, parameter collection, status, reset, the DMA readiness and the movie-activity window.
#include <gtest/gtest.h>

#include "runtime/core/psx_cycles.h"
#include "runtime/mdec/mdec.h"
#include "runtime/mdec/mdec_state.h"
#include "tests/mdec/mdec_fixture.h"

namespace mdec_test {
namespace {

// The low 16 status bits hold the words still expected minus one, so an idle decoder shows 0xFFFF.
// Reading the data port with no output returns 0 and is counted as an underflow.
TEST_F(Mdec, AfterInitTheStatusReadsIdleAndADataReadUnderflows)
{
    EXPECT_EQ(mdec_read(kStatus), 0x8604FFFFu);
    EXPECT_EQ(mdec_read(kData), 0u);
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    EXPECT_EQ(s.dma_read_underflows, 1u);
    EXPECT_EQ(s.last_status, 0x8604FFFFu);
    // Quantisation starts at 1 and the scale table at 0, so a test that needs a real picture must
    // load its own tables.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(mdec.quant_luma[i], 1);
        EXPECT_EQ(mdec.quant_chroma[i], 1);
        EXPECT_EQ(mdec.scale_table[i], 0);
    }
}

TEST_F(Mdec, ScaleCommandStoresTheTableTransposedAndShiftedAndShowsTheWordsLeft)
{
    mdec_write(kData, 0x60000000);
    EXPECT_EQ(mdec_read(kStatus), 0xA004001Fu);  // busy, 32 words still expected (depth 0 from the command)
    for (uint32_t i = 0; i < 32; ++i) {
        // Entry i is i x 16 - 512, so the table runs from -512 to 496 and its sign has to survive
        // the shift.
        const uint32_t lo = (2 * i) * 16 - 512, hi = (2 * i + 1) * 16 - 512;
        mdec_write(kData, (lo & 0xFFFF) | (hi << 16));
        // After 31 words one is still expected, and 1 - 1 reads as 0.
        if (i == 30) {
            EXPECT_EQ(mdec_read(kStatus) & 0xFFFF, 0u);
        }
    }
    EXPECT_EQ(mdec_read(kStatus), 0x8004FFFFu);
    // Entry 10 (row 1, column 2) is 160 - 512 = -352; it is stored at 2 x 8 + 1 = 17 as -352 / 8 =
    // -44.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(mdec.scale_table[(i & 7) * 8 + (i >> 3)], int16_t((i * 16 - 512) >> 3)) << i;
}

TEST_F(Mdec, QuantCommandsSetLuminanceAloneOrBothTables)
{
    std::vector<uint16_t> table(32);
    for (uint16_t i = 0; i < 32; ++i)
        table[i] = uint16_t((2 * i) | ((2 * i + 1) << 8));
    send(0x40000000, table);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(mdec.quant_luma[i], i);
        EXPECT_EQ(mdec.quant_chroma[i], i);
    }
    std::vector<uint16_t> both = table;
    // The low byte counts up from 0x80 and the high byte stays 0x80, so entry 62 is 0x9F and entry
    // 63 is 0x80.
    for (uint16_t i = 0; i < 32; ++i)
        both.push_back(uint16_t(0x8080 + i));
    send(0x40000001, both);
    EXPECT_EQ(mdec.quant_luma[63], 63);
    EXPECT_EQ(mdec.quant_chroma[0], 0x80);
    EXPECT_EQ(mdec.quant_chroma[62], 0x9F);
    EXPECT_EQ(mdec.quant_chroma[63], 0x80);
    EXPECT_EQ(mdec_read(kStatus) & (1u << 29), 0u);
}

TEST_F(Mdec, ADecodeOfNoWordsLeavesTheDecoderIdleAndIsNoColourDecode)
{
    // A count of zero starts no collection: the busy bit stays clear and the words-left field
    // stays at 0xFFFF.
    mdec_write(kData, 0x20000000);
    EXPECT_EQ(mdec_read(kStatus) & 0xE000FFFF, 0x8000FFFFu);
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    EXPECT_EQ(mdec_recently_active(30), 0);
}

TEST_F(Mdec, ResetKeepsTablesAndReturnsToIdle)
{
    // A value initialisation does not give, so finding it after the reset shows the table was
    // kept, not rebuilt.
    mdec.quant_luma[5] = 9;
    send(kDecode24 | 6, dc_macroblock(0, 0, 0));
    ASSERT_EQ(mdec_dma_read_ready(), 1);
    mdec_write(kStatus, 0x80000000);
    EXPECT_EQ(mdec_read(kStatus), 0x8604FFFFu);
    EXPECT_EQ(mdec.quant_luma[5], 9);
    mdec_write(kStatus, 0x60000000);  // both DMA enables
    // With no output pending, only bit 28 joins the idle status.
    EXPECT_EQ(mdec_read(kStatus), 0x9604FFFFu);
}

TEST_F(Mdec, DmaReadinessFollowsPendingOutputAndCollection)
{
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    mdec_write(kData, kDecode24 | 6);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    // Each word is a zero DC in the low half and an end code in the high half, so six of them
    // complete one macroblock.
    for (int i = 0; i < 6; ++i)
        mdec_write(kData, 0xFE000000);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    EXPECT_EQ(mdec_dma_write_ready(), 0);  // even though a new command could be taken
    // The reset bit is clear in this write, so the pending output survives and status bit 31 stays
    // clear.
    mdec_write(kStatus, 1u << 28);         // nothing but DMA-out request bits change
    EXPECT_EQ(mdec_read(kStatus) & 0xF8000000, 0x60000000u);
}

TEST_F(Mdec, RecentlyActiveCoversFramesAfterAColourDecodeOnly)
{
    EXPECT_EQ(mdec_recently_active(8), 0);
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    psx_cycle_count = 5000000;
    // Compared as a difference, so the test does not depend on where the count starts; the
    // monochrome decode counts here too.
    const uint32_t decodes = mdec_get_decode_count();
    send(kDecodeMono8 | 1, {0, kEnd});
    EXPECT_EQ(mdec_recently_active(8), 0);  // monochrome decodes do not count
    send(kDecode15 | 6, dc_macroblock(0, 0, 0));
    EXPECT_EQ(mdec_get_decode_count() - decodes, 2u);
    // The last cycle inside the 8-frame window: the limit is inclusive, and one cycle more falls
    // outside it but still within 30 frames.
    psx_cycle_count += 2878848;
    EXPECT_EQ(mdec_recently_active(8), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 2878848);
    ++psx_cycle_count;
    EXPECT_EQ(mdec_recently_active(8), 0);
    EXPECT_EQ(mdec_recently_active(30), 1);
}

}  // namespace
}  // namespace mdec_test
