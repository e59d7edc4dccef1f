// The freeze heartbeat: the verdict table, the arming of dumps over a run of beats, the heartbeat
// file under concurrent rewrites, and a real dump of a blocked process's main thread.
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "runtime/diag/debug_server.h"
#include "runtime/core/diag_word.h"
#include "runtime/diag/freeze_heartbeat.h"
#include "runtime/diag/freeze_internal.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::json;

HeartbeatSample sample(uint64_t frame, uint64_t exc_re, uint32_t fn)
{
    HeartbeatSample s{};
    s.frame = frame;
    s.exc_re = exc_re;
    s.cur_fn = fn;
    return s;
}

TEST(FreezeClassify, VerdictTable)
{
    struct Case {
        uint64_t old_frame, new_frame, old_re, new_re;
        bool moved;
        bool took_vblanks;
        uint32_t kind;
    };
    const Case cases[] = {
        {100, 99, 0, 0, true, true, kWedgeHardFreeze},           // went back (the watch restarts instead)
        {100, 100, 0, 0, true, true, kWedgeHardFreeze},          // no frame: never divides by df = 0
        {100, 100, 50, 900000, true, true, kWedgeHardFreeze},    // no frame with re-entries
        {100, 100, 50, 10, false, false, kWedgeHardFreeze},      // counter back, no frame
        {100, 105, 50, 10, true, true, kWedgeSlowFrames},        // counter back, few frames
        {100, 120, 50, 10, false, false, kWedgeSpinFreeze},      // counter back, same place, no vblank taken
        {100, 120, 50, 10, false, true, kWedgeNone},             // counter back, same place, waiting for vblanks
        {100, 120, 50, 10, true, false, kWedgeNone},             // counter back, moving
        {100, 101, 0, 20001, true, true, kWedgeReentryStorm},    // q above 20,000
        {100, 101, 0, 20000, true, true, kWedgeSlowFrames},      // q at 20,000, one frame
        {100, 110, 0, 0, false, false, kWedgeSpinFreeze},        // frames pass, the guest takes none of them
        {100, 110, 0, 0, false, true, kWedgeNone},               // the same place, waiting for the next frame
        {100, 110, 0, 0, true, true, kWedgeNone},                // healthy
        {100, 109, 0, 0, true, true, kWedgeSlowFrames},
        {100, 109, 0, 0, false, true, kWedgeSlowFrames},         // vblanks taken do not excuse slow frames
    };
    for (const Case& c : cases) {
        const HeartbeatSample o = sample(c.old_frame, c.old_re, 0x80010000);
        HeartbeatSample n = sample(c.new_frame, c.new_re, c.moved ? 0x80020000 : 0x80010000);
        n.vblank_seen = c.took_vblanks ? c.new_frame - c.old_frame : 0;
        EXPECT_EQ(freeze_classify(o, n), c.kind) << c.old_frame << "->" << c.new_frame << " re " << c.old_re << "->"
                                                 << c.new_re << " moved " << c.moved << " vblanks " << c.took_vblanks;
    }
}

// Beats with the given frame step, the function changing every beat; returns the dump verdicts.
std::vector<uint32_t> run_beats(FreezeWatch& w, uint64_t& frame, int beats, uint64_t step)
{
    std::vector<uint32_t> dumps;
    for (int i = 0; i < beats; ++i) {
        frame += step;
        const uint32_t kind = freeze_watch_beat(w, sample(frame, 0, uint32_t(0x80010000 + frame)));
        if (kind != kWedgeNone)
            dumps.push_back(kind);
    }
    return dumps;
}

TEST(FreezeWatch, DumpsOncePerWedgeAndRearmsOnlyWhenHealthy)
{
    FreezeWatch w;
    freeze_watch_reset(w);
    uint64_t frame = 0;
    EXPECT_TRUE(run_beats(w, frame, 19, 0).empty());  // no verdict before beat 20
    EXPECT_EQ(run_beats(w, frame, 1, 0), std::vector<uint32_t>{kWedgeHardFreeze});
    EXPECT_TRUE(run_beats(w, frame, 30, 0).empty());  // still wedged: one dump only
    EXPECT_EQ(w.last_kind, kWedgeHardFreeze);

    // 20 healthy beats make one healthy comparison, which re-arms; the next wedge dumps again.
    EXPECT_TRUE(run_beats(w, frame, 20, 1).empty());
    EXPECT_EQ(w.armed, 1);
    const std::vector<uint32_t> second = run_beats(w, frame, 20, 0);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.size(), 1u);
}

TEST(FreezeWatch, AGameWaitingForEachFrameAtOnePlaceIsHealthyUntilItStopsTakingThem)
{
    // Frames advance and the guest takes each vertical blank, but every beat finds it at the same
    // place (its wait for the next frame): healthy for as long as it plays.
    FreezeWatch w;
    freeze_watch_reset(w);
    uint64_t frame = 0, taken = 0;
    std::vector<uint32_t> dumps;
    const auto beats = [&](int count, bool takes_vblanks) {
        for (int beat = 0; beat < count; ++beat) {
            frame += 6;
            taken += takes_vblanks ? 6 : 0;
            HeartbeatSample s = sample(frame, 0, 0x80010000);
            s.vblank_seen = taken;
            const uint32_t kind = freeze_watch_beat(w, s);
            if (kind != kWedgeNone)
                dumps.push_back(kind);
        }
    };
    beats(400, true);
    EXPECT_TRUE(dumps.empty());
    // Frames still pass, but the guest no longer takes them (it spins with interrupts off): one dump.
    beats(60, false);
    EXPECT_EQ(dumps, std::vector<uint32_t>{kWedgeSpinFreeze});
    // When the frames then stop, the stall still dumps (first seen as slow frames).
    EXPECT_EQ(run_beats(w, frame, 20, 0), std::vector<uint32_t>{kWedgeSlowFrames});
}

TEST(FreezeWatch, AMenuHoldingTheGuestJudgesNothingAndRestartsTheWindow)
{
    FreezeWatch w;
    freeze_watch_reset(w);
    uint64_t frame = 0;
    EXPECT_TRUE(run_beats(w, frame, 25, 6).empty());
    struct Phase {
        int beats;
        uint64_t epoch;  // odd while held
        uint64_t step;
    };
    // Held for 50 beats with no frame, then play resumes at a slow start: nothing is judged until
    // 20 samples after the hold, and then the frames are healthy again.
    const Phase phases[] = {{50, 1, 0}, {1, 2, 0}, {30, 2, 6}};
    for (const Phase& p : phases) {
        for (int i = 0; i < p.beats; ++i) {
            frame += p.step;
            HeartbeatSample s = sample(frame, 0, uint32_t(0x80010000 + frame));
            s.hold_epoch = p.epoch;
            EXPECT_EQ(freeze_watch_beat(w, s), kWedgeNone) << "epoch " << p.epoch << " beat " << i;
        }
    }
    EXPECT_EQ(w.window, kHeartbeatWarmup);
    // A hold begun and ended between two beats restarts the window as well.
    HeartbeatSample s = sample(frame, 0, 0x80010000);
    s.hold_epoch = 4;
    EXPECT_EQ(freeze_watch_beat(w, s), kWedgeNone);
    EXPECT_EQ(w.window, 0);
    // A stall after the hold is still a stall.
    for (int i = 0; i < 20; ++i)
        freeze_watch_beat(w, s);
    EXPECT_EQ(w.last_kind, kWedgeHardFreeze);
}

// A hold inside a hold (a message box over a menu, the launcher's dialogs between matches) keeps
// the guest held until the outer one ends.
TEST(FreezeHeartbeat, HoldsNestAndOnlyTheOutermostEndsTheHold)
{
    const auto held = [] { return (freeze_heartbeat_sample().hold_epoch & 1) != 0; };
    ASSERT_FALSE(held());
    freeze_heartbeat_hold_begin();
    EXPECT_TRUE(held());
    freeze_heartbeat_hold_begin();
    freeze_heartbeat_hold_end();
    EXPECT_TRUE(held()) << "the inner end leaves the outer hold";
    freeze_heartbeat_hold_end();
    EXPECT_FALSE(held());
}

TEST(FreezeWatch, FrameCounterGoingBackRestartsTheWindowWithoutAVerdict)
{
    FreezeWatch w;
    freeze_watch_reset(w);
    uint64_t frame = 1000;
    EXPECT_TRUE(run_beats(w, frame, 25, 1).empty());
    frame = 10;  // a savestate load
    EXPECT_TRUE(run_beats(w, frame, 19, 1).empty());
    EXPECT_EQ(w.window, 19);
    EXPECT_EQ(w.count, 44);
    EXPECT_EQ(freeze_watch_sample(w, 0).frame, 1001u);
}

TEST(FreezeDump, ADumpSaysOnStandardErrorWhatItWroteAndWhy)
{
    corvane_test::TempWorkingFolder folder("corvane_diag");
    FreezeWatch w;
    freeze_watch_reset(w);
    const FreezeValues v = freeze_sample_values();
    testing::internal::CaptureStderr();
    freeze_dump_write(v, kWedgeSpinFreeze, w);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string name = "psx_freeze_dump_psx-runtime_" + std::to_string(v.s.wall) + ".json";
    EXPECT_TRUE(std::filesystem::exists(folder.path() / name));
    EXPECT_EQ(err, "corvane: freeze watch wrote " + name + " (spin_freeze)\n");
}

TEST(FreezeHeartbeat, FileIsAlwaysWholeWhileRewritten)
{
    corvane_test::TempWorkingFolder folder("corvane_diag");
    std::atomic<bool> done{false};
    // The emulation thread's counters move while the heartbeat samples them.
    std::thread emulation([&] {
        while (!done.load())
            diag_word_store(s_frame_count, s_frame_count + 1);
    });
    std::thread beats([&] {
        for (int i = 0; i < 150; ++i)
            heartbeat_write();
        done = true;
    });
    int parsed = 0;
    while (!done.load()) {
        const std::string text = corvane_test::TempFolder::read("psx_freeze_heartbeat.json");
        if (text.empty())
            continue;
        const json hb = json::parse(text, nullptr, false);
        ASSERT_FALSE(hb.is_discarded()) << text.size();
        EXPECT_EQ(hb["backend"], "psx-runtime");
        EXPECT_TRUE(hb["fatal"].is_null());
        EXPECT_EQ(hb["cpu"]["gpr"].size(), 32u);
        ++parsed;
    }
    beats.join();
    emulation.join();
    EXPECT_GT(parsed, 0);
    const json hb = json::parse(corvane_test::TempFolder::read("psx_freeze_heartbeat.json"));
    EXPECT_EQ(hb["ring"].size(), size_t(kHeartbeatRingSize));
}

TEST(FreezeHeartbeat, BlockedProcessDumpsItsMainStackWithSymbols)
{
    corvane_test::TempWorkingFolder folder("corvane_diag");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        freeze_heartbeat_start("psx-runtime");
        for (;;)
            pause();
    }
    // The dump takes its final name only once it is whole; the deadline is generous for a busy machine.
    std::filesystem::path dump_path;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (dump_path.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("psx_freeze_dump_", 0) == 0 && entry.path().extension() == ".json")
                dump_path = entry.path();
        }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_FALSE(dump_path.empty());
    const json dump = json::parse(corvane_test::TempFolder::read(dump_path));
    EXPECT_EQ(dump["wedge_kind_name"], "hard_freeze");
    EXPECT_EQ(dump["heartbeat_ring"].size(), size_t(kHeartbeatWarmup));
    int symbolised = 0;
    for (const json& frame : dump["main_stack"])
        symbolised += frame.contains("symbol") ? 1 : 0;
    EXPECT_GE(symbolised, 1) << dump["main_stack"].dump();
    EXPECT_EQ(dump["wtrace"], json::array());
    // The decoder's state and its (empty) event log are sections of their own.
    EXPECT_EQ(dump["mdec_state"]["command"], "0x00000000");
    EXPECT_TRUE(dump["mdec_state"].contains("dma_read_underflows"));
    EXPECT_EQ(dump["mdec_trace"]["emitted"], 0);
}

}  // namespace
