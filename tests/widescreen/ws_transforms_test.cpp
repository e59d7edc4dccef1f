// Primitive transforms: squeezing in mode 1, shifting and stretching in mode 2, margins, and the
// native-4:3 gate that switches them off.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/widescreen/ws_attach.h"
#include "runtime/widescreen/ws_evidence.h"
#include "runtime/widescreen/ws_gate.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_transforms.h"
#include "ws_fixture.h"

namespace {

using WsTransforms = WsTest;

// The top byte is the GP0 command and the low 24 bits are the colour. 0x7C draws a textured sprite
// of a fixed 16x16 pixels, so its packet carries a position and a texture word but no size.
constexpr uint32_t kSprite16 = 0x7C808080;
constexpr uint32_t kMonoRect = 0x60FFFFFF;
constexpr uint32_t kMono8 = 0x70FFFFFF;
constexpr uint32_t kShadedQuad = 0x38000000;
constexpr uint32_t kFlatTriangle = 0x20000000;

// Each triangle spans x = -100 to 10, so it crosses the left display edge; the native gate test
// uses these as its overhanging 3D.
void draw_overhangs(int count)
{
    for (int i = 0; i < count; ++i)
        WsTest::gp0({kFlatTriangle, xy(-100, 0), xy(10, 0), xy(10, 10)});
}

TEST_F(WsTransforms, HudSpritesAreSqueezedAboutTheirThirdAt16By9)
{
    widescreen_16_9(1, 0, 1);
    struct Case {
        int x;
        int64_t drawn_x;
    };
    // Position and width shrink to 3/4 about a pivot picked by the sprite's third: 0, 160 or 320.
    // x = 304 lies 16 left of 320 and lands at 320 - 12 = 308; x = 152 lands at 160 - 6 = 154. The
    // texture size stays 16x16 while the drawn width becomes 12.
    for (const Case& c : {Case{0, 0}, Case{304, 308}, Case{152, 154}}) {
        g_ws_calls.clear();
        gp0({kSprite16, xy(c.x, 10), 0});
        const WsCall scaled{"draw_textured_rect_scaled", {c.drawn_x, 10, 12, 16, 0, 0, 16, 16}};
        EXPECT_EQ(calls("draw_"), std::vector<WsCall>{scaled}) << "sprite at x = " << c.x;
    }
}

TEST_F(WsTransforms, SqueezeRoundsHalvesAwayFromZero)
{
    widescreen_16_9(1);
    struct Case {
        int32_t offset, squeezed;
    };
    // An offset of 2 gives 1.5 and becomes 2, and -2 gives -1.5 and becomes -2, so both sides of
    // the pivot stay symmetric; 3 gives 2.25 and becomes 2.
    for (const Case& c : {Case{-2, -2}, Case{-1, -1}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{-16, -12}, Case{3, 2}})
        EXPECT_EQ(ws_squeeze_about(160 + c.offset, 160), 160 + c.squeezed) << "x - p = " << c.offset;
    EXPECT_EQ(ws_squeeze_width(1), 1);
    EXPECT_EQ(ws_squeeze_width(16), 12);
}

TEST_F(WsTransforms, MarginIs53PixelsAt16By9InBothModes)
{
    widescreen_16_9(2);
    // A 240-line picture at 16:9 is 427 pixels wide, 107 more than 320, which leaves 53 whole
    // pixels a side.
    EXPECT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(ws_nw_offset(), 53);
    // Guard pixels add to the margin, 53 + 5 = 58, but must leave the drawing offset at 53.
    gpu_ws_set_cull_guard_pixels(5);
    EXPECT_EQ(psx_ws_x_margin(), 58);
    EXPECT_EQ(ws_nw_offset(), 53);
    widescreen_16_9(1);
    EXPECT_EQ(psx_ws_x_margin(), 58);
    // Mode 1 squeezes primitives instead of shifting them, so the offset is 0 although the margin
    // still reports 53 + 5.
    EXPECT_EQ(ws_nw_offset(), 0);
    gpu_ws_set_margin_override(7);
    EXPECT_EQ(psx_ws_x_margin(), 7);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_full_2d(0);  // no evidence: the gate holds the frame at 4:3
    EXPECT_EQ(psx_ws_x_margin(), 0);
}

TEST_F(WsTransforms, FullScreenRectangleReachesIntoBothMargins)
{
    widescreen_16_9(2);
    gp0({kMonoRect, xy(0, 0), 240u << 16 | 320u});
    EXPECT_EQ(calls("draw_"), (std::vector<WsCall>{{"draw_flat_rect", {-53, 0, 426, 240}}}));
}

TEST_F(WsTransforms, HudCornerShiftNeedsTheSwitchOrTheLeftHudRange)
{
    widescreen_16_9(2);
    const uint32_t packet = 0x80040000;
    gp0({kMono8, xy(96, 50)}, packet);
    // The packet address equals the start of the range, which counts as inside. The range is then
    // set to (0, 0), so the next shift can come only from the corner switch.
    gpu_ws_set_nw_left_hud_packet_range(0x80040000, 0x80040100);
    gp0({kMono8, xy(96, 50)}, packet);
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    gpu_ws_set_nw_hud_corners(1);
    gp0({kMono8, xy(96, 50)}, packet);
    gp0({kMono8, xy(156, 50)}, packet);  // centre third
    gp0({kMono8, xy(300, 50)}, packet);  // right third
    EXPECT_EQ(calls("draw_"), (std::vector<WsCall>{{"draw_flat_rect", {96, 50, 8, 8}},
                                                 {"draw_flat_rect", {43, 50, 8, 8}},
                                                 {"draw_flat_rect", {43, 50, 8, 8}},
                                                 {"draw_flat_rect", {156, 50, 8, 8}},
                                                 {"draw_flat_rect", {353, 50, 8, 8}}}));
}

TEST_F(WsTransforms, BackdropStretchNeedsEdgesWithin24PixelsAndHeight64)
{
    widescreen_16_9(2);
    gpu_ws_set_nw_backdrop(1);
    const auto quad = [](int x0, int x1, int y1) {
        gp0({kShadedQuad, xy(x0, 0), 0, xy(x1, 0), 0, xy(x0, y1), 0, xy(x1, y1)});
    };
    quad(30, 290, 100);  // edges too far from the display edges
    quad(20, 300, 63);   // too short
    quad(20, 300, 64);
    const std::vector<WsCall> tris = calls("draw_gouraud");
    ASSERT_EQ(tris.size(), 6u);
    EXPECT_EQ(tris[0], (WsCall{"draw_gouraud_triangle", {30, 0, 290, 0, 30, 100}}));
    EXPECT_EQ(tris[2], (WsCall{"draw_gouraud_triangle", {20, 0, 300, 0, 20, 63}}));
    // The stretch is about the centre, 160: the 140 pixels to either edge become 186, so 20 goes
    // to -26 and 300 to 346.
    EXPECT_EQ(tris[4], (WsCall{"draw_gouraud_triangle", {-26, 0, 346, 0, -26, 64}}));
}

TEST_F(WsTransforms, NativeGateFollowsEvidenceAndGameplayState)
{
    CPUState cpu{};
    cpu.read_word = psx_read_word;
    const auto tag = [&](uint32_t packet) {
        cpu.gpr[kPsxRegA0] = packet;
        psx_ws_sprite_tag(&cpu);
    };
    gpu_ws_configure(16, 9, 0x80050000, 0, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "no evidence";
    frame(2000);
    tag(0x80060000);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "tags without overhanging 3D";
    // Overhang is drawn both before and after the change to frame 2001, and the tag is renewed
    // there, because tags alone left the gate at 4:3 above.
    draw_overhangs(4);
    frame(2001);
    draw_overhangs(4);
    tag(0x80060000);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "tags and sustained overhang";
    frame(2004);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "the last tag is 3 frames old";

    // This switch opens the gate without evidence, but the 24-bit display and the gameplay state
    // checked below still close it.
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_write_gp1(0x08000011);  // 24-bit display
    frame(2005);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "a 24-bit display is a movie";
    gpu_write_gp1(0x08000001);
    frame(2006);

    const int32_t values[] = {5, 7};
    psx_write_word(0x80070000, 9);
    gpu_ws_set_gameplay_state_gate(0x80070000, values, 2);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "unlisted gameplay state";
    psx_write_word(0x80070000, 7);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "mode 0";
}

// PSX_WS_FORCE_2D is read once per process, so the check runs in a fresh child process.
TEST_F(WsTransforms, Force2dKeepsWidescreenIn2dScenesButNotInMovies)
{
    // The threadsafe style runs the test binary again for the child instead of only forking, so a
    // value of the variable already cached in the parent is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_WS_FORCE_2D", "1", 1);
            gpu_ws_configure(16, 9, 0, 0, 1);
            const int scene_2d = gpu_ws_present_native_43();
            gpu_write_gp1(0x08000011);  // a 24-bit display is still a movie
            frame(1001);
            const int movie = gpu_ws_present_native_43();
            std::exit(scene_2d == 0 && movie == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// Mode 2 end to end: the software renderer's native-wide surface receives the margins.
TEST_F(WsTransforms, SoftwareRendererDrawsTheMarginsOfTheWideTarget)
{
    g_b = &SW_BACKEND;
    ws_attach();
    gpu_init();
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x06000000 | 0xC60u << 12 | 0x260u);
    gpu_write_gp1(0x07000000 | 256u << 10 | 16u);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
    widescreen_16_9(2);
    // The drawing area covers only the 320x240 display, so red in the margins shows that the fill
    // was widened past it. GP0 keeps red in the low byte, hence 0xFFFF0000 on reading back.
    gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u});
    gp0({0x600000FF, xy(0, 0), 240u << 16 | 320u});  // red over the whole display
    std::vector<uint32_t> row(426);
    ASSERT_GT(gr_render_wide_display(row.data(), int(row.size() * 4), 0, 10, 1), 0);
    EXPECT_EQ(row[0], 0xFFFF0000u) << "left margin";
    EXPECT_EQ(row[425], 0xFFFF0000u) << "right margin";
}

}  // namespace

namespace {

// A netplay split screen: each peer widens its own half of the display.
TEST_F(WsTransforms, LocalViewportWidensOneHalfOfASplitScreen)
{
    widescreen_16_9(2);
    gpu_ws_set_netplay_local_viewport(1, 1);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0) << "no split seen yet";
    // The two drawing areas, x = 0 to 159 and 160 to 319, are the split; the layout is read after
    // the vblank tick.
    gp0({0xE3000000, 0xE4000000 | 239u << 10 | 159u});
    gp0({0xE3000000 | 160u, 0xE4000000 | 239u << 10 | 319u});
    gpu_vblank_tick();
    int x = -1, half = 0, width = 0, margin = 0;
    ASSERT_EQ(ws_local_viewport_layout(&x, &half, &width, &margin), 1);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(half, 160);
    EXPECT_EQ(margin, 133);  // (16 x 240 + 4) / 9 = 427 wide: 267 more than the half
    // Half of 267 rounds down to 133 a side, so the width is 160 + 2 x 133 = 426, one less than
    // 427.
    EXPECT_EQ(width, 426);
    EXPECT_EQ(ws_disp_w(), 160);
    EXPECT_EQ(ws_nw_offset(), 133);
    EXPECT_EQ(ws_hud_pivot(300, 8), 320) << "the right third of the right half";
    g_ws_calls.clear();
    gp0({0xE3000000 | 160u, 0xE4000000 | 239u << 10 | 319u});
    const WsCall configure{"wide_configure", {426, 133}}, target{"wide_set_target", {160}};
    EXPECT_EQ(calls("wide_"), (std::vector<WsCall>{configure, target, configure, target})) << "at E3 and at E4";
    gpu_ws_set_netplay_local_viewport(0, 0);
}

}  // namespace
