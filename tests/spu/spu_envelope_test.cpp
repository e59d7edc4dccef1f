// Envelope levels and volume sweeps against hand-stepped sequences of the envelope rules.
#include "runtime/spu/spu_diag.h"
#include "runtime/spu/spu_envelope.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

class SpuEnvelopeTest : public SpuTest {
protected:
    void SetUp() override
    {
        SpuTest::SetUp();
        spu_write(kSpuCntAddr, kCntOn);
        put_block(0x2000, {0, kBlockLoopEnd | kBlockRepeat, 1});
        spu_write(voice_reg(0, kVoiceRegRepeat), 0x2000 / 8);
    }
    // The level the guest reads after each frame.
    std::vector<uint32_t> levels(int frames)
    {
        std::vector<uint32_t> out;
        for (int f = 0; f < frames; ++f) {
            render(1);
            out.push_back(spu_read(voice_reg(0, kVoiceRegEnv)));
        }
        return out;
    }
};

struct AdsrCase {
    const char* name;
    uint16_t lo, hi;
    std::vector<uint32_t> levels;
};

TEST_F(SpuEnvelopeTest, AdsrPhasesStepAsTheRatesGive)
{
    const AdsrCase cases[] = {
        // Attack rate 0: +7 << 11 per sample; at 0x7FFF the decay (rate 0, exponential: -8 << 11
        // scaled by the level) starts in the same sample; below 0x800 sustain (rate 0, +7 << 11).
        {"fast_attack_decay_sustain", 0x0000, 0x0000, {14336, 28672, 32767, 16383, 8191, 4095, 2047, 16383}},
        // Attack rate 48 (shift 12): the counter fills every second sample; +7 each time.
        {"slow_linear_attack", 0x3000, 0x0000, {0, 7, 7, 14, 14, 21}},
        // Exponential attack: above 0x5FFF the step is quartered (shift below 10).
        {"exponential_attack", 0x8000, 0x0000, {14336, 28672, 32256, 32767}},
        // Decay rate 4 × 15 = 60 (shift 15): one exponential step of -8 × L >> 15 every 16 samples;
        // sustain level 15 is left at the first change, then sustain decreases linearly at rate 1
        // (-7 << 11 per sample).
        {"slow_decay_then_sustain_decrease", 0x00FF, 0x4040,
         {14336, 28672, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767,
          32767, 32767, 32767, 32759, 18423, 4087}},
    };
    for (const AdsrCase& c : cases) {
        spu_init();
        SetUp();
        setup_voice(0, 0x2000, c.lo, c.hi);
        key_on(0);
        EXPECT_EQ(levels(int(c.levels.size())), c.levels) << c.name;
    }
}

TEST_F(SpuEnvelopeTest, ReleaseToZeroStopsTheVoice)
{
    setup_voice(0, 0x2000, 0x0000, 0x0000);  // release rate 0: -8 << 11 per sample, linear
    key_on(0);
    levels(3);
    key_off(0);
    EXPECT_EQ(levels(2), (std::vector<uint32_t>{16383, 0}));
    SpuVoiceState s;
    spu_get_voice_state(0, &s);
    EXPECT_EQ(s.on, 0);
}

TEST_F(SpuEnvelopeTest, VolumeSweepsStepPerSampleAndAnInvertedOneStaysNegative)
{
    setup_voice(0, 0x2000);
    spu_write(voice_reg(0, kVoiceRegVolL), 0x0000);  // a sweep starts from the level it has
    spu_write(voice_reg(0, kVoiceRegVolR), 0x0000);
    spu_write(voice_reg(0, kVoiceRegVolL), 0x8000);  // sweep: increase, linear, rate 0
    spu_write(voice_reg(0, kVoiceRegVolR), 0x9000);  // the same with inverted phase
    key_on(0);
    std::vector<int32_t> left, right;
    for (int f = 0; f < 3; ++f) {
        render(1);
        left.push_back(int16_t(spu_read(voice_reg(0, kVoiceRegVolL))));
        right.push_back(int16_t(spu_read(0x1F801E02)));  // the current-volume mirror
    }
    EXPECT_EQ(left, (std::vector<int32_t>{14336, 28672, 32767}));
    EXPECT_EQ(right, (std::vector<int32_t>{-14336, -28672, -32767}));

    spu_write(voice_reg(0, kVoiceRegVolL), 0x1000);  // a fixed volume reads as written, current × 2
    EXPECT_EQ(spu_read(voice_reg(0, kVoiceRegVolL)), 0x1000u);
    EXPECT_EQ(spu_read(0x1F801E00), 0x2000u);
}

TEST_F(SpuEnvelopeTest, MainVolumeSweepsEvenWithoutVoices)
{
    spu_write(kMainVolL, 0x4000);           // fixed: level 0x8000, a negative number
    spu_write(kMainVolL, 0x8000 | 0x6000);  // sweep: exponential decrease, rate 0
    EXPECT_EQ(spu_read(kCurMainL), 0x8000u) << "a sweep starts from the level it had";
    render(1);
    // The magnitude (clamped to 0x7FFF) takes -16384 × 0x7FFF >> 15 = -16384; no inversion.
    EXPECT_EQ(spu_read(kCurMainL), uint32_t(0x7FFF - 16384));
    EXPECT_EQ(spu_read(kMainVolL), uint32_t(0x7FFF - 16384)) << "the register reads its sweep level";
}

// The steps a countdown skips against the steps themselves: over rates slow and fast, both
// directions, both modes, levels inside and at either bound and counters of every kind, each
// counted step leaves the level as it is and adds the increment to the counter, and the step
// after them changes the level or the counter otherwise; a counter outside a step's range (only a
// damaged snapshot holds one) counts none.
TEST(SpuEnvQuietSteps, CountOnlyTheStepsThatChangeNothingButTheCounter)
{
    struct Start {
        int32_t level, counter;
    };
    const uint32_t rates[] = {0, 5, 10, 43, 44, 47, 48, 60, 80, 100, 126, 127};
    const Start starts[] = {{0, 0}, {0x7FFF, 0}, {0x5FFF, 0x7FFF}, {0x6000, 0x100}, {0x1234, 0x4000},
                            {1, 0x7FFE}, {0x7FFF, 0x1000}, {0, 0x8000}, {0x4000, -1}};
    constexpr int32_t kLongest = 0x10000;  // more steps than any counter takes to fire
    for (uint32_t rate : rates)
        for (const bool decrease : {false, true})
            for (const bool exponential : {false, true})
                for (const Start& start : starts) {
                    const SpuEnvStep p = spu_env_describe(rate, decrease, exponential);
                    int32_t increment = -1;
                    const int32_t quiet = spu_env_quiet_steps(p, start.level, start.counter, &increment);
                    int32_t level = start.level, counter = start.counter;
                    const int32_t stepped = std::min(quiet, kLongest);
                    for (int32_t i = 0; i < stepped; ++i)
                        spu_env_step(p, &level, &counter);
                    SCOPED_TRACE(testing::Message() << "rate " << rate << (decrease ? " down" : " up")
                                                    << (exponential ? " exp" : " lin") << " level " << start.level
                                                    << " counter " << start.counter);
                    EXPECT_EQ(level, start.level);
                    EXPECT_EQ(counter, start.counter + stepped * increment);
                    if (start.counter < 0 || start.counter >= 0x8000) {
                        EXPECT_EQ(quiet, 0);
                        continue;
                    }
                    if (quiet == kSpuEnvForever)
                        continue;
                    const int32_t before_level = level, before_counter = counter;
                    spu_env_step(p, &level, &counter);
                    EXPECT_TRUE(level != before_level || counter != before_counter + increment)
                        << "the step after the countdown does more than count";
                }
}

}  // namespace
