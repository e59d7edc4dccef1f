// The Gaussian table: the console's telling entries, its shape, and unity gain for every position.
#include <gtest/gtest.h>

#include "runtime/spu/spu_gauss_table.h"

namespace {

// These tests pin the interpolation table from three sides: fixed entries, a rising shape, and the
// sum of the four weights used together.
TEST(SpuGaussTable, HoldsTheConsolesFixedEntries)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(spu_gauss_table[i], -1) << i;
    for (int i = 16; i <= 22; ++i)
        EXPECT_EQ(spu_gauss_table[i], 0) << i;
    EXPECT_EQ(spu_gauss_table[255], 4807);
    EXPECT_EQ(spu_gauss_table[256], 4870);
    EXPECT_EQ(spu_gauss_table[511], 22963);
}

TEST(SpuGaussTable, NeverFallsFromEntrySixteenOn)
{
    // Stopping one short of the last entry keeps i + 1 inside the table.
    for (int i = 16; i < kSpuGaussEntries - 1; ++i)
        EXPECT_LE(spu_gauss_table[i], spu_gauss_table[i + 1]) << i;
}

TEST(SpuGaussTable, TheFourWeightsOfEveryPositionSumToUnity)
{
    for (int g = 0; g < 256; ++g) {
        // Position 0 takes entries 0, 255, 256 and 511: -1 + 4807 + 4870 + 22963 = 32639.
        const int sum = spu_gauss_table[g] + spu_gauss_table[255 - g] + spu_gauss_table[256 + g] + spu_gauss_table[511 - g];
        EXPECT_TRUE(sum == 32639 || sum == 32640) << "g " << g << " sums to " << sum;
    }
}

}  // namespace
