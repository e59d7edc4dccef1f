// Present cadence, the wall-clock wait, fast forward and load turbo, against a fake clock.
#include <cstdlib>

#include "host/frame_skip.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/present_cadence.h"
#include "tests/host/host_fixture.h"

namespace {

using PacingTest = HostTest;
using corvane_test::FakeClock;

TEST_F(PacingTest, VsyncOwnsTheCadenceOnlyNearSixtyHertz)
{
    // `owns` is whether the driver's vsync paces the frames, and `wait_ms` the period the
    // wall-clock wait would use, which is meaningful even when vsync owns the cadence.
    struct Row {
        const char* what;
        bool pal, native_rate;
        double refresh_hz, period_ms;
        int vsync, interpolation, slow_disabled;
        int owns;
        double wait_ms;
    };
    const double ntsc = kNtscFramePeriodMs;
    // The accepted band is 2 percent either side of 60 Hz, ends included: 58.8 and 61.2 pass, 58.7
    // and 61.3 do not. PAL at 60 Hz is refused because its frames last 20 ms, unless the native
    // rate is set.
    const Row rows[] = {
        {"NTSC at 60 Hz", false, false, 60.0, ntsc, 1, 0, 0, 1, ntsc},
        {"NTSC at 58.8 Hz", false, false, 58.8, ntsc, 1, 0, 0, 1, ntsc},
        {"NTSC at 61.2 Hz", false, false, 61.2, ntsc, 1, 0, 0, 1, ntsc},
        {"NTSC at 58.7 Hz", false, false, 58.7, ntsc, 1, 0, 0, 0, ntsc},
        {"NTSC at 61.3 Hz", false, false, 61.3, ntsc, 1, 0, 0, 0, ntsc},
        {"NTSC at 75 Hz", false, false, 75.0, ntsc, 1, 0, 0, 0, ntsc},
        {"PAL on 60 Hz uses the 20 ms pacer", true, false, 60.0, ntsc, 1, 0, 0, 0, kPalFramePeriodMs},
        {"PAL with the mods' native rate", true, true, 60.0, ntsc, 1, 0, 0, 1, ntsc},
        {"vsync off", false, false, 60.0, ntsc, 0, 0, 0, 0, ntsc},
        {"uncapped", false, false, 60.0, 0.0, 1, 0, 0, 0, 0.0},
        {"frame interpolation", false, false, 60.0, ntsc, 1, 1, 0, 0, ntsc},
        {"vsync switched off after slow presents", false, false, 60.0, ntsc, 1, 0, 1, 0, ntsc},
    };
    // Each row writes all the inputs, so none is inherited from the row before.
    for (const Row& r : rows) {
        set_pal(r.pal);
        HostSettings& hs = host_settings_edit();
        hs.mod_native_vblank_rate = r.native_rate;
        hs.host_refresh_hz = r.refresh_hz;
        hs.frame_period_ms = r.period_ms;
        hs.video_vsync = r.vsync;
        hs.frame_interpolation = r.interpolation;
        g_present_vsync_disabled = r.slow_disabled;
        EXPECT_EQ(present_vsync_owns_cadence(), r.owns) << r.what;
        EXPECT_EQ(present_effective_swap_interval(), r.owns ? r.vsync : 0) << r.what;
        // An uncapped period of 0 must come back as 0 and not be replaced by a default.
        EXPECT_DOUBLE_EQ(present_wait_period_ms(), r.period_ms > 0 ? r.wait_ms : r.period_ms) << r.what;
    }
    host_settings_edit().netplay_vsync_forced_off = 1;
    EXPECT_EQ(present_effective_swap_interval(), 0);
}

// Microseconds the fake clock moved through `calls` waits after the first (which only anchors).
uint64_t waited_us(FakeClock& clock, int calls)
{
    present_wall_clock_wait();
    const uint64_t t0 = clock.now;
    for (int i = 0; i < calls; ++i)
        present_wall_clock_wait();
    return clock.now - t0;
}

TEST_F(PacingTest, WallClockWaitPacesByThePeriodUnlessVsyncOwnsIt)
{
    // 75 Hz is too far from 60 for vsync to own the cadence, so the wait does the pacing: ten PAL
    // frames of 20 ms are 200000 us.
    host_settings_edit().host_refresh_hz = 75.0;
    set_pal(true);
    EXPECT_NEAR(double(waited_us(clock, 10)), 10 * 20000.0, 100.0);
    // A cleared deadline makes the next wait anchor afresh instead of continuing from the PAL
    // schedule.
    s_frame_pacer.deadline = 0;
    set_pal(false);
    host_settings_edit().host_refresh_hz = 60.0;
    EXPECT_EQ(waited_us(clock, 10), 0u);  // no counter reads either: the wait is not entered
    host_settings_edit().frame_period_ms = 0;
    EXPECT_EQ(waited_us(clock, 10), 0u);
}

TEST_F(PacingTest, FastForwardMultipliersWaitAndPresentCadence)
{
    struct Row {
        const char* env;  // null: unset
        int multiplier;
        int divisor;      // 0: no wait
        int presented_of_8;
    };
    // Whole numbers such as 3 and 8 are taken as they are, 0 and max mean no limit, and 1 and 20
    // fall back to 4 like an unset variable. The unset row stands last, so the variable does not
    // leak into later tests.
    const Row rows[] = {
        {"8", 8, 8, 2}, {"3", 3, 3, 4}, {"0", kFastForwardUnlimited, 0, 2}, {"max", kFastForwardUnlimited, 0, 2},
        {"1", 4, 4, 4}, {"20", 4, 4, 4},  {nullptr, 4, 4, 4},
    };
    // Driver vsync owns the cadence here; fast forward still divides the period.
    host_settings_edit().host_refresh_hz = 60.0;
    for (const Row& r : rows) {
        const char* name = r.env != nullptr ? r.env : "(unset)";
        if (r.env != nullptr)
            setenv("PSX_FAST_FORWARD_SPEED", r.env, 1);
        else
            unsetenv("PSX_FAST_FORWARD_SPEED");
        // The multiplier is kept once read, so it has to be dropped before the new environment
        // value can count.
        fast_forward_reset_multiplier();
        frame_skip_reset();
        s_frame_pacer.deadline = 0;
        EXPECT_EQ(manual_fast_forward_multiplier(), r.multiplier) << name;
        // The first wait only sets the schedule. It runs before the time is noted, so that all
        // eight steps are measured; the unlimited rows have divisor 0 and use 1 here.
        present_divided_wait(r.divisor > 0 ? r.divisor : 1);  // anchor the pacer
        const uint64_t t0 = clock.now;
        int presented = 0;
        for (int i = 0; i < 8; ++i)
            presented += fast_forward_step(true) != FrameStep::Skip ? 1 : 0;
        EXPECT_EQ(presented, r.presented_of_8) << name;
        // At 4x, eight steps take two frame periods; at 8x they take one. Without a limit the
        // clock must not move.
        const double expect_us = r.divisor > 0 ? 8 * kNtscFramePeriodMs * 1000.0 / r.divisor : 0.0;
        EXPECT_NEAR(double(clock.now - t0), expect_us, 200.0) << name;
    }
    EXPECT_STREQ(host_osd_last_message(), "Fast forward: 4x");
    // Releasing the key resets the present counter and the first-press message.
    EXPECT_EQ(fast_forward_step(false), FrameStep::Continue);
    // Clears the old message, so the text checked next can only come from the new press.
    host_osd_reset();
    fast_forward_step(true);
    EXPECT_STREQ(host_osd_last_message(), "Fast forward: 4x");
}

TEST_F(PacingTest, LoadTurboStartsOnTheFourthLoadingVblankAndReleasesAfterSix)
{
    host_settings_edit().turbo_loads_enabled = 1;
    // A load of three vblanks never engages it.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(load_turbo_decide(true)) << i;
    // A single vblank without loading restarts the count; otherwise the long load below would
    // engage at once instead of on its fourth vblank.
    EXPECT_FALSE(load_turbo_decide(false));
    // A long load: off for three vblanks, on from the fourth, then six release vblanks.
    std::vector<bool> seen;
    for (int i = 0; i < 10; ++i)
        seen.push_back(load_turbo_decide(true));
    for (int i = 0; i < 8; ++i)
        seen.push_back(load_turbo_decide(false));
    // Entries 0 to 2 are off, 3 to 9 are the loading vblanks with turbo, 10 to 15 the six after
    // the load has ended, and 16 and 17 are off again.
    const std::vector<bool> expect = {false, false, false, true, true, true, true, true, true, true,
                                      true,  true,  true,  true, true, true, false, false};
    EXPECT_EQ(seen, expect);
    host_settings_edit().turbo_loads_enabled = 0;
    EXPECT_FALSE(load_turbo_decide(true));
}

TEST_F(PacingTest, LoadTurboPresentsOneVblankInThirty)
{
    host_settings_edit().turbo_load_wall_multiplier = 4;
    host_settings_edit().host_refresh_hz = 75.0;
    int skipped = 0;
    for (int i = 0; i < 30; ++i)
        skipped += load_turbo_present_step(true) == FrameStep::Skip ? 1 : 0;
    EXPECT_EQ(skipped, 29);
    // The counter takes in every turbo vblank, the presented one as well as the 29 skipped.
    EXPECT_EQ(g_turbo_loads_frames, 30u);
    EXPECT_EQ(load_turbo_present_step(false), FrameStep::Continue);
}

TEST_F(PacingTest, NetplayFmvDividerParse)
{
    // Values from 1 to 8 are accepted; 9, a word and a null pointer all give 2.
    EXPECT_EQ(netplay_fmv_present_divider_parse("1"), 1);
    EXPECT_EQ(netplay_fmv_present_divider_parse("8"), 8);
    EXPECT_EQ(netplay_fmv_present_divider_parse("9"), 2);
    EXPECT_EQ(netplay_fmv_present_divider_parse("x"), 2);
    EXPECT_EQ(netplay_fmv_present_divider_parse(nullptr), 2);
}

}  // namespace
