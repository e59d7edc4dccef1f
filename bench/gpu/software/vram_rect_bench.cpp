// Whole-rectangle VRAM work of the software rasteriser that a game does every frame, at 1x and at
// scale 4: a 320 x 240 background copied into the drawing buffer, plain and with the mask test, and
// the drawing buffer cleared by a fill.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/gpu/screen_pixels.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace {

constexpr int BACKGROUND_X = 320;
constexpr uint16_t MASK_BIT = 0x8000;
constexpr uint16_t COLOUR_BITS = 0x7FFF;
constexpr size_t PROTECTED_EVERY = 8;  // every eighth pixel has its mask bit set
constexpr uint16_t CLEAR_COLOUR = 0x1084;

void BM_CopyBackground(benchmark::State& state)
{
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i)
        vram[i] = uint16_t(((i * 0x9E37u >> 3) & COLOUR_BITS) | (i % PROTECTED_EVERY == 0 ? MASK_BIT : 0));
    sw_renderer_init(vram.data());
    sw_renderer_set_scale(int(state.range(0)));
    // With the mask test on, the destination pixels whose mask bit is set are kept.
    sw_set_mask_bits(0, int(state.range(1)));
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

void BM_ClearScreen(benchmark::State& state)
{
    std::vector<uint16_t> vram(1024 * 512);
    sw_renderer_init(vram.data());
    sw_renderer_set_scale(int(state.range(0)));
    for (auto _ : state) {
        sw_fill_rect(0, SCREEN_H, SCREEN_W, SCREEN_H, CLEAR_COLOUR);
        benchmark::DoNotOptimize(vram.data());
    }
    count_screen_pixels(state);
    sw_renderer_set_scale(1);
}

BENCHMARK(BM_ClearScreen)->ArgName("scale")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
