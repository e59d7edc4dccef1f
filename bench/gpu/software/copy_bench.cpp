// VRAM-to-VRAM copies of the software rasteriser: a 320 x 240 background restored into the drawing
// buffer, as a game does every frame, plain and with the mask bits, at 1x and at scale 4.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/gpu/software/screen_pixels.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace {

constexpr int BACKGROUND_X = 320;

void BM_CopyBackground(benchmark::State& state)
{
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i)
        vram[i] = uint16_t(i * 0x9E37u >> 3);
    sw_renderer_init(vram.data());
    sw_renderer_set_scale(int(state.range(0)));
    const int mask = int(state.range(1));
    sw_set_mask_bits(mask, mask);
    for (auto _ : state) {
        sw_copy_rect(BACKGROUND_X, 0, 0, SCREEN_H, SCREEN_W, SCREEN_H);
        benchmark::DoNotOptimize(vram.data());
    }
    count_screen_pixels(state);
    sw_set_mask_bits(0, 0);
    sw_renderer_set_scale(1);
}

BENCHMARK(BM_CopyBackground)
    ->ArgNames({"scale", "mask"})
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
