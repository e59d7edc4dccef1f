// Autocapture's gates, driven frame by frame with a fake clock and a stand-in code provider: when
// it samples, when enough interpreted code ran to take a snapshot, the hand-off of a written
// capture to the provider and the futility rule, and what happens to an unwritten snapshot at
// shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/interp_bitmaps.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/interp/interp_state.h"
#include "runtime/overlay/code_provider.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_clock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace {

// The fixture replaces the clock and the code provider, so sampling times and request counts are
// exact, while snapshots are still written to disk and waited for in real time. A test activates
// capture, adds to the interpreter's counters and evidence bitmaps, moves the clock and ticks; the
// gate name, write state and request count then show what was decided. A finished write is picked
// up by a later tick, which may hand the capture to the provider. The state behind all this is
// process-wide, so it is reset before and after each test.
inline constexpr uint32_t kGameEntry = 0x80010000;

int s_requests = 0;
int s_busy = 0;
// The comma operator counts the call and then yields 1, so the result does not depend on how many
// requests came before.
int fake_request() { return ++s_requests, 1; }
int fake_busy() { return s_busy; }
const CodeProvider kFakeProvider = {"fake", nullptr, fake_request, fake_busy, nullptr};

class AutocaptureTest : public ::testing::Test {
protected:
    // The game range is set before kGameEntry is reported as reached, because the report is
    // matched against that range. The capture path comes last and points into the temporary
    // folder, so nothing is written elsewhere.
    void SetUp() override
    {
        overlay_capture_test_reset();
        overlay_autocapture_test_reset();
        overlay_test_set_clock(&clock_);
        code_provider_test_set_active(&kFakeProvider);
        s_requests = s_busy = 0;
        memory_init(folder_.write_blank_bios().c_str());
        interp_install_dispatch_fallback();
        fntrace_set_game_range(kGameEntry, 0);
        CPUState cpu{};
        fntrace_maybe_mark_game_started(&cpu, kGameEntry);
        path_ = (folder_.path() / "overlay_captures.json").string();
        ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
    }
    // The clock is taken away after the resets. It must not stay installed, since clock_ is a
    // member and dies with the fixture.
    void TearDown() override
    {
        overlay_autocapture_test_reset();
        overlay_capture_test_reset();
        code_provider_test_set_active(nullptr);
        overlay_test_set_clock(nullptr);
    }

    // Reports a one-byte load at 0x100000 after enabling capture. Without these steps a tick stops
    // at the "disabled" gate, as the first test shows.
    void activate()
    {
        overlay_capture_set_enabled(1);
        const uint8_t byte = 1;
        overlay_capture_on_dma(0x100000, 1, &byte);
        overlay_autocapture_set_enabled(1);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            overlay_autocapture_tick();
    }
    // Stands in for the interpreter without running code: the counters grow by the given amounts,
    // while the bitmaps get the same single word each time. Repeated calls therefore leave
    // identical evidence.
    void run_code(uint64_t dispatches, uint64_t insns)
    {
        g_dirty_window_dispatches += dispatches;
        g_dirty_ram_insns_run += insns;
        interp_word_bit_set(g_dirty_ram_exec_pc_bitmap, 0x120000);
        interp_word_bit_set(g_dirty_ram_dispatch_pc_bitmap, 0x120000);
    }
    // The tests rely on 0 meaning no snapshot and 1 meaning the writer is still at work; a write
    // that cannot succeed ends at 2.
    static int write_state()
    {
        int state = 0;
        overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        return state;
    }
    // Polls in real time for up to 5000 rounds of 1 ms. It returns quietly when time runs out, so
    // the caller's next check has to catch an unfinished write.
    static void wait_for_write()
    {
        for (int i = 0; i < 5000 && write_state() == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static bool job_pending()
    {
        int pending = 0;
        overlay_autocapture_get_gates(nullptr, nullptr, &pending, nullptr, nullptr, nullptr);
        return pending != 0;
    }

    corvane_test::FakeClock clock_;
    corvane_test::TempFolder folder_{"corvane_autocapture"};
    std::string path_;
};

TEST_F(AutocaptureTest, GatesFromDisabledThroughSamplingToAHandOff)
{
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled") << "capture not active yet";
    activate();

    struct Step {
        const char* what;
        int frames;              // ticks to run
        uint64_t ms;             // clock advance before them
        uint64_t dispatches, insns;
        const char* gate;        // after the last tick
        int write_state;         // 1: a snapshot is being written
    };
    // The rows build on each other. One tick before the table plus 117 makes frame 118, and the
    // next two rows reach 119 and 120. Frame 120 samples although only 1999 ms have passed; the
    // row after it samples after a single frame because 2000 ms have passed.
    const Step steps[] = {
        {"frame 118: too soon", 117, 0, 0, 0, "interval", 0},
        {"frame 119 at 1999 ms: still too soon", 1, 1999, 0, 0, "interval", 0},
        {"frame 120 samples; nothing ran", 1, 0, 0, 0, "none", 0},
        {"2000 ms later samples: 127 dispatches and 99,999 instructions are too little", 1, 2000, 127, 99999, "none", 0},
        {"128 dispatches alone take a snapshot", 1, 2000, 128, 0, "none", 1},
    };
    for (const Step& s : steps) {
        clock_.tick += s.ms;
        if (s.dispatches != 0 || s.insns != 0)
            run_code(s.dispatches, s.insns);
        ticks(s.frames);
        EXPECT_STREQ(overlay_autocapture_gate_name(), s.gate) << s.what;
        // Only zero against non-zero is compared, because the writer may already have moved on
        // from 1 when this line reads the state.
        EXPECT_EQ(write_state() != 0, s.write_state != 0) << s.what;
    }
    EXPECT_FALSE(interp_word_bit(g_dirty_ram_exec_pc_bitmap, 0x120000)) << "evidence cleared once the write started";
    wait_for_write();
    // This tick joins the finished write and makes the request, so the gate reads "write-join"
    // rather than "none".
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    EXPECT_EQ(s_requests, 1) << "the written capture is handed to the provider";
    uint32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u);
    EXPECT_TRUE(std::filesystem::exists(path_));
}

TEST_F(AutocaptureTest, DiscLoadsAndBusyProvidersHoldTheSnapshotBack)
{
    activate();
    s_busy = 1;
    clock_.tick += 2000;
    run_code(1000, 0);
    // The time gate is open after 2000 ms and 1000 dispatches are well over 128, so the busy
    // provider is what holds the snapshot back.
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    EXPECT_EQ(write_state(), 0) << "no snapshot while a compile run is busy";
    uint64_t delta = 0;
    overlay_autocapture_get_status(nullptr, nullptr, &delta);
    EXPECT_EQ(delta, 1000u) << "the sample still records its deltas";
}

TEST_F(AutocaptureTest, SameCaptureWithNoNewCandidatesIsFutile)
{
    activate();
    for (int round = 0; round < 2; ++round) {
        clock_.tick += 100000;  // past any cooldown
        run_code(200, 0);
        ticks(1);
        ASSERT_EQ(write_state(), 1) << round;
        // The same bytes and evidence both times, so the same signature.
        wait_for_write();
        ticks(1);
    }
    // Each round ticks to start a write, waits, then ticks to join it. Round 0 makes the request;
    // round 1 brings the same signature, so it is counted as futile and the back-off reads 2.
    EXPECT_EQ(s_requests, 1);
    uint32_t backoff = 0, futile = 0;
    overlay_autocapture_get_futility(&backoff, &futile);
    EXPECT_EQ(futile, 1u);
    EXPECT_EQ(backoff, 2u);
}

TEST_F(AutocaptureTest, UnwrittenSnapshotAtShutdownGoesToThePreserveWriter)
{
    // A capture path inside a regular file cannot be written: the periodic write fails.
    const std::filesystem::path blocker = folder_.write("blocker", "x");
    ASSERT_EQ(overlay_capture_set_path((blocker / "caps.json").c_str()), 1);
    activate();
    clock_.tick += 2000;
    run_code(200, 0);
    ticks(1);
    ASSERT_NE(write_state(), 0);
    wait_for_write();
    ASSERT_EQ(write_state(), 2);

    overlay_autocapture_shutdown();
    EXPECT_TRUE(job_pending()) << "its evidence is gone from the bitmaps: the snapshot is the only copy";
    // The path is made writable only after shutdown has left the job pending. The file then
    // appears at the new path, so the job is not tied to the path of the failed write.
    ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
    overlay_capture_wait_pending();
    EXPECT_FALSE(job_pending());
    EXPECT_TRUE(std::filesystem::exists(path_)) << "the preserve writer committed it";
}

}  // namespace
