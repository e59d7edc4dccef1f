// One overlay, end to end, through a disc: our BIOS boots a program that reads code from the disc
// into RAM by CD-ROM DMA and calls it every frame. The code runs in the interpreter, the capture
// store keeps the load, autocapture writes the capture file and asks the code provider for a compile
// run (the build step the pre-worker configured: the fixture translator and gcc), the run publishes
// the shard, the loader registers it, and the calls from then on run natively with the results the
// interpreted calls had.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/overlay_capture_path.h"
#include "app/overlay_preworker.h"
#include "runtime/core/memory.h"
#include "runtime/diag/debug_server.h"
#include "runtime/overlay/code_provider.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_autocompile.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_loader_diag.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/overlay/overlay_code.h"
#include "tests/overlay/shard_builder.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr uint32_t kOverlayAddress = 0x80100000;  // where the program loads OVL/CODE.BIN
inline constexpr uint32_t kUntouched = 0xA5A5A5A5;       // the program's result word before a call
inline constexpr uint32_t kCases = 4;
inline constexpr uint32_t kFrameLimit = 1000000;          // the run ends by the hook long before
inline constexpr uint32_t kFramesAfterNative = 30;
inline constexpr auto kRunDeadline = std::chrono::seconds(45);

struct Result {
    uint32_t v0, stored;
    bool operator==(const Result&) const = default;
};
// The program's table of calls: sum(10), sum(0), mul(6, 7), mul(0xFFFFFFFF, 3).
const Result kExpected[kCases] = {{55, 55}, {0, 0}, {49, kUntouched}, {4, kUntouched}};

// What the host frame loop does once per frame, and the test's stop rule.
struct Watch {
    Clock::time_point deadline;
    uint64_t native_before = 0;
    uint32_t native_frame = 0;  // the first frame after which a call had run natively
    bool timed_out = false;
};
Watch s_watch;

void frame_services(uint32_t callback)
{
    ++s_frame_count;  // the host frame counter the drive and autocapture count in
    overlay_autocapture_tick();
    const CodeProvider* provider = code_provider_active();
    if (provider != nullptr && provider->poll != nullptr)
        provider->poll();
    if (s_watch.native_frame == 0 && overlay_loader_native_calls_total() > s_watch.native_before) {
        s_watch.native_frame = callback;
        e2e_test::set_run_stop_after(callback + kFramesAfterNative);
    } else if (s_watch.native_frame == 0 && Clock::now() > s_watch.deadline) {
        s_watch.timed_out = true;
        e2e_test::set_run_stop_after(callback);
    }
}

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

class OverlayDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        if (!shard_test::have_compiler("gcc"))
            GTEST_SKIP() << "no gcc";
        for (const char* name : {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_CMD",
                                 "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CWD", "PSX_FORCE_INTERP"})
            unsetenv(name);
        reset();
        std::string error;
        ASSERT_TRUE(e2e_test::load_fixture(CORVANE_GUEST_ELF_ovl_caller, CORVANE_GUEST_EXE_ovl_caller, &fixture_, &error))
            << error;
    }
    void TearDown() override
    {
        // The shell's teardown order: compile runs, autocapture, the capture writers.
        autocompile_shutdown();
        overlay_autocapture_shutdown();
        overlay_capture_wait_pending();
        reset();
    }
    static void reset()
    {
        autocompile_test_reset();
        overlay_autocapture_test_reset();
        overlay_capture_test_reset();
        overlay_loader_test_reset();
    }

    std::string write_disc()
    {
        fixture::IsoBuilder iso("CORVANE");
        std::string error;
        EXPECT_TRUE(iso.add_file("SZZZ_123.45", fixture_.exe, &error)) << error;
        EXPECT_TRUE(iso.add_file("OVL/CODE.BIN", overlay_code::file_bytes(), &error)) << error;
        EXPECT_TRUE(iso.add_system_cnf("SZZZ_123.45", &error)) << error;
        fixture::WrittenDisc written;
        EXPECT_TRUE(fixture::write_data_disc(iso, folder_.path() / "ovl", &written, &error)) << error;
        return written.cue.string();
    }

    // The pre-worker over a program folder with a developer's configured build command: our
    // build step publishing into the shard folder the loader reads.
    fs::path start_overlay_cache()
    {
        OverlayPreworkerPlan plan;
        plan.exe_dir = folder_.path() / "program";
        plan.project_root = folder_.path();
        plan.game_id = shard_test::kGameId;
        plan.config_hash = shard_test::kConfigHash;
        fs::create_directories(plan.exe_dir);
        const fs::path capture = resolve_overlay_capture_path(plan.project_root, plan.exe_dir, plan.game_id);
        const fs::path shard_folder = shard_test::tag_folder(plan.exe_dir / "cache", "gcc");
        plan.has_autocompile_cmd = true;
        plan.autocompile_cmd = "/bin/sh " + quoted(CORVANE_COMPILE_OVERLAYS) + " --captures " + quoted(capture) +
                               " --zodevuvu " + quoted(CORVANE_FIXTURE_TRANSLATOR) + " --runtime-include " +
                               quoted(CORVANE_SOURCE_DIR) + " --out-dir " + quoted(shard_folder) +
                               " --cps --compiler gcc";
        overlay_preworker_start(plan);
        overlay_preworker_join(true);
        return capture;
    }

    static std::vector<Result> results(const e2e_test::RunResult& run, uint32_t address)
    {
        std::vector<Result> out;
        for (uint32_t i = 0; i < kCases; ++i)
            out.push_back({run.word(address + 8 * i), run.word(address + 8 * i + 4)});
        return out;
    }

    corvane_test::TempWorkingFolder folder_{"corvane_overlay_disc"};
    e2e_test::Fixture fixture_;
};

TEST_F(OverlayDisc, CodeLoadedFromTheDiscIsCapturedCompiledAndThenRunsNativelyWithTheSameResults)
{
    const std::string cue = write_disc();
    const fs::path capture = start_overlay_cache();
    ASSERT_EQ(autocompile_configured(), 1);
    EXPECT_EQ(overlay_loader_is_candidate(psx_phys(kOverlayAddress)), 0);

    s_watch = Watch{Clock::now() + kRunDeadline, overlay_loader_native_calls_total()};
    e2e_test::RunOptions options{kFrameLimit, true, false};
    options.disc = cue.c_str();
    options.vblank_hook = frame_services;
    const e2e_test::RunResult run = e2e_test::run_machine(fixture_, options);

    char status_text[8192];
    autocompile_status_json(status_text, sizeof status_text);
    const nlohmann::json status = nlohmann::json::parse(status_text);
    ASSERT_FALSE(s_watch.timed_out) << "no native call within the deadline: " << status.dump() << " / "
                                    << overlay_loader_last_msg() << " / gate " << overlay_autocapture_gate_name();
    EXPECT_EQ(run.word(e2e_test::fixture_symbol(fixture_, "ovl_bytes")), overlay_code::file_bytes().size());

    // Interpreted first: the load was captured and the capture file written from the run's evidence.
    EXPECT_GE(overlay_capture_count(), 1);
    EXPECT_GT(run.interpreted_insns, 0u);
    uint32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_GE(triggers, 1u);
    EXPECT_NE(corvane_test::TempFolder::read(capture).find("corvane overlay capture v2"), std::string::npos);

    // The compile run published a shard that the loader registered for both functions.
    EXPECT_EQ(status["last_exit"], 0) << status["output_tail"];
    EXPECT_GE(status["shard_ok"], 1) << status["output_tail"];
    EXPECT_EQ(overlay_loader_is_candidate(psx_phys(kOverlayAddress)), 1) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_is_candidate(psx_phys(kOverlayAddress + overlay_code::kMulOffset)), 1);

    // Native from then on, every round with the results of the first, interpreted one.
    const uint64_t native_calls = overlay_loader_native_calls_total() - s_watch.native_before;
    EXPECT_GE(native_calls, uint64_t(kFramesAfterNative));
    const std::vector<Result> expected(std::begin(kExpected), std::end(kExpected));
    EXPECT_EQ(results(run, e2e_test::fixture_symbol(fixture_, "ovl_first")), expected);
    EXPECT_EQ(results(run, e2e_test::fixture_symbol(fixture_, "ovl_last")), expected);
    EXPECT_EQ(run.word(e2e_test::fixture_symbol(fixture_, "ovl_mismatches")), 0u);
}

}  // namespace
