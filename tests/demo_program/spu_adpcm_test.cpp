// The demo's SPU ADPCM encoder against the SPU itself: each signal, encoded and played by a voice at
// the native rate, comes out as the same waveform (allowing the interpolator's few samples of delay
// and its gain), and the voice stops at the block flagged as the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "demo/program/assets/demo_assets.h"
#include "demo/program/assets/spu_adpcm.h"
#include "tests/spu/spu_fixture.h"

namespace spu_test {
namespace {

inline constexpr uint32_t kSampleAddress = 0x1000;
inline constexpr int kSamples = 2800;      // 100 blocks
inline constexpr int kSettle = 64;         // the attack and the interpolator's start
inline constexpr int kMaxLag = 6;
inline constexpr double kMinCorrelation = 0.98;

struct Signal {
    const char* name;
    int16_t (*at)(int n);
};

// Loud, quiet, fast and stepped signals: every filter and shift gets its turn.
const Signal kSignals[] = {
    {"loud low triangle", [](int n) { return demo_assets::clamp16(demo_assets::triangle(uint32_t(n), 200, 30000)); }},
    {"quiet triangle", [](int n) { return demo_assets::clamp16(demo_assets::triangle(uint32_t(n), 90, 300)); }},
    {"bright mix",
     [](int n) {
         return demo_assets::clamp16(demo_assets::triangle(uint32_t(n), 101, 12000) +
                                     demo_assets::triangle(uint32_t(n), 13, 4000));
     }},
    {"square", [](int n) { return int16_t((n / 50) % 2 ? 20000 : -20000); }},
};

double best_correlation(const std::vector<int16_t>& source, const std::vector<int16_t>& stereo)
{
    double best = -1;
    for (int lag = 0; lag <= kMaxLag; ++lag) {
        double sxy = 0, sxx = 0, syy = 0;
        for (int n = kSettle; n + lag < kSamples; ++n) {
            const double x = source[size_t(n)];
            const double y = stereo[2 * size_t(n + lag)];
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        if (sxx > 0 && syy > 0)
            best = std::max(best, sxy / std::sqrt(sxx * syy));
    }
    return best;
}

class SpuAdpcmTest : public SpuTest, public ::testing::WithParamInterface<Signal> {};

TEST_P(SpuAdpcmTest, VoicePlaysTheEncodedSignalAndStopsAtTheEnd)
{
    std::vector<int16_t> source(kSamples);
    for (int n = 0; n < kSamples; ++n)
        source[size_t(n)] = GetParam().at(n);
    const std::vector<uint8_t> blocks = demo_assets::spu_adpcm_encode(source, demo_assets::kAdpcmFlagEnd);
    ASSERT_EQ(blocks.size(), kSamples / demo_assets::kAdpcmBlockSamples * demo_assets::kAdpcmBlockBytes);
    EXPECT_EQ(blocks[blocks.size() - demo_assets::kAdpcmBlockBytes + 1], demo_assets::kAdpcmFlagEnd);
    std::copy(blocks.begin(), blocks.end(), spu_get_ram_ptr() + kSampleAddress);

    spu_write(kSpuCntAddr, kCntOn);
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    setup_voice(0, kSampleAddress, 0x000F, 0x0000);
    key_on(0);
    const std::vector<int16_t> played = render(kSamples + kMaxLag);
    EXPECT_GT(best_correlation(source, played), kMinCorrelation) << GetParam().name;

    const std::vector<int16_t> after = render(kSettle);
    for (int16_t s : std::vector<int16_t>(after.end() - 8, after.end()))
        EXPECT_EQ(s, 0) << GetParam().name << ": the voice plays on past the end block";
}

INSTANTIATE_TEST_SUITE_P(Signals, SpuAdpcmTest, ::testing::ValuesIn(kSignals));

}  // namespace
}  // namespace spu_test
