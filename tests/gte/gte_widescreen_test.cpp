// The widescreen X rule of the projection, far-depth suppression, dome expansion and the probe, the
// geometry-correction table and the precision timeline.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/widescreen/ws_attach.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_viewport.h"
#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/gte_timeline.h"
#include "runtime/gte/gte_timeline_state.h"
#include "runtime/gte/gte_widescreen.h"
#include "runtime/gte/gte_ws_hooks.h"
#include "runtime/gte/pgxp.h"
#include "tests/gte/gte_test_util.h"

using namespace gte_test;

namespace {

constexpr uint32_t kRTPS = 0x01 | kSf;

class Widescreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws_attach();
        reset();
        g.identity_rotation();
        g.ctrl(kH, 0x100);
    }

    // Every test leaves the widescreen settings as it found them: other tests project too.
    void TearDown() override { reset(); }

    static void reset()
    {
        gte_set_display_aspect(4, 3);
        gte_ws_set_suppress(0);
        gte_ws_set_far_threshold(kDefaultFarThreshold);
        gte_ws_set_dome_expand(0, 0, 0);
        gte_ws_configure_dome_sites(nullptr, 0);
        gte_dome_probe(0, 0);
        gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
        gte_geometry_correction_set(0);
        // The widescreen engine back in mode 0, where it neither holds frames at 4:3 nor asks for
        // precise NCLIP.
        gpu_ws_set_precise_nclip(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
    }

    // Projects V0 = (x, 0, z) with OFX = 0 and returns SX.
    int sx(int x, int z)
    {
        g.vector(0, x, 0, z);
        g.run(kRTPS);
        return int16_t(g.data(kSXY2));
    }

    Gte g;
};

TEST_F(Widescreen, DisplayAspectScalesX)
{
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(s_ws_xnum, 3);
    EXPECT_EQ(s_ws_xden, 4);
    EXPECT_EQ(sx(0x10, 0x400), 3);  // n * IR1 = 0x40000: 4 unwidened
    EXPECT_EQ(sx(-0x10, 0x400), -3);
    gte_set_display_aspect(21, 9);
    EXPECT_EQ(s_ws_xnum, 4);
    EXPECT_EQ(s_ws_xden, 7);
    gte_set_display_aspect(0, 9);
    EXPECT_EQ(sx(0x10, 0x400), 4);
    gte_set_display_aspect(4, 3);
    EXPECT_EQ(sx(0x10, 0x400), 4);
}

// The engine above the GTE sees every projection with its vertex count, and its native-4:3 gate
// holds the X rule; with no engine bound the rule widens and nothing is noted.
TEST_F(Widescreen, ProjectionsReachTheBoundEngineWhoseGateHoldsTheXRule)
{
    static std::vector<int> noted;
    static int native_43 = 0;
    noted.clear();
    GteWsHooks hooks{};
    hooks.note_project = [](int vertices) { noted.push_back(vertices); };
    hooks.present_native_43 = [] { return native_43; };
    gte_ws_bind_hooks(&hooks);
    gte_set_display_aspect(16, 9);
    struct Case {
        int native_43;
        int sx;
    };
    for (const Case& c : {Case{0, 3}, Case{1, 4}}) {
        SCOPED_TRACE(c.native_43);
        native_43 = c.native_43;
        EXPECT_EQ(sx(0x10, 0x400), c.sx);
    }
    g.run(0x30 | kSf);  // RTPT
    EXPECT_EQ(noted, (std::vector<int>{1, 1, 3}));
    gte_ws_bind_hooks(nullptr);
    native_43 = 1;
    EXPECT_EQ(sx(0x10, 0x400), 3);
    EXPECT_EQ(noted.size(), 3u);
}

TEST_F(Widescreen, SuppressionKeepsFarGeometryAndCountsDepths)
{
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    const int near_wide = sx(0x400, 899);
    const int far_wide = sx(0x400, 900);
    gte_set_display_aspect(4, 3);
    const int near_plain = sx(0x400, 899);
    const int far_plain = sx(0x400, 900);
    EXPECT_LT(near_wide, near_plain);
    EXPECT_EQ(far_wide, far_plain);

    int32_t mn, mx, n, far;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 899);
    EXPECT_EQ(mx, 900);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(far, 1);
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(far, 0);
}

TEST_F(Widescreen, DomeExpansionStretchesFarGeometry)
{
    gte_ws_set_dome_expand(1, 16, 9);  // 48/36
    EXPECT_EQ(sx(0x30, 0x1000), 4);    // n * IR1 = 0x30000: 3 -> 4
    EXPECT_EQ(sx(0x30, 0x100), 0x30);  // near: unchanged (n = 1)
    gte_ws_set_dome_expand(1, 4, 3);   // would not expand: 1:1
    EXPECT_EQ(sx(0x30, 0x1000), 3);
}

TEST_F(Widescreen, DomeSitesAreNotWidened)
{
    gte_set_display_aspect(16, 9);
    // The caller's return address is 0 in this system, so the site it looks for is 0 - 8.
    const uint32_t sites[] = {0x12345678, 0xFFFFFFF8};
    gte_ws_configure_dome_sites(sites, 2);
    EXPECT_EQ(sx(0x10, 0x400), 4);
    gte_ws_configure_dome_sites(sites, 1);
    EXPECT_EQ(sx(0x10, 0x400), 3);
}

TEST_F(Widescreen, ProbeRecordsDeepVertices)
{
    gte_dome_probe(1, 0x800);
    sx(1, 0x400);
    sx(1, 0x900);
    sx(1, 0x1000);
    int32_t sites[4], counts[4], largest[4];
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, largest, 4), 1);
    EXPECT_EQ(sites[0], 0);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(largest[0], 0x1000);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, largest, 0), 0);
    gte_dome_probe(1, 0);  // switching on clears the slots
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, largest, 4), 0);
}

TEST_F(Widescreen, GeometryTableRecordsAndExpires)
{
    gte_geometry_correction_set(1);
    ASSERT_TRUE(gte_geometry_correction_enabled());
    g.vector(0, 0x101, 0x100, 0x400);  // (64.25, 64.0)
    g.run(kRTPS);
    int32_t x = 0, y = 0;
    EXPECT_EQ(gte_geometry_correction_lookup(xy(64, 64), &x, &y), 1);
    EXPECT_EQ(x, 0x404000);
    EXPECT_EQ(y, 0x400000);

    // Same integer position, other fraction: ambiguous until the next generation.
    g.vector(0, 0x102, 0x100, 0x400);
    g.run(kRTPS);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(64, 64), &x, &y), 0);
    uint32_t lookups, hits, unrec, ambig;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    EXPECT_EQ(lookups, 2u);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambig, 1u);
    EXPECT_EQ(gte_geometry_correction_hits(), 1u);

    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_correction_lookup(xy(64, 64), &x, &y), 0);
    gte_geometry_correction_stats(nullptr, nullptr, &unrec, nullptr);
    EXPECT_EQ(unrec, 1u);

    // A saturated position is not recorded; lookups outside the screen range fail uncounted.
    g.vector(0, 0x7FFF, 0, 0x100);
    g.run(kRTPS);
    ASSERT_EQ(int16_t(g.data(kSXY2)), 0x3FF);
    EXPECT_EQ(gte_geometry_correction_lookup(g.data(kSXY2), &x, &y), 0);
    gte_geometry_correction_stats(&lookups, nullptr, &unrec, nullptr);
    EXPECT_EQ(unrec, 2u);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(1024, 0), &x, &y), 0);
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    EXPECT_EQ(lookups, 4u);

    gte_geometry_correction_set(0);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(64, 64), &x, &y), 0);
}

TEST_F(Widescreen, ReplayComputesButLeavesNoTrace)
{
    gte_geometry_correction_set(1);
    pgxp_set_enabled(1);
    gte_set_display_aspect(16, 9);
    uint64_t before[kPgxpStatCount], after[kPgxpStatCount];
    pgxp_get_stats(before);

    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    g.vector(0, 0x11, 0x100, 0x400);
    g.run(kRTPS);
    EXPECT_EQ(int16_t(g.data(kSXY2)), 3);  // the X rule still scales
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);  // one end ended it
    gte_replay_side_effects_end();

    pgxp_get_stats(after);
    EXPECT_EQ(after[kPgxpStatGtePushes], before[kPgxpStatGtePushes]);
    int32_t x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(g.data(kSXY2), &x, &y), 0);
    gte_geometry_correction_set(0);
}

TEST_F(Widescreen, SpeculativeSectionDefersTheNewGeneration)
{
    gte_geometry_correction_set(1);
    g.vector(0, 0x101, 0x100, 0x400);
    g.run(kRTPS);
    int32_t x, y;
    gte_precision_speculative_begin();
    EXPECT_EQ(gte_geometry_correction_lookup(xy(64, 64), &x, &y), 0);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_correction_lookup(xy(64, 64), &x, &y), 1);

    gte_precision_speculative_begin();
    gte_precision_timeline_invalidate();
    const uint32_t gen = s_geom_generation;
    gte_precision_speculative_end();
    EXPECT_EQ(s_geom_generation, gen + 1);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(64, 64), &x, &y), 0);
    gte_precision_speculative_end();  // nothing at depth 0
    EXPECT_EQ(s_speculative_depth, 0u);
    gte_geometry_correction_set(0);
}

TEST_F(Widescreen, PreciseNclipKeepsTheWindingBeyondTheClampedScreen)
{
    // The widescreen engine widens through the GTE, kept engaged, with precise NCLIP configured.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_precise_nclip(1);
    // Vertex 0 lies far right of the screen, so SX0 is clamped to 1023.
    g.data(kSXY0, xy(0x3FF, 0));
    g.data(kSXY1, xy(0, 0));
    g.data(kSXY2, xy(0, 100));
    pgxp_test_seed_gte_sxy(0, g.data(kSXY0), 2000 << 16, 0, 0, 1);
    pgxp_test_seed_gte_sxy(1, g.data(kSXY1), 0, 0, 0, 1);
    pgxp_test_seed_gte_sxy(2, g.data(kSXY2), 0, 100 << 16, 0, 1);
    g.run(0x06);
    EXPECT_EQ(g.sdata(kMAC0), 2000 * -100);
    // With one vertex not precise all three screen registers are used.
    pgxp_test_seed_gte_sxy(2, g.data(kSXY2), 0, 100 << 16, 0, 0);
    g.run(0x06);
    EXPECT_EQ(g.sdata(kMAC0), 0x3FF * -100);
    // Not configured: the screen registers.
    pgxp_test_seed_gte_sxy(2, g.data(kSXY2), 0, 100 << 16, 0, 1);
    gpu_ws_set_precise_nclip(0);
    g.run(0x06);
    EXPECT_EQ(g.sdata(kMAC0), 0x3FF * -100);
}

}  // namespace
