// The vector path of the lighting commands against the scalar commands: the same random register
// states through both, every command with every sf and lm, all 64 registers compared.
#include <gtest/gtest.h>

#include <random>

#include "runtime/gte/gte_simd.h"
#include "tests/gte/gte_test_util.h"

namespace {

using namespace gte_test;

constexpr uint32_t kCommandNumbers = 0x40;
constexpr uint32_t kStates = 16384;

// Values near the limits turn up often, so saturation and the FLAG bits are exercised.
uint32_t random_word(std::mt19937& rng)
{
    static constexpr uint32_t kEdges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x8000'8000u, 0x7FFF'7FFFu, 0xFFFF'FFFFu,
                                          0x1000, 0x0FFF'1000u};
    switch (rng() % 4) {
    case 0: return kEdges[rng() % std::size(kEdges)];
    case 1: return rng() & 0x0FFF'0FFFu;  // modest pairs
    case 2: return uint32_t(int32_t(int16_t(rng())));
    default: return rng();
    }
}

struct SimdSwitch : ::testing::Test {
    void SetUp() override
    {
        if (!gte_simd_available())
            GTEST_SKIP() << "the processor has no AVX2";
    }
    void TearDown() override { gte_simd_select(true); }
};

TEST_F(SimdSwitch, EveryCommandMatchesTheScalarPathOnRandomStates)
{
    std::mt19937 rng(20261218);
    for (uint32_t n = 0; n < kStates; ++n) {
        Gte start;
        for (uint32_t r = 0; r < uint32_t(kRegCount); ++r) {
            start.data(r, random_word(rng));
            start.ctrl(r, random_word(rng));
        }
        const uint32_t number = n % kCommandNumbers;
        const uint32_t word = number | (rng() & (kSf | kLm | 0x7E000u));  // sf, lm and the MVMVA fields
        Gte scalar = start, vector = start;
        gte_simd_select(false);
        scalar.run(word);
        gte_simd_select(true);
        vector.run(word);
        for (uint32_t r = 0; r < uint32_t(kRegCount); ++r) {
            SCOPED_TRACE(::testing::Message() << "state " << n << " word 0x" << std::hex << word << std::dec
                                              << " register " << r);
            ASSERT_EQ(scalar.data(r), vector.data(r));
            ASSERT_EQ(scalar.ctrl(r), vector.ctrl(r));
        }
    }
}

// A base whose sum may leave 44 bits goes to the scalar path, which follows the overflow; the far
// colour counts only for the depth-cueing commands.
TEST_F(SimdSwitch, LargeBaseFallsBackToTheScalarRule)
{
    Gte g;
    g.triple(kRBK, 0x7FFF'FFFF, 0, 0);
    EXPECT_FALSE((light_simd<LightKind::kNormal, 1, true, false>(g.cpu.gte_data, g.cpu.gte_ctrl)));
    g.triple(kRBK, 0, 0, 0);
    g.triple(kRFC, 0, -0x7FFF'FFFF, 0);
    EXPECT_TRUE((light_simd<LightKind::kNormal, 1, true, false>(g.cpu.gte_data, g.cpu.gte_ctrl)));
    EXPECT_FALSE((light_simd<LightKind::kNormalDepth, 1, true, false>(g.cpu.gte_data, g.cpu.gte_ctrl)));
}

}  // namespace
