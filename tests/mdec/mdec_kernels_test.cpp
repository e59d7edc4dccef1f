// The kernels: run-length and dequantisation spot values, the 9-bit wrap, colour conversion and
// 15-bit rounding, and the vectorised kernels against the plain ones on random blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "runtime/mdec/mdec_kernels.h"

namespace {

using Block = std::array<int16_t, kMdecBlockSize>;

// One input stream and the single coefficient to inspect after decoding it; the halfword count
// also shows where the next block would start.
struct RleCase {
    const char* name;
    std::vector<uint16_t> stream;
    uint8_t q0, qk;             // Q[0] and every other entry
    int index;                  // block index checked
    int16_t value;
    uint32_t consumed;          // halfwords taken
};

class MdecRle : public ::testing::TestWithParam<RleCase> {};

TEST_P(MdecRle, DecodesTheCoefficient)
{
    const RleCase& c = GetParam();
    std::array<uint8_t, kMdecBlockSize> q;
    // The DC coefficient uses Q[0] alone, so it gets its own value after the fill and a case can
    // vary either one separately.
    q.fill(c.qk);
    q[0] = c.q0;
    Block block;
    // Passed by address: the decoder advances it past the halfwords it takes.
    uint32_t p = 0;
    mdec_rle_decode(block.data(), q.data(), c.stream.data(), &p, uint32_t(c.stream.size()));
    EXPECT_EQ(block[c.index], c.value);
    EXPECT_EQ(p, c.consumed);
}

// The top six bits of the first halfword are the block's scale, the low ten its signed DC. A DC of
// 1 with Q[0] = 1 gives 1 x 16 - 8 = 8, and -1 gives -8; with Q[0] = 0 the value is multiplied by
// 32, so 5 gives 160. In later halfwords the top six bits are a run of zeros: 0xFC01 skips 63 and
// lands on position 64, so it is taken, dropped and ends the block, leaving the third halfword
// unread.
INSTANTIATE_TEST_SUITE_P(
    Cases, MdecRle,
    ::testing::Values(RleCase{"dc_zero_value", {0x0400, kMdecEndCode}, 2, 1, 0, 0, 2},
                      RleCase{"dc_plus_one", {0x0001, kMdecEndCode}, 1, 1, 0, 8, 2},
                      RleCase{"dc_minus_one", {0x03FF, kMdecEndCode}, 1, 1, 0, -8, 2},
                      RleCase{"dc_q_zero", {0x0005, kMdecEndCode}, 0, 1, 0, 160, 2},
                      RleCase{"dc_clamped", {0x01FF, kMdecEndCode}, 255, 1, 0, 16383, 2},
                      RleCase{"filler_words_before_dc", {kMdecEndCode, kMdecEndCode, 0x0001}, 1, 1, 0, 8, 3},
                      // q = 2, Q[1] = 3: m = 6, a = ((5 x 6) >> 3) x 16 - 8 = 40 at zigzag 1 (index 8)
                      RleCase{"ac_first", {0x0800, 0x0005, kMdecEndCode}, 1, 3, 8, 40, 3},
                      RleCase{"ac_q_zero_is_v_times_32", {0x0800, 0x0005, kMdecEndCode}, 1, 0, 8, 160, 3},
                      // a run of 2 skips zigzag 1 and 2: zigzag 3 is index 2
                      RleCase{"ac_run", {0x0400, 0x0803, kMdecEndCode}, 1, 8, 2, 8 * 3 / 8 * 16 - 8, 3},
                      RleCase{"ac_run_past_63_consumed_and_dropped", {0x0400, 0xFC01, 0x0001}, 1, 1, 8, 0, 2}),
    [](const ::testing::TestParamInfo<RleCase>& info) { return std::string(info.param.name); });

// A held scale table whose column 0 is `first` and the rest 0.
std::array<int16_t, kMdecBlockSize> column_scale(int16_t first)
{
    // With only this column set, a lone DC coefficient reaches all 64 samples with the same
    // weight, so the result is a flat block.
    std::array<int16_t, kMdecBlockSize> h{};
    for (int k = 0; k < 8; ++k)
        h[k * 8] = first;
    return h;
}

TEST(MdecIdct, AnIntermediateOf256WrapsToMinus256AndClampsToMinus128)
{
    // (16383 x 4095 + 0x4000) >> 15 = 2047; (2047 x 4095 + 0x4000) >> 15 = 256.
    const auto h = column_scale(4095);
    MdecIdctPlan plan;
    mdec_idct_prepare(h.data(), &plan);
    Block a{}, b{}, c{};
    // Each kernel transforms its block in place, so each needs a copy of its own.
    a[0] = b[0] = c[0] = 16383;
    idct_block_reference(a.data(), h.data());
    idct_block_dc_only(b.data(), h.data());
    idct_block_sse2(c.data(), plan);
    EXPECT_EQ(a[0], -128);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](int16_t v) { return v == -128; }));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

struct PixelCase {
    int32_t y, cr, cb;
    bool signed_out;
    std::array<uint8_t, 3> rgb;
};

TEST(MdecColour, PixelsWrapInNineBitsAndSignedOutputGivesTheSignedValues)
{
    // In the first case R is 127 + 178 = 305, which wraps to 305 - 512 = -207, clamps to -128 and
    // reads 0 once unsigned. In the last, B is -128 + 225 = 97, which is 225 unsigned.
    for (const PixelCase& c : {PixelCase{127, 127, 0, false, {0, 164, 255}},  // R: 127 + 178 wraps to -207
                               PixelCase{0, 0, 0, false, {0x80, 0x80, 0x80}},
                               PixelCase{0, 0, 0, true, {0, 0, 0}},
                               PixelCase{-128, 0, 127, false, {0, 0, 225}}}) {
        std::array<uint8_t, 3> out{};
        emit_rgb_pixel(c.y, c.cr, c.cb, c.signed_out, out.data());
        EXPECT_EQ(out, c.rgb) << c.y << " " << c.cr << " " << c.cb;
    }
}

TEST(MdecColour, FifteenBitComponentsRoundUpAndSaturate)
{
    // With no chrominance every component is Y + 128.
    for (const auto& [y, five] : std::vector<std::pair<int32_t, uint16_t>>{{124, 31}, {123, 31}, {122, 31},
                                                                          {-125, 0}, {-124, 1}, {0, 16}}) {
        // The expected values follow from adding 4, dividing by 8 and capping at 31: Y = -125
        // gives (3 + 4) / 8 = 0, Y = -124 gives (4 + 4) / 8 = 1, and Y = 124 gives 256 / 8 = 32,
        // held at 31.
        const uint16_t pixel = emit_rgb15_pixel(y, 0, 0, false, false);
        EXPECT_EQ(pixel, uint16_t(five | (five << 5) | (five << 10))) << y;
    }
    // The fourth argument sets bit 15 and the fifth selects signed output, in which grey is 0.
    EXPECT_EQ(emit_rgb15_pixel(0, 0, 0, true, false), 0xC210);
    EXPECT_EQ(emit_rgb15_pixel(0, 0, 0, false, true), 0x0000);
}

// The vectorised kernels equal the plain ones on random blocks and scale tables within the guest's
// ranges (coefficients -16384..16383, held scale entries -4096..4095).
TEST(MdecKernels, VectorisedKernelsEqualThePlainOnesOnRandomInput)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(20261219);
    std::uniform_int_distribution<int> coefficient(-16384, 16383), scale(-4096, 4095), sample(-128, 127);
    for (int round = 0; round < 200; ++round) {
        std::array<int16_t, kMdecBlockSize> h;
        for (int16_t& v : h)
            v = int16_t(scale(rng));
        MdecIdctPlan plan;
        mdec_idct_prepare(h.data(), &plan);
        // Each scale table meets every row count from 1 to 8 three times.
        for (int b = 0; b < 24; ++b) {
            // Coefficients in the first 1 to 8 rows, so every width of the second pass is met.
            const int rows = 1 + b % 8;
            Block fast{};
            // About a quarter of the coefficients are drawn from the full range and the rest are
            // zero, so blocks are sparse as well as short.
            for (int i = 0; i < rows * 8; ++i)
                fast[i] = int16_t(rng() % 4 == 0 ? coefficient(rng) : 0);
            // Copied before the fast kernel runs, because that kernel overwrites its input.
            Block reference = fast;
            idct_block_sse2(fast.data(), plan);
            idct_block_reference(reference.data(), h.data());
            ASSERT_EQ(fast, reference) << "round " << round << " block " << b;
        }
        // The DC-only kernel matches the full transform only when the other 63 coefficients are
        // zero, so it gets blocks of its own.
        Block dc{};
        dc[0] = int16_t(coefficient(rng));
        Block dc_ref = dc;
        idct_block_dc_only(dc.data(), h.data());
        idct_block_reference(dc_ref.data(), h.data());
        ASSERT_EQ(dc, dc_ref);
    }
    for (int round = 0; round < 2000; ++round) {
        // Half a macroblock row: eight luminance samples share four chrominance pairs, so pixels 6
        // and 7 both use cr[3] and cb[3].
        int16_t y[8], cr[4], cb[4];
        for (int16_t& v : y)
            v = int16_t(sample(rng));
        for (int i = 0; i < 4; ++i) {
            cr[i] = int16_t(sample(rng));
            cb[i] = int16_t(sample(rng));
        }
        // Odd rounds are signed and even ones unsigned, so both formats are covered equally.
        const bool signed_out = round % 2 == 1;
        uint8_t fast[24], reference[24];
        mdec_encode_row24_sse2(y, cr, cb, signed_out, fast);
        for (int x = 0; x < 8; ++x)
            emit_rgb_pixel(y[x], cr[x / 2], cb[x / 2], signed_out, reference + 3 * x);
        ASSERT_TRUE(std::equal(fast, fast + 24, reference)) << "round " << round;

        Block samples;
        for (int16_t& v : samples)
            v = int16_t(sample(rng));
        uint8_t mono[kMdecBlockSize], mono_ref[kMdecBlockSize];
        mdec_convert_mono(samples.data(), signed_out, mono);
        mdec_convert_mono_reference(samples.data(), signed_out, mono_ref);
        ASSERT_TRUE(std::equal(mono, mono + kMdecBlockSize, mono_ref));
    }
}

// The 24-bit macroblock path (chrominance terms shared by two rows) against pixel-by-pixel
// conversion of the assembled macroblock.
TEST(MdecKernels, MacroblockConversionPlacesEveryPixel)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> sample(-128, 127);
    for (int round = 0; round < 20; ++round) {
        int16_t blocks[kMdecMacroblockBlocks][kMdecBlockSize];
        for (auto& block : blocks)
            for (int16_t& v : block)
                v = int16_t(sample(rng));
        const bool signed_out = round % 2 == 1;
        std::vector<uint8_t> fast(768), reference(768);
        mdec_convert_macroblock24(blocks, signed_out, fast.data());
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Blocks 0 and 1 are Cr and Cb, and 2 to 5 are the luminance quadrants, left to
                // right, then top to bottom. Pixel x = 3, y = 9 lies in block 2 + 2 + 0 = 4 at
                // sample 1 x 8 + 3 = 11.
                const int16_t* luma = blocks[2 + (y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)];
                // One chrominance sample covers 2 x 2 pixels: x = 3, y = 9 uses sample 4 x 8 + 1 =
                // 33.
                const int c = (y / 2) * 8 + x / 2;
                emit_rgb_pixel(luma[(y % 8) * 8 + x % 8], blocks[0][c], blocks[1][c], signed_out,
                               &reference[3 * (y * 16 + x)]);
            }
        ASSERT_EQ(fast, reference) << "round " << round;
    }
}

}  // namespace
