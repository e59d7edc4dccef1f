// Decoding through the ports: output sizes and formats, the stop reason of a cut stream, and the
// bulk DMA input against the word path.
#include <gtest/gtest.h>

#include <random>

#include "platform/byte_io.h"
#include "runtime/mdec/mdec.h"
#include "runtime/mdec/mdec_state.h"
#include "tests/mdec/mdec_fixture.h"

namespace mdec_test {
namespace {

// The count of 6 in the command covers twelve halfwords, a DC word and an end code for each block.
// Output is 16 x 16 x 3 = 768 bytes, four per read, so status bit 31 stays clear through read 191
// and sets with read 192.
TEST_F(Mdec, OneMacroblockIn24BitsIs768BytesDrainedBy192Reads)
{
    send(kDecode24 | 6, dc_macroblock(0, 0, 0));
    EXPECT_EQ(mdec.output_size, 768u);
    EXPECT_EQ(mdec_read(kStatus) & (1u << 31), 0u);
    for (int i = 0; i < 191; ++i)
        EXPECT_EQ(mdec_read(kData), 0x80808080u);  // grey, unsigned
    EXPECT_EQ(mdec_read(kStatus) & (1u << 31), 0u);
    mdec_read(kData);
    EXPECT_NE(mdec_read(kStatus) & (1u << 31), 0u);
    EXPECT_EQ(mdec.output_size, 0u);
    EXPECT_EQ(mdec.output_pos, 0u);

    send(kDecode24 | (1u << 26) | 6, dc_macroblock(0, 0, 0));  // signed grey is zero
    EXPECT_EQ(mdec_read(kData), 0u);
}

TEST_F(Mdec, FifteenBitPixelsCarryBit15AndTheSignedFlip)
{
    struct Case {
        uint32_t flags;
        uint32_t pair;  // two grey pixels
    };
    // Grey is 16 in each five-bit component: 16 + (16 << 5) + (16 << 10) = 0x4210. Command bit 25
    // adds bit 15, giving 0xC210; bit 26 selects signed output, where grey becomes 0.
    for (const Case& c : {Case{0, 0x42104210}, Case{1u << 25, 0xC210C210}, Case{1u << 26, 0}}) {
        send(kDecode15 | c.flags | 6, dc_macroblock(0, 0, 0));
        EXPECT_EQ(mdec.output_size, 512u);
        EXPECT_EQ(mdec_read(kData), c.pair) << std::hex << c.flags;
        // Only one word of the 512 bytes was read; the reset drops the rest before the next case.
        mdec_write(kStatus, 0x80000000);
    }
}

TEST_F(Mdec, ACutStreamOutputsTheWholeMacroblocksBeforeItAndRecordsWhereItStopped)
{
    struct Case {
        size_t second_blocks;  // blocks of the second macroblock present
        uint32_t stop_reason;
    };
    // With nothing of the second macroblock present the reason is 1; otherwise it is 2 plus the
    // blocks present, so 2 blocks (Cr and Cb, Y1 missing) give 4.
    for (const Case& c : {Case{2, 4}, Case{1, 3}, Case{5, 7}, Case{0, 1}}) {
        std::vector<uint16_t> stream = dc_macroblock(0, 0, 0);
        for (size_t b = 0; b < c.second_blocks; ++b)
            stream.insert(stream.end(), {0, kEnd});
        send(kDecode24 | uint32_t(stream.size() / 2), stream);
        MdecDebugState s{};
        mdec_debug_get_state(&s);
        EXPECT_EQ(s.decode_stop_reason, c.stop_reason) << c.second_blocks;
        EXPECT_EQ(s.output_size, 768u) << c.second_blocks;
        EXPECT_EQ(s.decode_macroblocks, 1u);
        // Blocks of the unfinished macroblock are counted although they give no output: with 2
        // present the count is 8.
        EXPECT_EQ(s.decode_blocks, 6 + c.second_blocks);
        mdec_write(kStatus, 0x80000000);
    }
}

TEST_F(Mdec, MonochromeBlocksAreSamplesFlippedToUnsigned)
{
    // Each word is one whole block, and each block gives 64 bytes and counts as a macroblock here.
    send(kDecodeMono8 | 2, {0x0400, kEnd, 0x0400, kEnd});
    ASSERT_EQ(mdec.output_size, 128u);
    EXPECT_EQ(mdec_read(kData), 0x80808080u);
    EXPECT_EQ(mdec.decode_macroblocks, 2u);
}

// The same random stream through mdec_dma_write_words and word by word (while the decoder is
// write-ready, as the DMA's word path does) leaves identical output and state.
TEST_F(Mdec, BulkDmaInputEqualsTheWordPath)
{
    std::mt19937 rng(7);
    std::vector<uint32_t> words;
    for (int command = 0; command < 4; ++command) {
        const uint32_t n = 30 + rng() % 200;
        words.push_back((command % 2 ? kDecode15 : kDecode24) | n);
        for (uint32_t i = 0; i < n; ++i)
            words.push_back(rng() % 5 == 0 ? 0xFE00FE00u : rng());
    }
    std::vector<uint8_t> bytes(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i)
        platform::le_put_u32(&bytes[4 * i], words[i]);

    const auto run = [&](bool bulk) {
        mdec_init();
        // Initialisation leaves the scale table zero, which would turn every block grey and hide
        // differences in the coefficients.
        send(0x60000000, std::vector<uint16_t>(64, 0x5A82));
        std::vector<uint8_t> out;
        size_t at = 0;
        while (at < words.size()) {
            if (bulk) {
                at += mdec_dma_write_words(bytes.data() + 4 * at, uint32_t(words.size() - at));
            } else {
                while (at < words.size() && mdec_dma_write_ready())
                    mdec_dma_write_word(words[at++]);
            }
            // Pending output holds back further input, so each pass must empty it before more
            // words are taken.
            const std::vector<uint8_t> drained = drain();
            out.insert(out.end(), drained.begin(), drained.end());
        }
        MdecDebugState s{};
        mdec_debug_get_state(&s);
        // Appending the stop reason and block count lets one vector comparison cover both output
        // and state.
        out.push_back(uint8_t(s.decode_stop_reason));
        out.push_back(uint8_t(s.decode_blocks));
        return out;
    };
    const std::vector<uint8_t> bulk = run(true);
    // Without this, two runs that decoded nothing would pass as equal.
    EXPECT_GT(bulk.size(), 768u);
    EXPECT_EQ(bulk, run(false));
}

}  // namespace
}  // namespace mdec_test
