// The fixture encoder against the decoder: an encoded picture decodes close to the original.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/mdec/mdec.h"
#include "tests/mdec/mdec_fixture.h"
#include "tools/fixture/mdec_encoder.h"

namespace mdec_test {
namespace {

void load_tables()
{
    std::vector<uint16_t> scale;
    for (int16_t v : fixture::mdec_scale_matrix())
        scale.push_back(uint16_t(v));
    Mdec::send(0x60000000, scale);
    const std::vector<uint8_t> q = fixture::mdec_quant_table();
    std::vector<uint16_t> both;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < q.size(); i += 2)
            both.push_back(uint16_t(q[i] | (q[i + 1] << 8)));
    Mdec::send(0x40000001, both);
}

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
    load_tables();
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

}  // namespace
}  // namespace mdec_test
