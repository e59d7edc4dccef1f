// spu_render of one video frame (735 stereo frames, a 60 Hz frame of 44,100 Hz audio) with all 24
// voices playing looped ADPCM at different pitches, ADSR envelopes and sweeps, reverb on a standard
// room-sized work area, and CD audio mixed in; the same scene with the IRQ armed and rendered one
// sample per call, as the sample-accurate audio pump renders while a game waits for the SPU's IRQ;
// and the demo's own traffic: CD audio at full volume, reverb off, and one voice keyed on every
// 90 frames for a one-shot sample. Real time is 44,100 frames a second: the "x_real_time" counter
// gives how many times faster than that one core renders.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/spu/spu.h"

namespace {

inline constexpr int kFrameSamples = 735;
inline constexpr uint32_t kSampleBase = 0x1000;
inline constexpr int kBlocks = 64;
inline constexpr uint32_t kSampleRate = 44100;

void write(uint32_t addr, uint16_t value) { spu_write(addr, value); }

void fill_sample_data()
{
    uint8_t* ram = spu_get_ram_ptr();
    uint32_t seed = 0x1234567;
    for (int b = 0; b < kBlocks; ++b) {
        uint8_t* block = ram + kSampleBase + uint32_t(b) * 16;
        block[0] = uint8_t(((b % 5) << 4) | (b % 10));
        block[1] = b == 0 ? 0x04 : b == kBlocks - 1 ? 0x03 : 0x00;
        for (int i = 2; i < 16; ++i) {
            seed = seed * 1664525u + 1013904223u;
            block[i] = uint8_t(seed >> 24);
        }
    }
}

// A room-like reverb preset (delay lines a few thousand samples long) in the top 64 KiB.
void configure_reverb()
{
    const uint16_t preset[32] = {0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80,
                                 0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF,
                                 0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
                                 0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    write(0x1F801DA2, uint16_t((kSpuRamBytes - 0x10000) / 8));
    for (int i = 0; i < 32; ++i)
        write(0x1F801DC0 + uint32_t(i) * 2, preset[i]);
    write(0x1F801D84, 0x3000);
    write(0x1F801D86, 0x3000);
}

void start_voices()
{
    for (int v = 0; v < kSpuVoices; ++v) {
        const uint32_t reg = kSpuRegBase + uint32_t(v) * 16;
        write(reg + 0, v % 3 == 0 ? uint16_t(0x8000 | 0x05) : 0x1800);  // some sweep, some fixed
        write(reg + 2, 0x1800);
        write(reg + 4, uint16_t(0x0400 + v * 0x0097));
        write(reg + 6, uint16_t(kSampleBase / 8));
        write(reg + 8, 0x8F3F);
        write(reg + 10, 0x1FC0);
    }
    write(0x1F801D98, 0xFFFF);  // every voice feeds the reverb
    write(0x1F801D9A, 0x00FF);
    write(0x1F801D88, 0xFFFF);
    write(0x1F801D8A, 0x00FF);
}

void set_counters(benchmark::State& state)
{
    state.counters["x_real_time"] = benchmark::Counter(double(kFrameSamples) / kSampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void start_busy_scene(uint16_t extra_cnt)
{
    spu_init();
    fill_sample_data();
    write(0x1F801D80, 0x3FFF);
    write(0x1F801D82, 0x3FFF);
    write(0x1F801DB0, 0x2000);
    write(0x1F801DB2, 0x2000);
    configure_reverb();
    write(kSpuCntAddr, uint16_t(0x8000 | 0x0080 | 0x0004 | 0x0001 | extra_cnt));
    start_voices();
}

void BM_SpuRenderFrame(benchmark::State& state)
{
    start_busy_scene(0);
    std::vector<int16_t> cd(size_t(kFrameSamples) * 2, 1000);
    std::vector<int16_t> out(size_t(kFrameSamples) * 2);
    for (auto _ : state) {
        spu_cd_audio_push(cd.data(), kFrameSamples);
        spu_render(out.data(), kFrameSamples);
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state);
}
BENCHMARK(BM_SpuRenderFrame);

// The IRQ address lies in SPU RAM no access of the scene touches, so the check stays armed.
inline constexpr uint32_t kIdleIrqAddr = 0x40000;
inline constexpr uint16_t kCntIrqEnable = 0x0040;

void BM_SpuRenderSampleCalls(benchmark::State& state)
{
    start_busy_scene(0);
    write(0x1F801DA4, uint16_t(kIdleIrqAddr / 8));
    write(kSpuCntAddr, uint16_t(0x8000 | 0x0080 | 0x0004 | 0x0001 | kCntIrqEnable));
    std::vector<int16_t> cd(size_t(kFrameSamples) * 2, 1000);
    int16_t out[2];
    for (auto _ : state) {
        spu_cd_audio_push(cd.data(), kFrameSamples);
        for (int f = 0; f < kFrameSamples; ++f)
            spu_render(out, 1);
        benchmark::DoNotOptimize(out);
    }
    set_counters(state);
}
BENCHMARK(BM_SpuRenderSampleCalls);

// The demo's settings: full CD volume, voice 0 at 0x3000 with the fastest attack and full sustain,
// pitch 0x0800, and a one-shot sample of 200 blocks (about 0.25 s at that pitch).
inline constexpr int kDemoBlocks = 200;
inline constexpr int kDemoKeyPeriod = 90;

void BM_SpuDemoFrame(benchmark::State& state)
{
    spu_init();
    uint8_t* ram = spu_get_ram_ptr();
    uint32_t seed = 0x7654321;
    for (int b = 0; b < kDemoBlocks; ++b) {
        uint8_t* block = ram + kSampleBase + uint32_t(b) * 16;
        block[0] = uint8_t(0x10 | (b % 8));
        block[1] = b == kDemoBlocks - 1 ? 0x01 : 0x00;
        for (int i = 2; i < 16; ++i) {
            seed = seed * 1664525u + 1013904223u;
            block[i] = uint8_t(seed >> 24);
        }
    }
    write(0x1F801D80, 0x3FFF);
    write(0x1F801D82, 0x3FFF);
    write(0x1F801DB0, 0x7FFF);
    write(0x1F801DB2, 0x7FFF);
    write(kSpuCntAddr, 0x8000 | 0x4000 | 0x0001);
    write(kSpuRegBase + 0, 0x3000);
    write(kSpuRegBase + 2, 0x3000);
    write(kSpuRegBase + 4, 0x0800);
    write(kSpuRegBase + 6, uint16_t(kSampleBase / 8));
    write(kSpuRegBase + 8, 0x000F);
    write(kSpuRegBase + 10, 0x0000);
    std::vector<int16_t> cd(size_t(kFrameSamples) * 2);
    for (size_t i = 0; i < cd.size(); ++i)
        cd[i] = int16_t(int32_t(i * 37 % 8001) - 4000);
    std::vector<int16_t> out(size_t(kFrameSamples) * 2);
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % kDemoKeyPeriod == 0)
            write(0x1F801D88, 0x0001);
        spu_cd_audio_push(cd.data(), kFrameSamples);
        spu_render(out.data(), kFrameSamples);
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state);
}
BENCHMARK(BM_SpuDemoFrame);

}  // namespace
