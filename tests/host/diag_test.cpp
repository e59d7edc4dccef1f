// Host diagnostics switches and rings, the frontend hooks' messages, and 60 FPS smoothing.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/audio_out_stats.h"
#include "host/audio_step.h"
#include "host/frontend_hooks.h"
#include "host/host_diag.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/input_guard.h"
#include "host/present.h"
#include "host/smooth_60.h"
#include "runtime/core/host_time.h"
#include "runtime/diag/debug_server.h"
#include "runtime/gpu/gpu.h"
#include "runtime/widescreen/ws_viewport.h"
#include "tests/host/host_fixture.h"

namespace {

using DiagTest = HostTest;

// Out-of-range intervals are clamped rather than refused: 10 rises to 250 ms and 10000000 falls to
// 600000 ms. The whole text must be a number, so "5s" and the empty text fail.
TEST_F(DiagTest, PerfIntervalAndBenchWindowSwitches)
{
    struct IntervalRow {
        const char* text;
        bool ok;
        uint32_t ms;
    };
    for (const IntervalRow& r : {IntervalRow{"10", true, 250}, IntervalRow{"10000000", true, 600000},
                                 IntervalRow{"1000", true, 1000}, IntervalRow{"5s", false, 0}, IntervalRow{"", false, 0}}) {
        uint32_t ms = 0;
        EXPECT_EQ(runtime_perf_parse_interval(r.text, &ms), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(ms, r.ms) << r.text;
        }
    }
    struct BenchRow {
        const char* text;
        bool ok;
    };
    // A window needs two whole numbers, a start above zero and an end past the start. That is why
    // 0:200 and the zero-length 100:100 fail, as does a missing half or trailing text.
    for (const BenchRow& r : {BenchRow{"100:200", true}, BenchRow{"0:200", false}, BenchRow{"100:100", false},
                              BenchRow{"100", false}, BenchRow{"100:2x", false}, BenchRow{":5", false}}) {
        uint64_t a = 0, b = 0;
        EXPECT_EQ(runtime_perf_parse_bench_window(r.text, &a, &b), r.ok) << r.text;
    }
}

TEST_F(DiagTest, BenchWindowPrintsOneLineAtItsEnd)
{
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_BENCH_WINDOW", "3:5", 1);
    // The switches are taken from the environment at this call, so both must be set before it. The
    // second reload, after they are unset, keeps diagnostics from staying on for later tests.
    runtime_perf_reload();
    testing::internal::CaptureStdout();
    // Seven frames run past both ends of the 3:5 window, so a line printed again at frame 6 or 7
    // would be caught. The count reported is 5 - 3 = 2 frames.
    for (uint64_t f = 1; f <= 7; ++f) {
        debug_frame_count_set(f);
        runtime_perf_body_begin();
        runtime_perf_body_end();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("PSX_RUNTIME_PERF_DIAG");
    unsetenv("PSX_BENCH_WINDOW");
    runtime_perf_reload();
    EXPECT_NE(out.find("corvane: runtime perf diagnostics enabled: interval=5000 ms, bench=3:5\n"), std::string::npos);
    // First and last match agree when the tag occurs once, but also when it is absent, so the
    // check after it is needed to prove that the line was printed.
    EXPECT_EQ(out.find("[BENCH]"), out.rfind("[BENCH]"));
    EXPECT_NE(out.find("[BENCH] window=3:5 frames=2 "), std::string::npos) << out;
}

TEST_F(DiagTest, PresentRingKeepsTheNewest4096)
{
    // Ring indices are running totals that do not restart with a test, so the entries below are
    // addressed relative to this count.
    const uint64_t base = present_ring_total();
    // One commit more than the ring holds: the entry at base is overwritten, base + 4096 is the
    // newest, and base + 4097 does not exist yet.
    for (int i = 0; i < 4097; ++i)
        present_ring_commit(1, 256 + i % 8, 224, 256);
    PresentRingEntry e{};
    EXPECT_EQ(present_ring_get(base, &e), 0);
    ASSERT_EQ(present_ring_get(base + 4096, &e), 1);
    EXPECT_EQ(e.kind, 1);
    // The width sits in the low 16 bits of sizes. The last commit has i = 4096, and 4096 % 8 is 0,
    // so the width is 256.
    EXPECT_EQ(e.sizes & 0xFFFF, uint64_t(256 + 4096 % 8));
    EXPECT_EQ(present_ring_get(base + 4097, &e), 0);
    // Marking rewrites the newest entry in place instead of adding one: the same index now reads
    // kind 3 with the fallback flag set.
    present_ring_mark_fallback();
    ASSERT_EQ(present_ring_get(base + 4096, &e), 1);
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.fallback, 1);
}

TEST_F(DiagTest, SavestateNotifyMessagesAndInputGuard)
{
    clock.now = 5000000;
    // The arguments are load (1) or save (0), the slot counted from zero, and success. Slot 2 is
    // therefore shown to the player as slot 3.
    psx_frontend_on_savestate_notify(1, 2, 1);
    EXPECT_STREQ(host_osd_last_message(), "Loaded slot 3");
    const uint64_t now = psx_host_mono_ms();
    // A load arms the input guard relative to the host clock: its earliest end is 90 ms away and
    // its latest 700 ms. The tolerance of 1 absorbs rounding to whole milliseconds.
    EXPECT_NEAR(double(g_savestate_input_guard_min_until), double(now + 90), 1.0);
    EXPECT_NEAR(double(g_savestate_input_guard_max_until), double(now + 700), 1.0);
    psx_frontend_on_savestate_notify(0, 0, 1);
    EXPECT_STREQ(host_osd_last_message(), "Saved slot 1");
    psx_frontend_on_savestate_notify(0, 4, 0);
    EXPECT_STREQ(host_osd_last_message(), "Save failed slot 5: ");
}

TEST_F(DiagTest, NativeWideChangesTheProjectionOnlyOnAWideAspect)
{
    ws_set_engaged(true);
    ws_set_game_config(0, 0);
    ws_set_game_native_wide(0);
    // No valid mode is -1, so the value read after the refresh must have been written by it.
    g_ws_projection_mode = -1;
    host_settings_edit().video_aspect_num = 16;
    host_settings_edit().video_aspect_den = 9;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, 1);
    psx_ws_set_native_wide(1);
    EXPECT_EQ(g_ws_projection_mode, 2);
    EXPECT_EQ(psx_ws_get_native_wide(), 1u);
    host_settings_edit().video_aspect_num = 4;
    host_settings_edit().video_aspect_den = 3;
    // Editing the aspect settings does not itself update the projection; this call applies them
    // again. At 4:3 the mode is 0 whichever way native wide is set.
    psx_ws_set_native_wide(0);
    EXPECT_EQ(g_ws_projection_mode, 0);
    psx_ws_set_native_wide(1);
    EXPECT_EQ(g_ws_projection_mode, 0);  // re-applied, and still native 4:3
    // Widescreen state is process-wide, so it is put back to disengaged 4:3 for the tests that
    // follow.
    ws_set_engaged(false);
    ws_set_game_config(0, 0);
    ws_set_game_native_wide(0);
    g_ws_projection_mode = -1;
    gpu_ws_configure(4, 3, 0, 0, 0);
}

TEST_F(DiagTest, RollbackLoadForcesAPresentOnlyDuringAMovie)
{
    s_force_present_after_load = false;
    // A nonzero blank count shows that a load clears it even when no movie plays and no present is
    // forced.
    s_d24_cutover_blank = 2;
    psx_frontend_on_rb_snap_loaded();
    EXPECT_FALSE(s_force_present_after_load);
    EXPECT_EQ(s_d24_cutover_blank, 0);
    gpu_write_gp1(0x08000010);  // a 24-bit display: a movie plays
    psx_frontend_on_rb_snap_loaded();
    EXPECT_TRUE(s_force_present_after_load);
    EXPECT_EQ(s_d24_prev_mdec, 1);
    s_force_present_after_load = false;
}

// Frames of one colour each.
std::vector<uint32_t> frame(uint32_t colour, int n) { return std::vector<uint32_t>(size_t(n), colour); }

// The smoother keeps earlier pictures between calls and writes a blend into the caller's buffer,
// so the test looks at each buffer after presenting it. The resets at both ends drop that history.
TEST_F(DiagTest, SmoothingBlendsTheFirstVblankOfANewPictureButNotASceneCut)
{
    constexpr int kW = 128, kH = 96;
    smooth_60_reset();
    std::vector<uint32_t> a = frame(0xFF202020, kW * kH);
    std::vector<uint32_t> a2 = a;
    std::vector<uint32_t> b = frame(0xFF404040, kW * kH);
    smooth_60_present(a.data(), kW, kH);
    smooth_60_present(a2.data(), kW, kH);  // shown twice
    EXPECT_EQ(a2[0], 0xFF202020u);
    smooth_60_present(b.data(), kW, kH);
    EXPECT_EQ(b[0], 0xFF303030u);  // the mean of the old and the new picture
    // The previous buffer now holds the blend, so the second showing needs a fresh copy of the
    // picture. It must come out untouched, since only the first showing is blended.
    std::vector<uint32_t> b2 = frame(0xFF404040, kW * kH);
    smooth_60_present(b2.data(), kW, kH);
    EXPECT_EQ(b2[0], 0xFF404040u);
    // A cut: every sample changes by far more than 320 in sum.
    std::vector<uint32_t> cut = frame(0xFFF0F0F0, kW * kH);
    // Each colour channel moves from 0x40 to 0xF0, which is 176, or 528 over three channels. The
    // blended step above moved only 32 a channel, 96 in all.
    smooth_60_present(cut.data(), kW, kH);
    EXPECT_EQ(cut[0], 0xFFF0F0F0u);
    EXPECT_TRUE(smooth_60_valid());
    smooth_60_reset();
    EXPECT_FALSE(smooth_60_valid());
}

TEST_F(DiagTest, AudioOutStatsReadTheRingOrTheLegacyDevice)
{
    AudioOutStats& a = g_audio_out_stats;
    a.host_rate = 48000;
    a.fill_ms = 150.0;
    a.target_ms = 180.0;
    a.adjust = 0.002;
    a.underruns = 3;
    a.overruns = 1;
    a.legacy_underruns = 9;
    // The outputs start at values the call would not report, so one left unwritten shows up.
    double fill = -1, target = -1, adjust = -1;
    uint64_t under = 0, over = 0;
    int legacy = -1, rate = 0;
    // Neither the ring nor a device: nothing open.
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &adjust, &legacy, &rate), 0);
    EXPECT_EQ(fill, 0.0);
    // Without the ring, underruns come from the legacy counter (9) and not from the ring's own
    // (3).
    EXPECT_EQ(under, 9u);
    a.ring_ready = true;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &adjust, &legacy, &rate), 1);
    EXPECT_EQ(fill, 150.0);
    EXPECT_EQ(target, 180.0);
    EXPECT_EQ(adjust, 0.002);
    EXPECT_EQ(under, 3u);
    EXPECT_EQ(over, 1u);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 48000);
    // On the legacy device the fill is still reported, but target and overruns read zero although
    // the struct holds 180 and 1.
    a.ring_ready = false;
    a.device_open = true;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &adjust, &legacy, &rate), 1);
    EXPECT_EQ(fill, 150.0);
    EXPECT_EQ(target, 0.0);
    EXPECT_EQ(over, 0u);
    a.device_open = false;
}

TEST_F(DiagTest, StackProfileJsonWithoutSamples)
{
    char buf[256];
    const int n = stack_profile_json(buf, sizeof buf);
    // The result is the text length without its terminator, as long as the text fits the buffer.
    EXPECT_EQ(n, int(std::string(buf).size()));
    const std::string json(buf);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(json.rfind("{\"now\":{\"f\":", 0), 0u);
    EXPECT_NE(json.find("\"stride\":128,\"count\":0,\"samples\":[]}"), std::string::npos) << json;
}

}  // namespace
