// The reverb: an impulse through the reflection filter against hand-computed outputs, the wrap of
// the work area, and the mixer's rate of one step per two frames.
#include "platform/byte_io.h"
#include "runtime/spu/spu_reverb.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

inline constexpr uint32_t kReverbRegs = 0x1F801DC0;
inline constexpr uint32_t kWorkBase = 0x8000;
inline constexpr uint16_t kHalf = 0x4000;  // × 0.5

void reverb_reg(int index, uint16_t value) { spu_write(kReverbRegs + uint32_t(index) * 2, value); }

// Only the same-side reflection and the first comb tap carry sound; every write lands on its own
// delay line so the first steps can be followed by hand.
void configure_reflection()
{
    spu_write(kWorkStart, kWorkBase / 8);
    reverb_reg(2, kHalf);    // reflect_vol
    reverb_reg(3, kHalf);    // comb1_vol
    reverb_reg(11, 0x10);    // same_r_addr
    reverb_reg(18, 0x20);    // diff_l_addr
    reverb_reg(19, 0x30);    // diff_r_addr
    reverb_reg(26, 0x40);    // apf1_l_addr
    reverb_reg(27, 0x50);    // apf1_r_addr
    reverb_reg(28, 0x60);    // apf2_l_addr
    reverb_reg(29, 0x70);    // apf2_r_addr
    reverb_reg(30, kHalf);   // in_vol_l
    reverb_reg(31, kHalf);   // in_vol_r
    spu_write(0x1F801D84, kHalf);  // out_vol_l
    spu_write(0x1F801D86, kHalf);  // out_vol_r
}

TEST_F(SpuTest, AnImpulseDecaysThroughTheReflectionFilter)
{
    configure_reflection();
    // The first read one sample behind the area's start wraps to its top.
    platform::le_put_u16(spu_get_ram_ptr() + 0x7FFFE, 1000);
    // The first step: o = 1000 (wrapped), Lin = 20000 >> 1; W = 1000 + (10000 - 1000) / 2 = 5500; the comb
    // tap reads it at half (2750), the all-pass stages pass it on and the output halves it: 1375.
    // Each later step halves the reflection again (with rounding toward minus infinity).
    const int32_t expected[] = {1375, 687, 343, 171};
    for (int step = 0; step < 4; ++step) {
        reverb_step(reverb_unit(true), spu_irq_armed(), step == 0 ? 20000 : 0, 0);
        EXPECT_EQ(g_spu.rev_out_l, expected[step]) << step;
        EXPECT_EQ(g_spu.rev_out_r, expected[step]) << step;
    }
    EXPECT_EQ(g_spu.rev_cur, kWorkBase + 8);
    EXPECT_EQ(int16_t(platform::le_get_u16(spu_get_ram_ptr() + kWorkBase)), 5500);
}

TEST_F(SpuTest, ADisabledReverbWritesNothingButStillReads)
{
    configure_reflection();
    reverb_step(reverb_unit(false), spu_irq_armed(), 20000, 20000);
    for (uint32_t a = kWorkBase; a < kSpuRamBytes; a += 2)
        ASSERT_EQ(platform::le_get_u16(spu_get_ram_ptr() + a), 0) << a;
    EXPECT_EQ(g_spu.rev_cur, kWorkBase + 2);
}

TEST_F(SpuTest, TheMixerStepsTheReverbOnEverySecondFrame)
{
    configure_reflection();
    spu_write(kSpuCntAddr, kCntOn | kCntReverbMaster);
    render(1);
    EXPECT_EQ(g_spu.rev_cur, kWorkBase);
    render(3);
    EXPECT_EQ(g_spu.rev_cur, kWorkBase + 4);
    EXPECT_EQ(g_spu.rev_phase, 0);
}

TEST_F(SpuTest, WithTheWholeRamAsWorkAreaAddressesWrapAtItsEnd)
{
    spu_write(kWorkStart, 0);
    g_spu.rev_cur = 0x7FFFE;
    reverb_step(reverb_unit(true), spu_irq_armed(), 0, 0);
    EXPECT_EQ(g_spu.rev_cur, 0u);
}

}  // namespace

namespace {

using namespace spu_test;

TEST_F(SpuTest, ATinyWorkAreaKeepsEveryAccessInsideIt)
{
    spu_write(kWorkStart, 0xFFFF);  // the top 8 bytes
    for (int i = 0; i < 32; ++i)
        spu_write(0x1F801DC0 + uint32_t(i) * 2, uint16_t(0x7000 + i * 0x0123));
    spu_write(0x1F801D84, 0x7FFF);
    for (int step = 0; step < 10; ++step)
        reverb_step(reverb_unit(true), spu_irq_armed(), 12345, -12345);
    for (uint32_t a = 0; a < 0x7FFF8; ++a)
        ASSERT_EQ(spu_get_ram_ptr()[a], 0) << a;
    EXPECT_GE(g_spu.rev_cur, 0x7FFF8u);
}

}  // namespace
