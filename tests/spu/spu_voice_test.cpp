// Voices over hand-made ADPCM block chains: ENDX, loop start, loop end with and without repeat,
// pitch, the decoded level of a constant block, and the side-by-side voice products.
#include <algorithm>
#include <iterator>

#include "runtime/core/debug_rings.h"
#include "runtime/spu/spu_diag.h"
#include "runtime/spu/spu_events.h"
#include "runtime/spu/spu_voice_lanes.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

inline constexpr uint32_t kChain = 0x1000;
inline constexpr int kBlock = kSpuBlockSamples;

class SpuVoiceTest : public SpuTest {
protected:
    void SetUp() override
    {
        SpuTest::SetUp();
        debug_rings_arm();
        spu_write(kSpuCntAddr, kCntOn);
        spu_write(kMainVolL, 0x3FFF);
        spu_write(kMainVolR, 0x3FFF);
    }
    // Loop start, a plain block and a loop end with the given flags.
    void put_chain(uint8_t end_flags)
    {
        put_block(kChain, {0, kBlockLoopStart, 1});
        put_block(kChain + 16, {0, 0, 1});
        put_block(kChain + 32, {0, end_flags, 1});
    }
    SpuVoiceState voice(int v)
    {
        SpuVoiceState s;
        spu_get_voice_state(v, &s);
        return s;
    }
    uint32_t endx() { return spu_read(kEndxLo) | (spu_read(kEndxLo + 2) << 16); }
};

TEST_F(SpuVoiceTest, EndxIsSetWhenTheLoopEndBlockIsDecodedAndTheVoiceStopsOneBlockLater)
{
    put_chain(kBlockLoopEnd);
    setup_voice(5, kChain);
    key_on(5);

    render(1);  // the first block is decoded at the first sample
    EXPECT_EQ(voice(5).cur_addr, kChain + 16);
    EXPECT_EQ(spu_read(voice_reg(5, kVoiceRegRepeat)), kChain / 8) << "loop start rewrites the repeat register";

    render(2 * kBlock - 1);
    EXPECT_EQ(endx(), 0u);
    render(1);
    EXPECT_EQ(endx(), 1u << 5) << "ENDX at the decode of the loop-end block";
    EXPECT_EQ(voice(5).on, 1);

    render(kBlock - 1);
    EXPECT_EQ(voice(5).on, 1) << "the loop-end block plays to its end";
    render(1);
    EXPECT_EQ(voice(5).on, 0);
    EXPECT_EQ(voice(5).cur_addr, kChain + 16) << "it went back to the repeat address before stopping";

    SpuEvent events[8];
    const int n = spu_event_get(events, 8);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(spu_event_name(events[0].type), "KEYON");
    EXPECT_EQ(events[0].value, int32_t(kChain));
    EXPECT_STREQ(spu_event_name(events[1].type), "END_STOP");
    EXPECT_EQ(events[1].voice, 5);
}

TEST_F(SpuVoiceTest, ALoopEndWithRepeatContinuesAtTheRepeatAddress)
{
    put_chain(kBlockLoopEnd | kBlockRepeat);
    setup_voice(20, kChain);
    key_on(20);
    render(3 * kBlock + 1);
    EXPECT_EQ(voice(20).on, 1);
    EXPECT_EQ(voice(20).cur_addr, kChain + 16) << "the loop's first block was decoded again";
    EXPECT_EQ(endx(), 1u << 20);
    SpuEvent last;
    spu_event_get(&last, 1);
    EXPECT_STREQ(spu_event_name(last.type), "END_LOOP");
    EXPECT_EQ(last.value, int32_t(kChain));

    key_on(20);
    EXPECT_EQ(endx(), 0u) << "key on clears ENDX";
}

TEST_F(SpuVoiceTest, PitchCountsOnlyItsLowFourteenBits)
{
    struct Case {
        uint16_t pitch;
        int frames;
        uint32_t index;
    };
    for (const Case c : {Case{0x1000, 5, 5}, Case{0x0800, 5, 2}, Case{0x4000, 5, 0}, Case{0x5000, 3, 3}}) {
        spu_init();
        spu_write(kSpuCntAddr, kCntOn);
        put_chain(0);
        setup_voice(0, kChain, 0x00FF, 0, c.pitch);
        key_on(0);
        render(c.frames);
        EXPECT_EQ(voice(0).sample_index, c.index) << std::hex << c.pitch;
    }
}

TEST_F(SpuVoiceTest, AConstantBlockPlaysAtItsLevelThroughTheInterpolation)
{
    // Nibble 1 at shift 0 decodes to 4096. At phase 0 the weights of position 0 sum to 32,639, so
    // from the fourth sample on (the previous tail out of reach) the voice gives 4096 × 32,639 >> 15
    // = 4079 at full envelope; × level 0x7FFF, volume 0x7FFE and main volume 0x7FFE that is 4076.
    put_block(kChain, {0, 0, 1});
    put_block(kChain + 16, {0, 0, 1});
    setup_voice(0, kChain, 0x00FF);  // attack at the fastest rate reaches 0x7FFF at the fourth sample
    key_on(0);
    const std::vector<int16_t> out = render(12);
    EXPECT_EQ(out[0], 0) << "the envelope starts at 0";
    for (int f = 3; f < 12; ++f) {
        EXPECT_EQ(out[2 * f], 4076) << f;
        EXPECT_EQ(out[2 * f + 1], 4076) << f;
    }
}

TEST_F(SpuVoiceTest, PitchModulationBitsChangeNothing)
{
    auto run = [&](uint16_t pmon) {
        spu_init();
        spu_write(kSpuCntAddr, kCntOn);
        spu_write(kMainVolL, 0x3FFF);
        put_block(kChain, {0x12, 0, 3});
        put_block(kChain + 16, {0x30, kBlockLoopEnd | kBlockRepeat, 9});
        setup_voice(0, kChain, 0x00FF, 0, 0x0C00);
        setup_voice(1, kChain, 0x00FF, 0, 0x1800);
        spu_write(kPmonLo, pmon);
        key_on(0);
        key_on(1);
        return render(200);
    };
    const std::vector<int16_t> plain = run(0);
    EXPECT_EQ(run(0x0002), plain);
    EXPECT_EQ(spu_read(kPmonLo), 0x0002u) << "stored and read back";
}

TEST_F(SpuVoiceTest, KeyOffMovesOnlyPlayingVoicesToRelease)
{
    put_chain(0);
    setup_voice(0, kChain);
    key_on(0);
    render(3);
    key_off(0);
    key_off(1);
    EXPECT_EQ(voice(0).env_phase, kEnvRelease);
    EXPECT_EQ(voice(1).env_phase, kEnvAttack);
    EXPECT_EQ(voice(1).on, 0);
}

}  // namespace

namespace {

// The side-by-side envelope and volume products of one voice over a span, whole vectors and the
// frames left over, against the scalar formulas, over the extremes of every input: full-scale
// samples of both signs, negative volumes and silent frames; a reverb voice adds the same products
// to the reverb input, and every voice adds to the sums already there.
TEST(SpuVoiceLanes, ProductsAndSumsMatchTheScalarMix)
{
    const int16_t samples[] = {-32768, 32767, -1, 1, 0, 12345, -23456};
    const int16_t envs[] = {0x7FFF, 0, 1, 0x4000, 0x1234};
    const int16_t volumes[] = {-32768, 32767, -2, 0x3FFE, 0};
    constexpr int kFrames = 3 * kSpuLaneWidth + 5;  // three vectors and five frames one by one
    constexpr int32_t kEarlier = 1000;              // what voices before this one summed
    for (const bool reverb : {false, true}) {
        SpuVoiceSpan span;
        SpuSpanSums sums;
        for (int32_t* sum : {sums.dry_l, sums.dry_r, sums.rev_l, sums.rev_r})
            std::fill_n(sum, kSpuSpanFrames, kEarlier);
        for (int f = 0; f < kFrames; ++f) {
            span.sample[f] = samples[f % std::size(samples)];
            span.env[f] = envs[f % std::size(envs)];
            span.vol_l[f] = volumes[f % std::size(volumes)];
            span.vol_r[f] = volumes[(f + 2) % std::size(volumes)];
        }
        spu_mix_span(&span, kFrames, reverb, &sums);
        for (int f = 0; f < kFrames; ++f) {
            const int32_t out = clamp16((span.sample[f] * span.env[f]) >> 15);
            const int32_t l = apply_volume(out, span.vol_l[f]), r = apply_volume(out, span.vol_r[f]);
            EXPECT_EQ(span.out[f], out) << f;
            EXPECT_EQ(sums.dry_l[f], kEarlier + l) << f;
            EXPECT_EQ(sums.dry_r[f], kEarlier + r) << f;
            EXPECT_EQ(sums.rev_l[f], kEarlier + (reverb ? l : 0)) << f;
            EXPECT_EQ(sums.rev_r[f], kEarlier + (reverb ? r : 0)) << f;
        }
        EXPECT_EQ(sums.dry_l[kFrames], kEarlier) << "frames past the span stay as they were";
    }
}

}  // namespace
