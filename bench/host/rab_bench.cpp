// The resampling ring on realistic work: SPU-rate sound (44,100 Hz) pushed in vblank-sized chunks
// and pulled at a 48,000 Hz device rate in device-callback-sized buffers, with the ring kept near
// its target. Items are output frames; real time is 48,000 of them per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/rab.h"

namespace {

inline constexpr int kInRate = 44100;
inline constexpr int kOutRate = 48000;
inline constexpr int kPushFrames = 735;    // one NTSC vblank of SPU frames
inline constexpr int kPullFrames = 1024;   // one device callback
inline constexpr double kToneHz = 440.0;
inline constexpr double kToneLevel = 12000.0;

void BM_RabResample(benchmark::State& state)
{
    RabConfig cfg;
    rab_config_defaults(&cfg);
    cfg.in_rate = kInRate;
    cfg.out_rate = kOutRate;
    RabState s;
    if (rab_init(&s, &cfg) != kRabOk) {
        state.SkipWithError("rab_init failed");
        return;
    }
    std::vector<int16_t> in(size_t(kPushFrames) * 2);
    for (int i = 0; i < kPushFrames; ++i)
        in[size_t(2 * i)] = in[size_t(2 * i + 1)] =
            int16_t(kToneLevel * std::sin(2.0 * 3.141592653589793 * kToneHz * i / kInRate));
    std::vector<int16_t> out(size_t(kPullFrames) * 2);
    // Fill to the target first so every pull interpolates.
    while (rab_fill_ms(&s) < cfg.target_ms + 20.0)
        rab_push(&s, in.data(), kPushFrames);
    int64_t frames = 0;
    for (auto _ : state) {
        while (rab_fill_ms(&s) < cfg.target_ms)
            rab_push(&s, in.data(), kPushFrames);
        rab_pull(&s, out.data(), kPullFrames);
        benchmark::DoNotOptimize(out.data());
        frames += kPullFrames;
    }
    state.SetItemsProcessed(frames);
    state.counters["realtime_x"] =
        benchmark::Counter(double(frames) / kOutRate, benchmark::Counter::kIsRate);
    rab_free(&s);
}
BENCHMARK(BM_RabResample);

}  // namespace
