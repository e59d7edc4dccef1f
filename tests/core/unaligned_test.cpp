// LWL, LWR, SWL and SWR merges through the bus.
#include <gtest/gtest.h>

#include "runtime/core/psx_unaligned.h"
#include "tests/core/core_fixture.h"

namespace core_test {
namespace {

// Checks the partial load and store helpers at byte offsets 0 to 3 of a little-endian word against
// tables of the expected merges.
class UnalignedTest : public CoreTest {};

TEST_F(UnalignedTest, LoadsMergeTheAlignedWordIntoRt)
{
    psx_write_word(0x80001000, 0x44332211);
    constexpr uint32_t kRt = 0xAABBCCDD;
    // At k = 1 the left load puts the word's low bytes 0x2211 above kRt's 0xCCDD, and the right
    // load puts 0x443322 below its 0xAA.
    const uint32_t lwl[] = {0x11BBCCDD, 0x2211CCDD, 0x332211DD, 0x44332211};
    const uint32_t lwr[] = {0x44332211, 0xAA443322, 0xAABB4433, 0xAABBCC44};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(psx_lwl(&cpu_, 0x80001000 + k, kRt, 5, 0), lwl[k]) << k;
        EXPECT_EQ(psx_lwr(&cpu_, 0x80001000 + k, kRt, 5, 0), lwr[k]) << k;
        // Outside RAM the slow path reads through the bus.
        psx_write_word(0x1F800010, 0x44332211);
        EXPECT_EQ(psx_lwl(&cpu_, 0x1F800010 + k, kRt, 5, 0), lwl[k]) << k;
    }
}

TEST_F(UnalignedTest, StoresMergeTheValueIntoTheAlignedWord)
{
    constexpr uint32_t kOld = 0x44332211, kValue = 0xAABBCCDD;
    const uint32_t swl[] = {0x443322AA, 0x4433AABB, 0x44AABBCC, 0xAABBCCDD};
    const uint32_t swr[] = {0xAABBCCDD, 0xBBCCDD11, 0xCCDD2211, 0xDD332211};
    for (uint32_t k = 0; k < 4; ++k) {
        psx_write_word(0x80001000, kOld);
        psx_swl(&cpu_, 0x80001000 + k, kValue);
        EXPECT_EQ(psx_read_word(0x80001000), swl[k]) << k;
        // The old word is put back first, or this store would merge into the result of psx_swl. At
        // k = 1 it keeps the low byte 0x11 and gives 0xBBCCDD11.
        psx_write_word(0x80001000, kOld);
        psx_swr(&cpu_, 0x80001000 + k, kValue);
        EXPECT_EQ(psx_read_word(0x80001000), swr[k]) << k;
    }
}

}  // namespace
}  // namespace core_test
