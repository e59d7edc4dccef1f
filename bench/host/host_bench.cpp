// The per-frame CPU cost of 60 FPS smoothing on the frames a game shows: a picture repeated for two
// vblanks (hash, full compare) and the first vblank of a new picture (hash, sampled compare, blend).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/smooth_60.h"

namespace {

std::vector<uint32_t> gradient(int w, int h, uint32_t seed)
{
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = 0xFF000000u | uint32_t((i * 2654435761u + seed) & 0x3F3F3Fu);
    return p;
}

void BM_Smooth60TwoVblankPictures(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint32_t> a = gradient(w, h, 1), b = gradient(w, h, 2);
    std::vector<uint32_t> frame;
    smooth_60_reset();
    int i = 0;
    for (auto _ : state) {
        // A, A, B, B, ...: every other call is a repeat, every other a new picture.
        frame = (i++ / 2) % 2 == 0 ? a : b;
        smooth_60_present(frame.data(), w, h);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Smooth60TwoVblankPictures)->Args({320, 240})->Args({640, 480});

}  // namespace
