// Headless demo frames through translated code: each iteration boots the demo disc with our BIOS
// and plays 600 frames (ten seconds of the console's time), cards inserted, as the product's
// headless run does. Frames per second is the items rate. The argument is the idle-loop skip: 1 as
// the demo's game.toml sets it for the product, 0 with every turn of the demo's vblank wait run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "runtime/core/psx_cycles.h"
#include "tests/demo/demo_machine.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint32_t kFrames = 600;

void BM_DemoHeadlessFrames(benchmark::State& state)
{
    demo_test::DemoMachine demo;
    std::string error;
    if (!demo.load(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    g_idle_skip_enabled = int32_t(state.range(0));
    corvane_test::TempFolder cards{"corvane_bench_demo"};
    uint32_t drawn = 0;
    for (auto _ : state) {
        const e2e_test::RunResult run = demo.run(CORVANE_DEMO_CUE, kFrames, cards.path());
        drawn = demo.words(run).frames;
        benchmark::DoNotOptimize(drawn);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    state.counters["demo_frames_drawn"] = drawn;
}
BENCHMARK(BM_DemoHeadlessFrames)->ArgName("idle_skip")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
