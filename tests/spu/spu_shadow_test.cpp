// The shadow mixer's switch, its rule of replacing the canonical mix only after a good window, and
// the verifier's calibration and degrade.
#include <cmath>
#include <cstdlib>

#include "runtime/spu/shadow_verifier.h"
#include "runtime/spu/spu_shadow.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

// Tests the shadow mixer on two levels. The render tests set the environment switch, restart one
// looping voice with play() and pull frames through pump(), comparing a run with the shadow off
// against one with it on. The other tests feed a local ShadowVerifier with made-up canonical and
// shadow levels and read its decisions and counters, without rendering. The switch and the mixer
// are process-wide state, so the fixture puts them back after each test.
inline constexpr int kWindowFrames = 65536;
inline constexpr int kPumpFrames = 735;  // about what the host's audio pump asks for per frame

// Renders as the audio pump does, in calls of a frame's worth (the shadow covers 2048 per call).
std::vector<int16_t> pump(int frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    // The last call is cut to what remains: 65536 frames are 89 calls of 735 and one of 121. The
    // output offset is doubled because each frame holds a left and a right sample.
    for (int done = 0; done < frames; done += kPumpFrames)
        spu_render(out.data() + 2 * size_t(done), std::min(kPumpFrames, frames - done));
    return out;
}

class SpuShadowTest : public SpuTest {
protected:
    // The variable has to go before the reload, or the reload would pick up the override again and
    // the setting of 0 would not decide.
    void TearDown() override
    {
        ::unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_reload_switch();
        spu_shadow_set_enabled(0);
        spu_init();
    }
    // A null value removes the variable, so that the configured setting decides. The reload must
    // follow the change of the environment, which is not seen until then.
    void with_switch(const char* value, int configured)
    {
        if (value != nullptr)
            ::setenv("PSX_AUDIO_SHADOW", value, 1);
        else
            ::unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_reload_switch();
        spu_shadow_set_enabled(configured);
    }
    // A voice looping a smooth wave: two blocks holding four periods of a 14-sample sine.
    void play()
    {
        spu_init();
        spu_write(kSpuCntAddr, kCntOn);
        spu_write(kMainVolL, 0x3FFF);
        spu_write(kMainVolR, 0x3FFF);
        uint8_t* ram = spu_get_ram_ptr() + 0x1000;
        for (int block = 0; block < 2; ++block) {
            uint8_t* b = ram + block * 16;
            b[0] = 0x00;  // filter 0, shift 0
            b[1] = block == 1 ? uint8_t(kBlockLoopEnd | kBlockRepeat) : uint8_t(kBlockLoopStart);
            for (int i = 0; i < kSpuBlockSamples; ++i) {
                // k runs on across both blocks, 0 to 55, so the sine has no step between them or
                // where the loop returns to the first.
                const int k = block * kSpuBlockSamples + i;
                // Masking keeps the low four bits of the two's complement value: the trough of -6
                // at k = 10 is stored as 10.
                const int nibble = int(std::lround(6.0 * std::sin(2.0 * M_PI * k / 14.0))) & 0xF;
                // Even samples take the low nibble and odd ones the high nibble. The OR needs
                // these bytes to be zero, or to hold this same wave already.
                b[2 + i / 2] = uint8_t(b[2 + i / 2] | (nibble << ((i & 1) * 4)));
            }
        }
        setup_voice(0, 0x1000, 0x00FF, 0x0000, 0x0800);
        key_on(0);
    }
};

TEST_F(SpuShadowTest, TheSwitchOverridesTheSettingByItsRule)
{
    struct Case {
        const char* value;
        int configured;
        int enabled;
    };
    // "10" stays off, so a leading 1 is not enough to switch the shadow on.
    for (const Case c : {Case{nullptr, 0, 0}, Case{nullptr, 1, 1}, Case{"0", 1, 0}, Case{"yes", 0, 1}, Case{"1", 0, 1},
                         Case{"True", 0, 1}, Case{"on", 0, 1}, Case{"10", 0, 0}, Case{"", 1, 0}}) {
        with_switch(c.value, c.configured);
        EXPECT_EQ(spu_shadow_enabled(), c.enabled) << (c.value ? c.value : "(unset)") << " " << c.configured;
    }
}

TEST_F(SpuShadowTest, OutputStaysCanonicalUntilTheFirstWindowIsJudgedGood)
{
    with_switch("0", 0);
    play();
    // The reference covers both windows in one run; the shadow run below is pumped as two halves
    // and compared with the matching half.
    const std::vector<int16_t> canonical = pump(2 * kWindowFrames);

    with_switch("1", 0);
    // The reset comes before the voice restarts, so that the window counts from the first frame
    // pumped; judged_call depends on that.
    spu_shadow_reset();
    play();
    // The window's last sample is taken at frame 1023 × 64; the call that holds it is the first
    // whose output the shadow may replace.
    const size_t judged_call = size_t(1023 * 64 / kPumpFrames * kPumpFrames);
    // Frame 65472 falls in the call starting at 89 × 735 = 65415, so the first 65415 frames must
    // match the reference exactly.
    std::vector<int16_t> first = pump(kWindowFrames);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 2 * judged_call, canonical.begin()));
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.enabled, 1);
    EXPECT_EQ(info.verifier_active, 1) << "the first window was judged good";

    const std::vector<int16_t> second = pump(kWindowFrames);
    EXPECT_FALSE(std::equal(second.begin(), second.end(), canonical.begin() + 2 * kWindowFrames))
        << "the shadow mix replaces the output now";
    // The cubic re-mix plays slightly ahead of the Gaussian one, so compare levels, not samples.
    auto rms = [](const int16_t* x, size_t n) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += double(x[i]) * x[i];
        return std::sqrt(sum / double(n));
    };
    // second.size() counts samples of both channels, 131072, which is also where the reference's
    // second window starts.
    const double ratio = rms(second.data(), second.size()) / rms(canonical.data() + second.size(), second.size());
    EXPECT_NEAR(ratio, 1.0, 0.3);
}

TEST_F(SpuShadowTest, AWindowOfSilenceDecidesNothing)
{
    ShadowVerifier v;
    shadow_verifier_init(&v);
    int decisions = 0;
    // Only the canonical side is quiet. The shadow stands at 0.5, a gross mismatch that would
    // count against it if silence were judged.
    for (int f = 0; f < 2 * kWindowFrames; ++f)
        decisions += shadow_verifier_judge(&v, 0.001f, -0.001f, 0.5f, 0.5f) != kVerifierUndecided;
    EXPECT_EQ(decisions, 0);
    EXPECT_EQ(v.active, 0);
    EXPECT_EQ(v.windows, 0u);
}

TEST_F(SpuShadowTest, ThreeBadWindowsDegradeAndDoubleTheGoodWindowsNeeded)
{
    ShadowVerifier v;
    shadow_verifier_init(&v);
    // Feeds one whole window and returns its decision, skipping the undecided results in between.
    // The verifier is shared between calls, so marks add up, and each call must cover exactly
    // 65536 frames to stay in step with its windows. The seed restarts, so every bad window is the
    // same.
    auto window = [&](bool agree) {
        int result = kVerifierUndecided;
        uint32_t noise = 12345;
        for (int f = 0; f < kWindowFrames; ++f) {
            const float canon = 0.3f * std::sin(float(f) * 0.0011f);
            noise = noise * 1103515245u + 12345u;
            // The top 24 bits of the noise fit a float exactly and scale to 0 up to 1, giving
            // levels from -0.15 to 0.15 unrelated to the sine.
            const float shadow = agree ? canon : 0.3f * (float(noise >> 8) / float(1u << 24) - 0.5f);
            const int r = shadow_verifier_judge(&v, canon, canon, shadow, shadow);
            if (r != kVerifierUndecided)
                result = r;
        }
        return result;
    };
    EXPECT_EQ(window(true), kVerifierGood);
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(window(false), kVerifierBad);
    EXPECT_EQ(window(false), kVerifierBad);
    EXPECT_EQ(v.active, 1) << "two bad marks are tolerated";
    EXPECT_EQ(window(false), kVerifierBad);
    EXPECT_EQ(v.active, 0);
    EXPECT_EQ(v.degrades, 1u);
    // The first window(true) activated the verifier by itself; after one degrade it takes two.
    EXPECT_EQ(v.good_needed, 2);
    EXPECT_NE(std::string(v.message).find("shadow/canon correlation"), std::string::npos);
}

TEST_F(SpuShadowTest, AConsistentLevelOffsetIsCalibratedAway)
{
    ShadowVerifier v;
    shadow_verifier_init(&v);
    int last = kVerifierUndecided;
    for (int w = 0; w < 3; ++w)
        for (int f = 0; f < kWindowFrames; ++f) {
            const float canon = 0.3f * std::sin(float(f) * 0.0011f);
            // The shadow is exactly twice the canonical level, so the gain that matches them is
            // 0.5.
            const int r = shadow_verifier_judge(&v, canon, canon, 2 * canon, 2 * canon);
            if (r != kVerifierUndecided)
                last = r;
        }
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.gain, 0.5f, 0.01f);
    // last holds the latest decision only, so earlier windows may be judged differently while the
    // gain settles.
    EXPECT_EQ(last, kVerifierGood);
}

}  // namespace
