// The SPU's read-outs: RAM peeks cut at the end of RAM, voice records for voices that do not exist,
// the global state's masks, and the status register's capture half.
#include "runtime/spu/spu_diag.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

TEST_F(SpuTest, RamPeeksAreCutAtTheEndOfRam)
{
    spu_get_ram_ptr()[kSpuRamBytes - 1] = 0x5A;
    uint8_t out[16] = {};
    struct Case {
        uint32_t offset, length, copied;
    };
    for (const Case c : {Case{0, 16, 16}, Case{kSpuRamBytes - 4, 16, 4}, Case{kSpuRamBytes, 16, 0}, Case{0xFFFFFFFF, 16, 0}})
        EXPECT_EQ(spu_ram_peek(c.offset, out, c.length), c.copied) << c.offset;
    EXPECT_EQ(spu_ram_peek(kSpuRamBytes - 1, out, 1), 1u);
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 4), 0u);
}

TEST_F(SpuTest, VoiceRecordsOutsideTheVoicesAreZero)
{
    setup_voice(23, 0x2000);
    key_on(23);
    SpuVoiceState s;
    spu_get_voice_state(23, &s);
    EXPECT_EQ(s.on, 1);
    EXPECT_EQ(s.regs[kVoiceRegStart], 0x2000u / 8);
    for (int voice : {-1, 24, 1000}) {
        spu_get_voice_state(voice, &s);
        EXPECT_EQ(s.on, 0);
        EXPECT_EQ(s.regs[kVoiceRegStart], 0u);
    }
}

TEST_F(SpuTest, GlobalStateGathersTheMasksAndAddresses)
{
    setup_voice(17, 0x2000);
    spu_write(voice_reg(17, kVoiceRegVolR), 0x8010);
    spu_write(0x1F801D96, 0x0003);  // noise for voices 16 and 17
    spu_write(kIrqAddr, 0x1234);
    spu_write(kMainVolR, 0x8000);
    key_on(17);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.active_mask, 1u << 17);
    EXPECT_EQ(g.kon, 1u << 17);
    EXPECT_EQ(g.non, 3u << 16);
    EXPECT_EQ(g.sweep_r_mask, 1u << 17);
    EXPECT_EQ(g.sweep_l_mask, 0u);
    EXPECT_EQ(g.sweep_main, 2);
    EXPECT_EQ(g.irq_addr, 0x1234u * 8);
}

TEST_F(SpuTest, StatusShowsWhichCaptureHalfIsWritten)
{
    spu_write(kSpuCntAddr, kCntOn | 0x0025);
    EXPECT_EQ(spu_read(kStatus), 0x0025u | 0x0080u) << "bits 0-5 and bit 5 again as bit 7";
    render(256);  // capture_pos 0x200: the second half
    EXPECT_EQ(spu_read(kStatus) & 0x0800u, 0x0800u);
    render(256);
    EXPECT_EQ(spu_read(kStatus) & 0x0800u, 0u);
}

}  // namespace

namespace {

using namespace spu_test;

TEST_F(SpuTest, TheNoiseGeneratorShiftsAtTheRateSpucntGives)
{
    spu_write(kSpuCntAddr, kCntOn | 0x3C00);  // noise shift 15, step 0: one shift per sample
    std::vector<uint32_t> lfsr;
    for (int f = 0; f < 12; ++f) {
        render(1);
        SpuGlobalState g;
        spu_get_global_state(&g);
        lfsr.push_back(g.noise_lfsr);
    }
    // Ones come in until bit 10 is set; then the taps' XOR is 1 and its complement a 0.
    EXPECT_EQ(lfsr, (std::vector<uint32_t>{1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4094}));

    spu_write(kSpuCntAddr, kCntOn);  // shift 0: the timer gains 0x20000, one shift per 32,768 samples
    render(32768);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.noise_lfsr, 8189u);
}

}  // namespace
