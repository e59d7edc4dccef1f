// A rollback episode's work on the demo: the state snapshotted at a frame is loaded back at the next
// safe point and the following 8 frames are simulated again. Each iteration boots the demo disc,
// saves at frame 100 and then repeats load + 8 frames; only the repetitions are timed (manual
// time), one repetition per item. The raw in-memory save that the rollback ring adds per snapshot
// is measured by bench_savestate (BM_SaveLoadRaw).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/savestate/savestate.h"
#include "tests/demo/demo_machine.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint32_t kSaveAt = 100;
constexpr uint32_t kResimFrames = 8;
constexpr int kEpisodes = 40;
constexpr uint32_t kFrameBudget = kSaveAt + 4 * kEpisodes * kResimFrames + 200;
constexpr int kSlot = 0;

using Clock = std::chrono::steady_clock;

struct Episodes {
    bool saved = false;
    bool loading = false;
    uint32_t frames_after_load = 0;
    int done = 0;
    Clock::time_point start;
    double seconds = 0;
};
Episodes s_ep;

void begin_episode()
{
    s_ep.start = Clock::now();
    s_ep.loading = true;
    savestate_request_load(kSlot);
}

void on_vblank(uint32_t callback)
{
    if (callback == kSaveAt) {
        savestate_request_save(kSlot);
        return;
    }
    if (s_ep.done == kEpisodes)
        return;
    if (!s_ep.saved) {
        if (callback > kSaveAt && savestate_slot_exists(kSlot)) {
            s_ep.saved = true;
            begin_episode();
        }
        return;
    }
    if (s_ep.loading) {
        if (savestate_take_load_completed()) {
            s_ep.loading = false;
            s_ep.frames_after_load = 0;
        }
        return;
    }
    if (++s_ep.frames_after_load < kResimFrames)
        return;
    s_ep.seconds += std::chrono::duration<double>(Clock::now() - s_ep.start).count();
    if (++s_ep.done == kEpisodes) {
        e2e_test::set_run_stop_after(callback + 1);
        return;
    }
    begin_episode();
}

void BM_DemoLoadAndResimulate8Frames(benchmark::State& state)
{
    demo_test::DemoMachine demo;
    std::string error;
    if (!demo.load(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    g_idle_skip_enabled = 1;  // as the demo's game.toml sets it for the product
    corvane_test::TempFolder folder{"corvane_bench_rollback"};
    int episodes = 0;
    for (auto _ : state) {
        savestate_configure(folder.path().c_str(), memory_get_bios_checksum(), demo.fixture().entry, "openbios", 0);
        s_ep = Episodes{};
        demo.run(CORVANE_DEMO_CUE, kFrameBudget, {}, on_vblank);
        if (s_ep.done != kEpisodes) {
            const std::string why = "only " + std::to_string(s_ep.done) + " episodes completed";
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(s_ep.seconds / kEpisodes);
        episodes += s_ep.done;
    }
    state.counters["episodes"] = episodes;
}
BENCHMARK(BM_DemoLoadAndResimulate8Frames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
