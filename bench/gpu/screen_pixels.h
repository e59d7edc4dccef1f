// The 320 x 240 screen the GPU benchmarks draw, and their pixel counters.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

inline constexpr int SCREEN_W = 320;
inline constexpr int SCREEN_H = 240;

// Items and Mpix/s of a run that drew one screen per iteration.
inline void count_screen_pixels(benchmark::State& state)
{
    const int64_t pixels = int64_t(state.iterations()) * SCREEN_W * SCREEN_H;
    state.SetItemsProcessed(pixels);
    state.counters["Mpix/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}
