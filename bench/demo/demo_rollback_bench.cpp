// A rollback episode's work on the demo, through the calls the rollback host makes: the snapshot in
// memory is loaded (then the post-load resync), a snapshot of the loaded state is taken into memory
// in the form the snapshot ring keeps (VRAM's dirty rows tracked, as while the host runs),
// the guest resumes at the snapshot's PC and the following 8 frames are simulated again. Each
// iteration boots the demo disc, connects the pads as a session does (a session's machine always has
// both) and takes the first snapshot at frame 100 through a slot save; the first episode loads that
// one and is not timed, every later episode loads the snapshot the one before took. Only the
// episodes are timed (manual time), one episode per item, and set beside the 133 ms of console time
// the 8 frames stand for.
//
// The host episode adds what the rollback host does at the end of every tick it simulates again,
// beyond running the machine: the audit digest of the tick, the tick's snapshot stored into a
// rollback ring as the host's ring takes it (replacing the one the mispredicted play left there), and
// the frame commit's digest, all three inside the digests' frame-finish window as a session's frame
// finish has them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/netplay_machine.h"
#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_machine.h"
#include "netplay/sched/qvo_snap_ring.h"
#include "netplay/state/psx_netplay_digest.h"
#include "netplay/state/psx_netplay_snap.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/session_hooks.h"
#include "runtime/savestate/savestate.h"
#include "tests/demo/demo_machine.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint32_t kSaveAt = 100;
constexpr uint32_t kResimFrames = 8;
constexpr int kEpisodes = 40;
constexpr uint32_t kFrameBudget = kSaveAt + 4 * (kEpisodes + 1) * kResimFrames + 200;
constexpr int kSlot = 0;
// The first host callback, long before the demo's first pad read.
constexpr uint32_t kPadsAt = 1;
// The console time of the frames an episode simulates again: 8 NTSC frames of 564,480 of the
// console's 33,868,800 cycles a second.
constexpr double kConsoleFrameMs = 1000.0 * 564480.0 / 33868800.0;
constexpr double kEpisodeConsoleMs = kResimFrames * kConsoleFrameMs;

using Clock = std::chrono::steady_clock;

struct Episodes {
    uint32_t token = 0;
    uint32_t entry = 0;
    uint8_t* snapshot = nullptr;  // what the next episode loads: the slot's container, then ring snapshots
    size_t snapshot_size = 0;
    bool failed = false;
    bool timed = false;  // the first episode, which inflates the slot file, is not timed
    uint32_t frames_after_load = 0;
    int done = 0;
    Clock::time_point start;
    double load_seconds = 0;  // the snapshot applied and the machine resynced
    double save_seconds = 0;  // the raw snapshot taken
    double host_seconds = 0;  // the rollback host's work at the end of the ticks simulated again
    double seconds = 0;       // the whole episode
    QvoSnapRing* ring = nullptr;  // with the rollback host's work: the ring its snapshots go to
};
Episodes s_ep;

void drop_snapshot()
{
    netplay_runtime_machine()->snapshot_free(s_ep.snapshot, s_ep.snapshot_size);
    s_ep.snapshot = nullptr;
    s_ep.snapshot_size = 0;
}

// Loads the snapshot, takes the next one and resumes the guest; returns only on a failure. Runs in
// the vblank hook, where the rollback host applies its loads too; the frames the resume leaves hold
// nothing with a destructor.
void begin_episode()
{
    const PsxNetMachine* m = netplay_runtime_machine();
    CPUState* cpu = e2e_test::running_cpu();
    s_ep.start = Clock::now();
    s_ep.frames_after_load = 0;
    if (cpu == nullptr || !m->snapshot_load(s_ep.snapshot, s_ep.snapshot_size, s_ep.token, s_ep.entry, cpu)) {
        s_ep.failed = true;
        return;
    }
    m->rb_load_resync(cpu);
    const Clock::time_point loaded = Clock::now();
    uint8_t* next = nullptr;
    size_t next_size = 0;
    if (!m->snapshot_ring(cpu, s_ep.token, s_ep.entry, &next, &next_size)) {
        s_ep.failed = true;
        return;
    }
    if (s_ep.timed) {
        s_ep.load_seconds += std::chrono::duration<double>(loaded - s_ep.start).count();
        s_ep.save_seconds += std::chrono::duration<double>(Clock::now() - loaded).count();
    }
    drop_snapshot();
    s_ep.snapshot = next;
    s_ep.snapshot_size = next_size;
    m->resume_at(cpu->pc);
}

// The rollback host keeps VRAM's dirty rows while it runs, so that a raw snapshot copies only the rows
// drawn since the one before.
void set_vram_tracking(const PsxNetMachine* m, int on)
{
    m->vram_dirty_tracking(on);
    m->boot_vram_mirror_reset();
}

void stop_soon(uint32_t callback) { e2e_test::set_run_stop_after(callback + 1); }

// What the rollback host does when a tick simulated again ends (the audit digest, the tick's
// snapshot into the ring, the frame commit's digest); the machine's state stays as it was.
void host_tick_work(uint32_t tick)
{
    CPUState* cpu = e2e_test::running_cpu();
    const Clock::time_point start = Clock::now();
    netplay_digest_snapshot_window(true);
    benchmark::DoNotOptimize(netplay_core_digest_without_pc(cpu));
    if (!netplay_snap_ring_save(s_ep.ring, tick, cpu, s_ep.token, s_ep.entry))
        s_ep.failed = true;
    uint32_t parts[kNetCoreParts];
    netplay_core_digest_parts_without_pc(cpu, parts);
    benchmark::DoNotOptimize(parts);
    netplay_digest_snapshot_window(false);
    if (s_ep.timed)
        s_ep.host_seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

void on_vblank(uint32_t callback)
{
    if (callback == kPadsAt)
        netplay_runtime_machine()->prepare_pads();
    if (callback == kSaveAt) {
        savestate_request_save(kSlot);
        return;
    }
    if (s_ep.failed || s_ep.done == kEpisodes)
        return;
    if (s_ep.snapshot == nullptr) {
        if (callback > kSaveAt && savestate_slot_exists(kSlot)) {
            if (!savestate_read_slot(kSlot, &s_ep.snapshot, &s_ep.snapshot_size)) {
                s_ep.failed = true;
                stop_soon(callback);
                return;
            }
            begin_episode();
            stop_soon(callback);
        }
        return;
    }
    ++s_ep.frames_after_load;
    if (s_ep.ring != nullptr)
        host_tick_work(s_ep.frames_after_load);
    if (s_ep.failed) {
        stop_soon(callback);
        return;
    }
    if (s_ep.frames_after_load < kResimFrames)
        return;
    if (s_ep.timed) {
        s_ep.seconds += std::chrono::duration<double>(Clock::now() - s_ep.start).count();
        ++s_ep.done;
    }
    s_ep.timed = true;
    if (s_ep.done == kEpisodes) {
        stop_soon(callback);
        return;
    }
    begin_episode();
    stop_soon(callback);
}

// Runs the episodes of one item; false (and the item skipped) when they did not all complete.
bool run_episodes(benchmark::State& state, demo_test::DemoMachine& demo, const corvane_test::TempFolder& folder,
                  QvoSnapRing* ring)
{
    const PsxNetMachine* m = netplay_runtime_machine();
    const uint32_t token = memory_get_bios_checksum();
    savestate_configure(folder.path().c_str(), token, demo.fixture().entry, "openbios", 0);
    drop_snapshot();
    s_ep = Episodes{};
    s_ep.token = token;
    s_ep.entry = demo.fixture().entry;
    s_ep.ring = ring;
    set_vram_tracking(m, 1);
    demo.run(CORVANE_DEMO_CUE, kFrameBudget, {}, on_vblank);
    set_vram_tracking(m, 0);
    drop_snapshot();
    if (s_ep.done == kEpisodes)
        return true;
    const std::string why = s_ep.failed ? "a snapshot load or save failed"
                                        : "only " + std::to_string(s_ep.done) + " episodes completed";
    state.SkipWithError(why.c_str());
    return false;
}

// The episodes of a benchmark, with the rollback host's work at each tick when `host_work`.
void time_episodes(benchmark::State& state, int32_t idle_skip, bool host_work)
{
    demo_test::DemoMachine demo;
    std::string error;
    if (!demo.load(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    g_idle_skip_enabled = idle_skip;
    corvane_test::TempFolder folder{"corvane_bench_rollback"};
    QvoSnapRing* ring = nullptr;
    if (host_work) {
        psx_netplay_bind_machine(netplay_runtime_machine());
        psx_session_bind_hooks(psx_netplay_session_hooks());
        ring = netplay_snap_ring_create(0);
    }
    int episodes = 0;
    double load_seconds = 0, save_seconds = 0, host_seconds = 0, seconds = 0;
    for (auto _ : state) {
        if (!run_episodes(state, demo, folder, ring))
            break;
        state.SetIterationTime(s_ep.seconds / kEpisodes);
        episodes += s_ep.done;
        load_seconds += s_ep.load_seconds;
        save_seconds += s_ep.save_seconds;
        host_seconds += s_ep.host_seconds;
        seconds += s_ep.seconds;
    }
    if (host_work) {
        qvo_snap_ring_destroy(ring);
        psx_session_bind_hooks(nullptr);
        psx_netplay_bind_machine(nullptr);
    }
    constexpr double kMs = 1000.0;
    const auto per_episode = [episodes](double total) { return episodes != 0 ? kMs * total / episodes : 0; };
    state.counters["episodes"] = episodes;
    state.counters["load_ms"] = per_episode(load_seconds);
    state.counters["save_ms"] = per_episode(save_seconds);
    if (host_work)
        state.counters["host_ms"] = per_episode(host_seconds);
    // The rest of the episode: the 8 frames simulated again (with the resume into them).
    state.counters["resim_ms"] = per_episode(seconds - load_seconds - save_seconds - host_seconds);
    // The episode beside the console time it stands for.
    state.counters["console_ms"] = kEpisodeConsoleMs;
    state.counters["x_console"] = seconds > 0 ? kEpisodeConsoleMs * episodes / (kMs * seconds) : 0;
}

// Arg: 1 with the idle-loop skip on, as the demo's game.toml sets it for the product; 0 with it off,
// as it is whenever a netplay session (and so rollback) runs.
void BM_DemoLoadAndResimulate8Frames(benchmark::State& state) { time_episodes(state, int32_t(state.range(0)), false); }
BENCHMARK(BM_DemoLoadAndResimulate8Frames)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The same episode as the rollback host plays it in a session (idle-loop skip off), with its work at
// the end of each tick simulated again.
void BM_DemoRollbackHostEpisode8Frames(benchmark::State& state) { time_episodes(state, 0, true); }
BENCHMARK(BM_DemoRollbackHostEpisode8Frames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
