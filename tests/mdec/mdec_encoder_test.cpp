// The fixture encoder against the decoder: an encoded picture decodes close to the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/mdec/mdec.h"
#include "tests/mdec/mdec_fixture.h"
#include "tools/fixture/mdec_encoder.h"

namespace mdec_test {
namespace {

TEST_F(Mdec, AnEncodedPictureDecodesCloseToTheOriginal)
{
    constexpr int kWidth = 48, kHeight = 32;
    std::vector<uint8_t> rgb(3 * kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[3 * (y * kWidth + x)];
            p[0] = uint8_t(40 + 4 * x);
            p[1] = uint8_t(200 - 5 * y);
            p[2] = uint8_t(90 + 2 * (x + y));
        }
    load_encoder_tables();
    const std::vector<uint32_t> words =
        fixture::mdec_decode_command_words(fixture::mdec_encode_picture(rgb.data(), kWidth, kHeight, fixture::mdec_quant_table()), true);
    for (uint32_t w : words)
        mdec_write(kData, w);
    const std::vector<uint8_t> out = drain();
    ASSERT_EQ(out.size(), rgb.size());

    // Macroblocks arrive column by column, each 16x16 pixels row by row.
    long total_error = 0;
    int worst = 0;
    size_t at = 0;
    for (int mx = 0; mx < kWidth; mx += 16)
        for (int my = 0; my < kHeight; my += 16)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const int error = std::abs(int(out[at++]) - int(rgb[3 * ((my + y) * kWidth + mx + x) + c]));
                        total_error += error;
                        worst = std::max(worst, error);
                    }
    EXPECT_LE(worst, 12);
    EXPECT_LE(total_error / long(rgb.size()), 2);
}

// One frame read through the data port equals the same frame read by DMA once each macroblock's
// four 8x8 blocks (top left, top right, bottom left, bottom right, each row by row) are put back in
// its rows; after the last word the status shows the output empty and the decoder idle.
TEST_F(Mdec, DataPortDeliversMacroblocksBlockByBlockAndDmaRowByRow)
{
    constexpr int kWidth = 32, kHeight = 32, kSide = 16, kBlock = 8;
    std::vector<uint8_t> rgb(3 * kWidth * kHeight);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 7 + i / 3);
    load_encoder_tables();
    for (const bool depth24 : {true, false}) {
        const std::vector<uint32_t> words = fixture::mdec_decode_command_words(
            fixture::mdec_encode_picture(rgb.data(), kWidth, kHeight, fixture::mdec_quant_table()), depth24);
        for (uint32_t w : words)
            mdec_write(kData, w);
        const std::vector<uint8_t> rows = drain();
        for (uint32_t w : words)
            mdec_write(kData, w);
        const std::vector<uint8_t> blocks = drain_port();
        EXPECT_EQ(mdec_read(kStatus) & (7u << 29), 1u << 31) << "empty and idle";
        ASSERT_EQ(blocks.size(), rows.size());

        const size_t pixel = depth24 ? 3 : 2, row_bytes = kSide * pixel, block_row = kBlock * pixel;
        std::vector<uint8_t> reordered(blocks.size());
        size_t from = 0;
        for (size_t mb = 0; mb < blocks.size(); mb += kSide * row_bytes)
            for (int b = 0; b < 4; ++b)
                for (int r = 0; r < kBlock; ++r, from += block_row) {
                    const size_t to = mb + size_t((b / 2) * kBlock + r) * row_bytes + size_t(b % 2) * block_row;
                    std::copy(blocks.begin() + long(from), blocks.begin() + long(from + block_row), reordered.begin() + long(to));
                }
        EXPECT_NE(blocks, rows) << "depth24 " << depth24;
        EXPECT_EQ(reordered, rows) << "depth24 " << depth24;
    }
}

}  // namespace
}  // namespace mdec_test
