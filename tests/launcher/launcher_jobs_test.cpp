// Jobs on the worker thread: progress reaches the model through the poll, the result is applied
// once, and a cancelled job never touches its model again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "launcher/model/launcher_model_jobs.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// Gates between the test and the worker, atomic because both threads use them. g_entered tells
// that the first report has been sent, and g_release lets the operation finish.
std::atomic<bool> g_release{false};
std::atomic<bool> g_entered{false};
std::atomic<bool> g_second_report{false};  // the main thread lets the operation send its second report
std::atomic<bool> g_second_sent{false};

// Gives up after 5000 waits of a millisecond without reporting it, so a stuck worker makes the
// caller's next check fail and does not hang the test.
void wait_until(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 5000 && !flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
std::atomic<int> g_result{1};
// Not atomic, unlike the flags, so it may change only while no worker runs. The failure test sets
// it before the start and after the wait.
const char* g_output = "/built/game";

// Stands in for the host's rebuild and runs on the worker thread. It reports once, then stays
// inside until the test opens a gate, so that the test can look at the model in the middle of a
// job.
int32_t held_rebuild(const char*, char* out, char* message, KeelLauncherProgressFn progress, void* user)
{
    progress(user, 0.25f, "Compiling");
    g_entered = true;
    // Either flag ends this wait, so a test with no use for the second report needs to set just
    // g_release.
    while (!g_second_report.load() && !g_release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!g_release.load()) {
        progress(user, -1.0f, "");
        g_second_sent = true;
    }
    while (!g_release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The output is filled in on failure too, so the case {0, "/built/game"} has to be refused
    // because of the result.
    std::strcpy(out, g_output);
    std::strcpy(message, g_result ? "" : "compiler crashed");
    return g_result;
}

struct LauncherJobs : ::testing::Test {
    corvane_test::TempWorkingFolder cwd{"corvane_jobs"};
    KeelLauncherCGameInfo info = launcher_test::psx_game_info();
    void SetUp() override
    {
        // The flags outlive a test, and TearDown leaves g_release set, which would let the next
        // operation run straight through.
        g_release = g_entered = g_second_report = g_second_sent = false;
        g_result = 1;
        info.codegen_available = 1;
        info.cg_rebuild = held_rebuild;
    }
    void TearDown() override
    {
        // The gates open before the wait, or an operation still held would never return. The wait
        // keeps a worker from running on into the next test, which resets these flags and has its
        // own info.
        g_release = g_second_report = true;
        wait_for_workers();
    }
    static void wait_for_workers()
    {
        for (int i = 0; i < 5000 && launcher_jobs_worker_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A failed ASSERT leaves just this helper, and the test that called it goes on.
        ASSERT_FALSE(launcher_jobs_worker_running());
    }
    static void wait_entered()
    {
        for (int i = 0; i < 5000 && !g_entered; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(g_entered);
    }
};

TEST_F(LauncherJobs, ProgressThenResultReachTheModel)
{
    auto m = launcher_test::make_model(&info, nullptr, "/discs/game.cue");
    // Makes the finished build end the launcher with the relaunch exit code checked at the end.
    m->cg_restart_after_build = true;
    launcher_model_start_rebuild(m.get());
    ASSERT_TRUE(m->job_busy);
    wait_entered();
    launcher_model_start_rebuild(m.get());  // refused while busy
    // The report was already sent, but the model takes it over only in this call.
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    EXPECT_STREQ(m->status, "Compiling");
    g_second_report = true;
    wait_until(g_second_sent);
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);  // -1 (unknown) keeps the bar where it was
    EXPECT_STREQ(m->status, "Compiling");     // an empty text keeps the status
    EXPECT_TRUE(m->job_busy);
    g_release = true;
    // Once the worker has ended its result is complete, so a single poll is enough to apply it.
    wait_for_workers();
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_FALSE(m->job_busy);
    EXPECT_STREQ(m->rebuilt_exe_path, "/built/game");
    EXPECT_STREQ(m->status, "Build complete \u2014 restarting\u2026");
    EXPECT_EQ(m->exit_code, kExitPlayAfterRebuild);
}

TEST_F(LauncherJobs, FailureOrEmptyOutputReportsTheError)
{
    // A result of 1 with an empty output path is a failure as well. The operation gives no message
    // then, so the model supplies "Rebuild failed."
    const struct {
        int result;
        const char* output;
        const char* error;
    } cases[] = {{0, "/built/game", "compiler crashed"}, {1, "", "Rebuild failed."}};
    for (const auto& c : cases) {
        // Opened before the start, so the operation runs through without stopping.
        g_release = true;
        g_result = c.result;
        g_output = c.output;
        auto m = launcher_test::make_model(&info, nullptr, "/discs/game.cue");
        launcher_model_start_rebuild(m.get());
        wait_for_workers();
        launcher_model_poll_prepare_disc(m.get());
        EXPECT_FALSE(m->job_busy);
        EXPECT_STREQ(m->error, c.error);
        EXPECT_EQ(m->exit_code, kExitRunning);
    }
    // SetUp resets g_result but not this one, so the test has to put it back for those that
    // follow.
    g_output = "/built/game";
}

TEST_F(LauncherJobs, CancelledJobNeverReachesItsModel)
{
    auto m = launcher_test::make_model(&info, nullptr, "/discs/game.cue");
    launcher_model_start_rebuild(m.get());
    wait_entered();
    // Returns while the operation is still held in its loop: the model is free at once, and the
    // worker keeps running.
    launcher_model_cancel_job(m.get());
    EXPECT_FALSE(m->job_busy);
    // The model ends while the operation still runs; the worker finishes into its own record.
    m.reset();
    g_release = true;
    wait_for_workers();
    auto next = launcher_test::make_model(&info, nullptr, "/discs/game.cue");
    // The cancelled job has finished with a result by now, and a poll from another model must not
    // pick it up.
    launcher_model_poll_prepare_disc(next.get());
    EXPECT_EQ(next->rebuilt_exe_path[0], '\0');
    // g_release is still set, so this operation finishes without help.
    launcher_model_start_rebuild(next.get());  // a new job starts after a cancelled one
    EXPECT_TRUE(next->job_busy);
    wait_for_workers();
    launcher_model_poll_prepare_disc(next.get());
    EXPECT_STREQ(next->rebuilt_exe_path, "/built/game");
}

// No rebuild function is set, so the four starts must return without a worker and without an error
// text.
TEST(LauncherJobsWithoutCodegen, StartsChangeNothingAndTheToolchainIsReady)
{
    KeelLauncherCGameInfo info = launcher_test::psx_game_info();
    auto m = launcher_test::make_model(&info, nullptr, "/discs/game.cue");
    launcher_model_start_prepare_disc(m.get(), "/discs/game.cue");
    launcher_model_start_rebuild(m.get());
    launcher_model_pgo_confirm_accept(m.get());
    launcher_model_fmv_timing_confirm_accept(m.get());
    EXPECT_FALSE(m->job_busy);
    EXPECT_FALSE(launcher_jobs_worker_running());
    EXPECT_EQ(m->error[0], '\0');
    // With nothing to build there is no toolchain to wait for, so setup moves on to step 1 in the
    // same call.
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_TRUE(m->toolchain_ready);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
}

}  // namespace
