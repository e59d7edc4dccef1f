// A busy mix pinned by the CRC-32 of its output: every voice on looped ADPCM at its own pitch, linear
// and exponential envelopes, voices with volume sweeps, two noise voices, a key off mid-way, reverb
// and CD audio. Faster mixing code must leave every sample as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/disc/crc32.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

inline constexpr int kFrameSamples = 735;
inline constexpr int kFrames = 90;
inline constexpr uint32_t kSampleBase = 0x1000;
inline constexpr int kBlocks = 48;
inline constexpr uint32_t kReverbBase = kSpuRamBytes - 0x10000;
inline constexpr uint32_t kNonLo = 0x1F801D94, kEonLo = 0x1F801D98, kRevVolL = 0x1F801D84;
inline constexpr uint32_t kReverbRegs = 0x1F801DC0;

void fill_blocks()
{
    uint32_t seed = 0x2468ACE;
    for (int b = 0; b < kBlocks; ++b) {
        uint8_t* block = spu_get_ram_ptr() + kSampleBase + uint32_t(b) * 16;
        block[0] = uint8_t(((b % 5) << 4) | (b % 13));
        block[1] = b == 0 ? 0x04 : b == kBlocks - 1 ? 0x03 : 0x00;
        for (int i = 2; i < 16; ++i) {
            seed = seed * 1664525u + 1013904223u;
            block[i] = uint8_t(seed >> 24);
        }
    }
}

void start()
{
    spu_init();
    fill_blocks();
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    spu_write(kCdVolL, 0x2000);
    spu_write(kCdVolR, 0x1800);
    const uint16_t preset[32] = {0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80,
                                 0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF,
                                 0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
                                 0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    spu_write(kWorkStart, uint16_t(kReverbBase / 8));
    for (int i = 0; i < 32; ++i)
        spu_write(kReverbRegs + uint32_t(i) * 2, preset[i]);
    spu_write(kRevVolL, 0x3000);
    spu_write(kRevVolL + 2, 0x2800);
    // Reverb, CD, noise clock bits and the enable bit.
    spu_write(kSpuCntAddr, uint16_t(kCntOn | 0x0080 | 0x3500 | 0x0004 | 0x0001));
    for (int v = 0; v < kSpuVoices; ++v) {
        // Sweeps on a third of the voices (increasing, exponential decreasing, inverted), fixed elsewhere.
        const uint16_t sweeps[3] = {uint16_t(0x8000 | 0x0A), uint16_t(0x8000 | 0x6000 | 0x20), uint16_t(0x9000 | 0x10)};
        spu_write(voice_reg(v, kVoiceRegVolL), v % 3 == 0 ? sweeps[v / 3 % 3] : uint16_t(0x1800 + v * 0x40));
        spu_write(voice_reg(v, kVoiceRegVolR), v % 4 == 1 ? uint16_t(0x8000 | 0x2000 | 0x0C) : uint16_t(0x2000 - v * 0x30));
        spu_write(voice_reg(v, kVoiceRegPitch), uint16_t(0x0300 + v * 0x00B3));
        spu_write(voice_reg(v, kVoiceRegStart), uint16_t(kSampleBase / 8));
        // Exponential attack on odd voices, different decay, sustain and release rates.
        spu_write(voice_reg(v, kVoiceRegAdsrLo), uint16_t((v & 1 ? 0x8000 : 0) | (0x20 + v) << 8 | (v % 16) << 4 | v % 16));
        spu_write(voice_reg(v, kVoiceRegAdsrHi), uint16_t((v % 2 ? 0x4000 : 0) | (0x40 + v) << 6 | (v & 4 ? 0x20 : 0) | v % 32));
    }
    spu_write(kNonLo, 0x0003 << 10);  // voices 10 and 11 play noise
    spu_write(kEonLo, 0xAAAA);
    spu_write(kEonLo + 2, 0x00AA);
    spu_write(kKonLo, 0xFFFF);
    spu_write(kKonLo + 2, 0x00FF);
}

TEST(SpuRenderDigest, ABusyMixKeepsItsSamples)
{
    start();
    std::vector<int16_t> cd(size_t(kFrameSamples) * 2);
    for (size_t i = 0; i < cd.size(); ++i)
        cd[i] = int16_t(int32_t(i * 97 % 4001) - 2000);
    std::vector<int16_t> out(size_t(kFrameSamples) * 2);
    uint32_t crc = 0xFFFFFFFF;
    int peak = 0;
    for (int f = 0; f < kFrames; ++f) {
        if (f == kFrames / 2) {
            spu_write(kKoffLo, 0x0F0F);  // release part of the voices
            spu_write(kKoffLo + 2, 0x0000);
        }
        spu_cd_audio_push(cd.data(), kFrameSamples);
        spu_render(out.data(), kFrameSamples);
        crc = crc32_update(crc, out.data(), out.size() * sizeof out[0]);
        for (int16_t sample : out)
            peak = std::max(peak, std::abs(int(sample)));
    }
    EXPECT_GT(peak, 4000) << "the mix is audible";
    EXPECT_EQ(~crc, 0xF6B176F3u);
}

}  // namespace
