// Headless demo frames through translated code: each iteration boots the demo disc with our BIOS
// and plays 600 frames (ten seconds of the console's time), cards inserted, as the product's
// headless run does: its headless session is set up once and every host callback runs the product's
// vblank callback (the frame body with the audio pump, which renders the SPU's sound). Only the
// frames after start-up are timed (manual time): from the first host callback at which the demo has
// drawn a frame of its own to the end of the run, so the BIOS boot and the disc load do not count.
// Frames per second is the items rate. The argument is the idle-loop
// skip: 1 as the demo's game.toml sets it for the product, 0 with every turn of the demo's vblank
// wait run; the counters idle_skips and idle_skipped_share (of the guest cycles run) say how much
// the skip found to skip, audio_steps how many times a run stepped the product's audio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/host_setup.h"
#include "host/audio_step.h"
#include "host/host_settings.h"
#include "host/vblank.h"
#include "platform/byte_io.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "tests/demo/demo_machine.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint32_t kFrames = 600;

using Clock = std::chrono::steady_clock;

// The timed stretch of one run, kept by the vblank hook.
struct Stretch {
    uint32_t counter_offset = 0;  // RAM offset of the demo's frame counter
    uint32_t first_callback = 0;  // 0 until the demo has drawn
    Clock::time_point start;
};
Stretch s_stretch;

// The product's frame at every host callback, then the start of the timed stretch.
void product_frame(uint32_t callback)
{
    sdl_vblank_present();
    if (s_stretch.first_callback != 0)
        return;
    if (platform::le_get_u32(memory_get_ram_ptr() + s_stretch.counter_offset) == 0)
        return;
    s_stretch.first_callback = callback;
    s_stretch.start = Clock::now();
}

void BM_DemoHeadlessFrames(benchmark::State& state)
{
    demo_test::DemoMachine demo;
    std::string error;
    if (!demo.load(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    g_idle_skip_enabled = int32_t(state.range(0));
    // The session's files (the freeze heartbeat, the run report) go to a folder of their own.
    corvane_test::TempWorkingFolder session{"corvane_bench_demo_session"};
    host_settings_edit().headless = 1;
    if (host_setup_session("corvane", "", 0) != 0) {
        state.SkipWithError("the headless session did not start");
        return;
    }
    s_stretch.counter_offset = e2e_test::fixture_symbol(demo.fixture(), "demo_frame_counter") & kPsxRamOffsetMask;
    corvane_test::TempFolder cards{"corvane_bench_demo"};
    uint32_t drawn = 0;
    int64_t timed_frames = 0;
    uint64_t skips = 0, skipped = 0, cycles = 0;
    const uint64_t audio_steps_before = sdl_audio_update_count();
    for (auto _ : state) {
        s_stretch.first_callback = 0;
        const uint64_t skips_before = g_idle_skip_count, skipped_before = g_idle_skip_cycles;
        const e2e_test::RunResult run = demo.run(CORVANE_DEMO_CUE, kFrames, cards.path(), product_frame);
        const Clock::time_point end = Clock::now();
        drawn = demo.words(run).frames;
        if (s_stretch.first_callback == 0 || run.callbacks <= s_stretch.first_callback) {
            state.SkipWithError("the demo drew no frame before the run ended");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - s_stretch.start).count());
        timed_frames += run.callbacks - s_stretch.first_callback;
        skips += g_idle_skip_count - skips_before;
        skipped += g_idle_skip_cycles - skipped_before;
        cycles += run.cycles_at_stop;
    }
    state.SetItemsProcessed(timed_frames);
    state.counters["demo_frames_drawn"] = drawn;
    state.counters["start_up_frames"] = s_stretch.first_callback;
    // The product's audio step ran at every host callback.
    state.counters["audio_steps"] = double(sdl_audio_update_count() - audio_steps_before) / double(state.iterations());
    state.counters["idle_skips"] = double(skips) / double(state.iterations());
    state.counters["idle_skipped_share"] = cycles == 0 ? 0.0 : double(skipped) / double(cycles);
}
BENCHMARK(BM_DemoHeadlessFrames)
    ->ArgName("idle_skip")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

}  // namespace
