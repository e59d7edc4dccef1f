// A busy mix pinned by the CRC-32 of its output: every voice on looped ADPCM at its own pitch, linear
// and exponential envelopes, voices with volume sweeps, two noise voices, a key off mid-way, reverb
// and CD audio. Faster mixing code must leave every sample as it is. A table of variations of that
// mix pins more than the output: the section the snapshot saves and all of SPU RAM (capture
// buffers, reverb work area) after every video frame, the voice-sum tap, and the sample at which
// every IRQ is raised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/core/debug_rings.h"
#include "runtime/disc/crc32.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu_cd_audio_internal.h"
#include "runtime/spu/spu_events.h"
#include "runtime/spu/spu_shadow.h"
#include "runtime/spu/spu_snapshot.h"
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

void start(uint16_t cnt = uint16_t(kCntOn | 0x0080 | 0x3500 | 0x0004 | 0x0001))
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
    spu_write(kSpuCntAddr, cnt);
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

// One variation of the busy mix: its control word, the voices left keyed on, the reverb output
// volume, the IRQ address (0: none), the shadow mixer, the sizes of the render calls, taken in
// turn until a video frame of samples is done, the video frames it runs, and a work area and reverb
// position of its own (a position outside the area stands for a restored snapshot); where two
// voices start that play SPU RAM rendering writes (0: where the others do), one reaching a capture
// buffer and one the reverb work area, and whether the event ring records (and is pinned too).
struct Scene {
    const char* name;
    uint16_t cnt;
    uint32_t voices;
    uint16_t reverb_volume;
    uint32_t irq_addr;
    bool shadow;
    std::vector<int> calls;
    int frames;
    uint32_t work_start;  // 0: the busy mix's work area
    uint32_t rev_cur;     // 0: where the work area's write put it
    uint32_t digest;
    int min_irqs;
    uint32_t capture_reader = 0;
    uint32_t reverb_reader = 0;
    bool events = false;
};

inline constexpr uint16_t kCntBusy = uint16_t(kCntOn | 0x0080 | 0x3500 | 0x0004 | 0x0001);
inline constexpr uint16_t kCntReverbOff = uint16_t(kCntOn | 0x3500 | 0x0004 | 0x0001);
inline constexpr uint16_t kCntIrq = uint16_t(kCntBusy | kSpuCntIrqEnable);
inline constexpr uint32_t kAllVoices = 0xFFFFFF;
inline constexpr int kSceneFrames = 24;
inline constexpr int kShadowFrames = 200;  // the shadow verifier judges windows of 65,536 samples
inline constexpr uint32_t kOneVoice = 1u << 5;
inline constexpr uint32_t kOneHighVoice = 1u << 17;  // no voice of the first eight plays
inline constexpr uint32_t kReverbIrq = kReverbBase + 0x2340;
inline constexpr uint32_t kCaptureIrq = 0x0C40;  // in voice 3's capture buffer
inline constexpr uint32_t kSampleIrq = kSampleBase + 0x1A0;

void crc_u64(uint32_t* crc, uint64_t v) { *crc = crc32_update(*crc, &v, sizeof v); }

// Voice 7 reads a capture buffer, voice 9 the reverb work area; the scene says where they start.
inline constexpr int kCaptureReader = 7, kReverbReader = 9;
inline constexpr uint32_t kCaptureVoice1Buffer = 0x800, kReverbStretch = kReverbBase + 0x400;
inline constexpr uint32_t kBeforeWrap = kSpuRamBytes - 0x20;  // two blocks before the CD capture buffer

void start_reader(int voice, uint32_t start)
{
    if (start == 0)
        return;
    spu_write(voice_reg(voice, kVoiceRegStart), uint16_t(start / 8));
    key_on(voice);
}

// The latest events of the ring, field by field, and how many it took.
inline constexpr int kPinnedEvents = 8192;

void crc_events(uint32_t* crc)
{
    std::vector<SpuEvent> events(kPinnedEvents);
    const int n = spu_event_get(events.data(), int(events.size()));
    for (int i = 0; i < n; ++i) {
        const SpuEvent& e = events[size_t(i)];
        for (uint64_t field : {e.seq, uint64_t(e.frame), uint64_t(e.type), uint64_t(e.voice), uint64_t(e.pitch),
                               uint64_t(uint32_t(e.value)), uint64_t(e.adsr), uint64_t(e.vol_l), uint64_t(e.vol_r)})
            crc_u64(crc, field);
    }
    crc_u64(crc, uint64_t(n));
    crc_u64(crc, spu_event_total());
}

// Acknowledges a raised IRQ the way a handler does: SPUCNT bit 6 off and on again.
void acknowledge(uint16_t cnt)
{
    i_stat = 0;
    spu_write(kSpuCntAddr, uint16_t(cnt & ~kSpuCntIrqEnable));
    spu_write(kSpuCntAddr, cnt);
}

// The busy mix with the scene's voices left on and its reverb volume, IRQ address, work area,
// reverb position and shadow mixer.
void set_up_scene(const Scene& s)
{
    start(s.cnt);
    spu_write(kKoffLo, uint16_t(~s.voices & 0xFFFF));
    spu_write(kKoffLo + 2, uint16_t((~s.voices >> 16) & 0xFF));
    spu_write(kRevVolL, s.reverb_volume);
    spu_write(kRevVolL + 2, s.reverb_volume);
    if (s.irq_addr != 0)
        spu_write(kIrqAddr, uint16_t(s.irq_addr / 8));
    if (s.work_start != 0)
        spu_write(kWorkStart, uint16_t(s.work_start / 8));
    if (s.rev_cur != 0)
        g_spu.rev_cur = s.rev_cur;
    start_reader(kCaptureReader, s.capture_reader);
    start_reader(kReverbReader, s.reverb_reader);
    spu_shadow_set_enabled(s.shadow ? 1 : 0);
    acknowledge(s.cnt);  // the control word reached SPUCNT before the IRQ address
}

void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

class SpuRenderPin : public ::testing::TestWithParam<Scene> {
protected:
    void TearDown() override
    {
        spu_shadow_reload_switch();
        spu_shadow_set_enabled(0);
    }
};

TEST_P(SpuRenderPin, OutputStateRamTapsAndIrqsAreTheRecordedOnes)
{
    const Scene& s = GetParam();
    spu_shadow_reload_switch();
    audio_trace_arm_taps();
    if (s.events)
        debug_rings_arm();  // the rings stay armed for the rest of the process
    set_up_scene(s);
    std::vector<int16_t> cd(size_t(kFrameSamples) * 2);
    for (size_t i = 0; i < cd.size(); ++i)
        cd[i] = int16_t(int32_t(i * 89 % 3001) - 1500);
    const uint64_t tap_first = audio_trace_tap_total(kAudioTapVoices);
    std::vector<int16_t> out(size_t(kFrameSamples) * 2);
    std::vector<uint8_t> section(spu_snapshot_bytes());
    uint32_t crc = 0xFFFFFFFF;
    uint64_t sample = 0;
    int irqs = 0;
    size_t call = 0;
    for (int f = 0; f < s.frames; ++f) {
        if (f == kSceneFrames / 3) {  // registers change between two calls
            spu_write(kMainVolL, 0x8000 | 0x2000 | 0x30);  // a main volume sweep starts
            spu_write(voice_reg(5, kVoiceRegAdsrHi), 0x1FC8);
            spu_write(voice_reg(6, kVoiceRegPitch), 0x3FFF);
        }
        if (f == kSceneFrames / 2) {
            spu_write(kKoffLo, 0x0F0F);
            spu_write(kKoffLo + 2, 0x0000);
        }
        spu_cd_audio_push(cd.data(), kFrameSamples);
        for (int done = 0; done < kFrameSamples; ++call) {
            const int n = std::min(s.calls[call % s.calls.size()], kFrameSamples - done);
            spu_render(out.data(), n);
            crc = crc32_update(crc, out.data(), size_t(n) * 2 * sizeof out[0]);
            done += n;
            sample += uint64_t(n);
            if ((i_stat & kIrqBit) != 0) {
                crc_u64(&crc, sample);
                ++irqs;
                acknowledge(s.cnt);
            }
        }
        spu_snapshot_write(section.data());
        crc = crc32_update(crc, section.data(), section.size());
        crc = crc32_update(crc, spu_get_ram_ptr(), spu_get_ram_bytes());
    }
    const uint64_t tapped = audio_trace_tap_total(kAudioTapVoices) - tap_first;
    std::vector<int16_t> taps(size_t(tapped) * 2);
    audio_trace_copy_frames(kAudioTapVoices, tap_first, uint32_t(tapped), taps.data());
    crc = crc32_update(crc, taps.data(), taps.size() * sizeof taps[0]);
    crc_u64(&crc, tapped);
    SpuShadowInfo shadow;
    spu_shadow_get_info(&shadow);
    crc = crc32_update(crc, &shadow.gain, sizeof shadow.gain);
    for (uint64_t statistic : {uint64_t(shadow.windows), uint64_t(shadow.degrades), uint64_t(shadow.verifier_active),
                               g_spu.render_frames, g_spu.nonzero_frames, uint64_t(g_spu.peak), g_spu_cd.underflow_frames})
        crc_u64(&crc, statistic);
    if (s.events)
        crc_events(&crc);
    EXPECT_GE(irqs, s.min_irqs);
    EXPECT_EQ(~crc, s.digest) << std::hex << ~crc;
}

// Call sizes: a video frame at once, single samples (the size the sample-accurate IRQ pump uses),
// and a mix of odd sizes.
const std::vector<int> kWhole = {kFrameSamples};
const std::vector<int> kSingle = {1};
const std::vector<int> kOdd = {1, 7, 300, 64, 2, 361};

// name, SPUCNT, voices, reverb volume, IRQ address, shadow, calls, frames, work area, position,
// digest, IRQs at least.
const Scene kScenes[] = {
    {"busy", kCntBusy, kAllVoices, 0x3000, 0, false, kWhole, kSceneFrames, 0, 0, 0xFDEFE4CFu, 0},
    {"busy_odd_calls", kCntBusy, kAllVoices, 0x3000, 0, false, kOdd, kSceneFrames, 0, 0, 0xFDEFE4CFu, 0},
    {"reverb_master_off", kCntReverbOff, kAllVoices, 0x3000, 0, false, kOdd, kSceneFrames, 0, 0, 0x871455EEu, 0},
    {"one_voice_reverb_silent", kCntReverbOff, kOneVoice, 0, 0, false, kWhole, kSceneFrames, 0, 0, 0x1C1185C2u, 0},
    {"one_high_voice", kCntReverbOff, kOneHighVoice, 0, 0, false, kOdd, kSceneFrames, 0, 0, 0x011CF052u, 0},
    {"no_voice", kCntBusy, 0, 0x3000, 0, false, kWhole, kSceneFrames, 0, 0, 0x8C0071B8u, 0},
    {"irq_in_reverb_area", kCntIrq, kAllVoices, 0x3000, kReverbIrq, false, kSingle, kSceneFrames, 0, 0, 0x33A68BB1u, 4},
    {"irq_in_capture", kCntIrq, kOneVoice, 0, kCaptureIrq, false, kOdd, kSceneFrames, 0, 0, 0x359D2815u, 4},
    {"irq_on_sample_blocks", kCntIrq, kAllVoices, 0x3000, kSampleIrq, false, kSingle, kSceneFrames, 0, 0, 0x787BAAECu, 4},
    {"position_below_the_area", kCntBusy, kAllVoices, 0x3000, 0, false, kOdd, kSceneFrames, 0, kReverbBase - 0x222,
     0xD469A28Au, 0},
    {"tiny_work_area", kCntIrq, kAllVoices, 0x3000, kSpuRamBytes - 8, false, kOdd, kSceneFrames, kSpuRamBytes - 16,
     0x1000, 0xC7FA5C0Fu, 4},
    {"shadow_mixer", kCntBusy, kAllVoices, 0x3000, 0, true, kOdd, kShadowFrames, 0, 0, 0x0CB05AEDu, 0},
    {"voices_on_written_ram", kCntBusy, kAllVoices, 0x3000, 0, false, kWhole, kSceneFrames, 0, 0, 0xDA5C7E7Eu, 0,
     kCaptureVoice1Buffer, kReverbStretch},
    {"voices_on_written_ram_odd_calls", kCntBusy, kAllVoices, 0x3000, 0, false, kOdd, kSceneFrames, 0, 0, 0xDA5C7E7Eu,
     0, kCaptureVoice1Buffer, kReverbStretch},
    {"voice_wraps_into_capture", kCntReverbOff, kAllVoices, 0x3000, 0, false, kWhole, kSceneFrames, 0, 0, 0x21F7492Bu, 0,
     kBeforeWrap, 0},
    // Last: the rings stay armed.
    {"event_ring_armed", kCntBusy, kAllVoices, 0x3000, 0, false, kWhole, kSceneFrames, 0, 0, 0xF5E44CB2u, 0,
     kCaptureVoice1Buffer, kReverbStretch, true},
};

INSTANTIATE_TEST_SUITE_P(Scenes, SpuRenderPin, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
