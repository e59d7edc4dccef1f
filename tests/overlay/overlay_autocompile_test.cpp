// Compile runs against small shell commands standing in for the build command: the result-line
// grammar, the line and path limits of the watcher, the verdict and back-off, the child's own
// environment block, and a shutdown that ends the child's whole process group.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "runtime/overlay/overlay_autocompile.h"
#include "runtime/overlay/overlay_autocompile_text.h"
#include "runtime/overlay/overlay_clock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::json;

// Real child processes are started through the autocompile functions, and their outcome is read
// back from the status JSON. A test configures a command, requests a run and polls until it is no
// longer busy. Back-off is measured on the fake clock, while children and waiting loops use real
// time. Configuration, counters and back-off are process-wide, so they are reset around each
// fixture test and between table rows that need a fresh start. The two text tests call the line
// parser and the delay function directly, without a child.
inline constexpr auto kRunDeadline = std::chrono::seconds(20);

class AutocompileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        autocompile_test_reset();
        overlay_test_set_clock(&clock_);
    }
    void TearDown() override
    {
        autocompile_test_reset();
        overlay_test_set_clock(nullptr);
    }

    // Configures the shell command, runs it to its verdict and returns the status.
    json run(const std::string& command)
    {
        autocompile_configure(command.c_str(), folder_.path().c_str());
        EXPECT_EQ(autocompile_request(), 1) << command;
        return finish();
    }
    // Polls from the calling thread, as the main loop would, until the run has its verdict. The
    // deadline uses the steady clock because the fake one stands still here; a stuck child then
    // fails the busy check instead of hanging the test.
    json finish()
    {
        const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
        while (autocompile_busy() && std::chrono::steady_clock::now() < deadline) {
            autocompile_poll_main();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(autocompile_busy(), 0);
        return status();
    }
    // The status must fit the buffer whole: text cut short would make json::parse throw.
    static json status()
    {
        char buf[8192];
        autocompile_status_json(buf, sizeof buf);
        return json::parse(buf);
    }

    corvane_test::FakeClock clock_;
    corvane_test::TempFolder folder_{"corvane_autocompile"};
};

TEST(AutocompileText, ResultLineGrammar)
{
    struct Case {
        const char* line;
        bool result;
    };
    // After the three fixed counters come optional key=value tokens set apart by spaces or tabs,
    // with letters, digits and underscores in the key and digits in the value. So elapsed-ms fails
    // on its hyphen, 12x on its letter, and skipped=1x=2 because nothing separates the count from
    // what follows.
    const Case cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1", true},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=120", true},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1\telapsed_ms=120 Run_2=7 \r", true},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed-ms=120", false},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=", false},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=12x", false},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1x=2", false},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 done", false},
        {"PSX_SHARD_RESULT ok=3 failed=0", false},
        {"PSX_SHARD_RESULT ok=a failed=0 skipped=1", false},
    };
    for (const Case& c : cases) {
        // 9 is in none of the accepted lines, so reading back 3, 0 and 1 proves that the parser
        // stored them.
        unsigned ok = 9, failed = 9, skipped = 9;
        EXPECT_EQ(autocompile_parse_result_line(c.line, &ok, &failed, &skipped), c.result ? 1 : 0) << c.line;
        if (c.result) {
            EXPECT_EQ(ok, 3u);
            EXPECT_EQ(failed, 0u);
            EXPECT_EQ(skipped, 1u);
        }
    }
}

TEST(AutocompileText, BackoffDoublesFromOneSecondUpToFiveMinutes)
{
    // Each call returns the current delay and advances the counter. The ninth gives 1000 doubled
    // eight times, 256000; the tenth would be 512000 and is held at 300000.
    const uint64_t expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    uint32_t consecutive = 0;
    for (uint64_t ms : expected)
        EXPECT_EQ(autocompile_backoff_delay_ms(&consecutive), ms);
    // 1000 doubled 30 times no longer fits in 32 bits, so the cap has to hold for large counters
    // too.
    consecutive = 30;
    EXPECT_EQ(autocompile_backoff_delay_ms(&consecutive), 300000u);
    EXPECT_EQ(consecutive, 31u);
    EXPECT_EQ(autocompile_backoff_delay_ms(&consecutive), 300000u);
    EXPECT_EQ(consecutive, 31u);  // stops growing
}

TEST_F(AutocompileTest, NeverConfiguredStatusIsIdleAndZero)
{
    const json s = status();
    EXPECT_EQ(s["configured"], 0);
    EXPECT_EQ(s["state"], "idle");
    EXPECT_EQ(s["runs"], 0);
    EXPECT_EQ(s["fails"], 0);
    EXPECT_EQ(s["degraded"], 0);
    EXPECT_EQ(s["output_tail"], "");
    // With no command configured, a request is refused and no run starts.
    EXPECT_EQ(autocompile_request(), 0);
}

TEST_F(AutocompileTest, VerdictOfARunFollowsResultLineLimitsAndExitCode)
{
    // These sit on the limits: 767 characters is the longest path accepted and 1023 the longest
    // line. The overflow row adds a z to reach 1024.
    const std::string long_path(767, 'p'), longer_path(768, 'p');
    const std::string line_1023 = "x" + std::string(1022, 'y');
    struct Case {
        const char* what;
        std::string script;
        bool success;
        bool result_seen;
        unsigned prepared;  // publications handed to the loader
    };
    // Success needs a terminated result line, failed=0, exit code 0 and no parse failure on the
    // way. A result line can be seen in a run that still fails, as with exit 3 or after an
    // overlong line. The doubled backslash leaves \n for the shell's printf to turn into a
    // newline.
    const Case cases[] = {
        {"result line with an extra token", "printf 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=120\\n'", true, true, 0},
        {"hyphenated key: no result line", "printf 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed-ms=120\\n'", false, false, 0},
        {"unterminated result line: found in the tail, still a parse failure",
         "printf 'noise\\nPSX_SHARD_RESULT ok=2 failed=0 skipped=0'", false, true, 0},
        {"a 1023-character line is taken whole",
         "printf '" + line_1023 + "\\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\\n'", true, true, 0},
        {"a 1024-character line overflows", "printf '" + line_1023 + "z\\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\\n'",
         false, true, 0},
        {"failed shards", "printf 'PSX_SHARD_RESULT ok=1 failed=2 skipped=0\\n'", false, true, 0},
        {"non-zero exit", "printf 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0\\n'; exit 3", false, true, 0},
        {"a 767-character path is handed to the loader",
         "printf 'PSX_SHARD_PUBLISHED " + long_path + "\\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\\n'", false, true, 1},
        {"a 768-character path is a parse failure",
         "printf 'PSX_SHARD_PUBLISHED " + longer_path + "\\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\\n'", false, true, 0},
    };
    for (const Case& c : cases) {
        // Without this, a failed row's back-off would refuse the next row's request, and runs
        // would count past 1.
        autocompile_test_reset();
        const json s = run(c.script);
        EXPECT_EQ(s["consecutive_fails"], c.success ? 0 : 1) << c.what;
        EXPECT_EQ(s["shard_result_seen"], c.result_seen ? 1 : 0) << c.what;
        EXPECT_EQ(s["publish_prepare_count"], c.prepared) << c.what;
        EXPECT_EQ(s["runs"], 1) << c.what;
    }
}

TEST_F(AutocompileTest, FailuresWaitOutTheBackoffAndTheThirdReportsOnce)
{
    autocompile_configure("sh -c 'exit 1'", folder_.path().c_str());
    testing::internal::CaptureStdout();
    for (int attempt = 0; attempt < 4; ++attempt) {
        ASSERT_EQ(autocompile_request(), 1);
        finish();
        // The delays are 1000, 2000, 4000 and 8000 ms. One millisecond short of each the request
        // is refused; the last millisecond lets the next attempt start.
        clock_.tick += (1000u << attempt) - 1;
        EXPECT_EQ(autocompile_request(), 0) << "before the retry time";
        clock_.tick += 1;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const json s = status();
    EXPECT_EQ(s["fails"], 4);
    EXPECT_EQ(s["last_exit"], 1);
    size_t reports = 0;
    // The captured output covers all four failures, so a count of one shows that the fourth did
    // not report again.
    for (size_t at = out.find("has failed"); at != std::string::npos; at = out.find("has failed", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u);
    EXPECT_NE(out.find("has failed 3 consecutive runs (last exit 1)"), std::string::npos);
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("failed 3 consecutive runs"), std::string::npos);
}

TEST_F(AutocompileTest, ChildGetsItsOwnEnvironmentAndThisProgramKeepsItsOwn)
{
    // Cleared first, so that a null getenv at the end shows the value given to the child never
    // entered this process.
    unsetenv("PSX_OVERLAY_LIVE_AUTOCOMPILE");
    autocompile_set_cache_paths("/tmp/cache dir", "/tmp/caps;x.json");
    const json s = run("echo \"[$PSX_OVERLAY_LIVE_AUTOCOMPILE|$PSX_OVERLAY_FLAVOR|$PSX_OVERLAY_CACHE_DIR|$PSX_OVERLAY_CAPTURES]\"; "
                       "printf 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0\\n'");
    EXPECT_NE(s["output_tail"].get<std::string>().find("[1|0|/tmp/cache dir|/tmp/caps;x.json]"), std::string::npos);
    EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
    EXPECT_EQ(std::getenv("PSX_OVERLAY_CAPTURES"), nullptr);
}

TEST_F(AutocompileTest, ShutdownEndsTheChildsWholeProcessGroup)
{
    const std::string pid_file = (folder_.path() / "grandchild.pid").string();
    // The shell puts sleep in the background, records its pid and waits, which makes sleep a
    // grandchild of this program. Ending the shell alone would leave it running.
    autocompile_configure(("sleep 60 & echo $! > '" + pid_file + "'; wait").c_str(), folder_.path().c_str());
    ASSERT_EQ(autocompile_request(), 1);
    pid_t grandchild = 0;
    // The file may not exist or may be empty at first; the pid then stays 0 and the loop tries
    // again, for about ten seconds at most.
    for (int i = 0; i < 2000 && grandchild == 0; ++i) {
        std::ifstream(pid_file) >> grandchild;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(autocompile_request(), 0) << "a run is under way";
    EXPECT_EQ(autocompile_shutdown(), 1);
    EXPECT_EQ(autocompile_busy(), 0);
    bool gone = false;
    for (int i = 0; i < 2000 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, name, state;
        // A killed process can linger as a zombie until its new parent reaps it, so state Z counts
        // as gone, just like a missing stat file.
        gone = !(stat >> pid >> name >> state) || state == "Z";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone);
}

TEST_F(AutocompileTest, ConfigurationProblemsKeepTheFirstReason)
{
    testing::internal::CaptureStdout();
    autocompile_configure_argv({"corvane-no-such-interpreter", "--zodevuvu", "missing/gen", "--runtime-include", "/no/include"},
                               folder_.path().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // The interpreter problem is found first and stays the reason, while the later ones are still
    // printed. A relative path is resolved against the configured folder, an absolute one is not.
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("interpreter \"corvane-no-such-interpreter\" does not resolve"),
              std::string::npos);
    EXPECT_NE(out.find("--zodevuvu \"missing/gen\" does not exist (resolved to \"" + folder_.path().string() + "/missing/gen\")"),
              std::string::npos);
    EXPECT_NE(out.find("--runtime-include \"/no/include\" does not exist"), std::string::npos);
    // Problems are reported but do not undo the configuration.
    EXPECT_EQ(autocompile_configured(), 1);
}

// Paths that exist, however the configured command line writes them, raise no complaint.
TEST_F(AutocompileTest, ExistingPathsInAConfiguredCommandLineAreNotReported)
{
    const std::string dir = folder_.path().string();
    // The four forms are bare, double-quoted, single-quoted, and joined to the option with an
    // equals sign.
    const char* cases[] = {
        "/bin/sh build.sh --zodevuvu {} --runtime-include {}",
        "/bin/sh build.sh --zodevuvu \"{}\" --runtime-include \"{}\"",
        "/bin/sh build.sh --zodevuvu '{}' --runtime-include '{}'",
        "'/bin/sh' build.sh --zodevuvu='{}' --runtime-include={}",
    };
    for (const char* pattern : cases) {
        // Clears any reason kept from the previous pattern, which would otherwise be blamed on
        // this one.
        autocompile_test_reset();
        std::string line = pattern;
        // Fills in both placeholders. The folder path must not contain {} itself, or the search
        // would keep finding it.
        for (size_t at; (at = line.find("{}")) != std::string::npos;)
            line.replace(at, 2, dir);
        testing::internal::CaptureStdout();
        autocompile_configure(line.c_str(), dir.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(autocompile_degraded_reason(), nullptr) << line << ": " << autocompile_degraded_reason();
        EXPECT_EQ(out.find("does not"), std::string::npos) << line << ": " << out;
    }
}

}  // namespace
