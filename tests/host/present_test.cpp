// The presentation rules that need no window: the 24-bit margins and cut-over blanking.
#include <vector>

#include "host/audio_pump.h"
#include "host/frame_skip.h"
#include "host/present.h"
#include "host/present_cadence.h"
#include "host/present_session.h"
#include "host/smooth_60.h"
#include "tests/host/host_fixture.h"

namespace {

using PresentTest = HostTest;

TEST_F(PresentTest, Depth24FramesLoseTheirRaggedEdgeAndACutOverBlanksTwoFrames)
{
    constexpr int kW = 32, kH = 4;
    constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
    s_d24_cutover_blank = 2;
    for (int f = 0; f < 3; ++f) {
        std::vector<uint32_t> p(kW * kH, kWhite);
        depth24_fix_trailing_margin(p.data(), kW, kH, 0);
        int black = 0;
        for (uint32_t px : p)
            black += px == kBlack ? 1 : 0;
        if (f < 2) {
            EXPECT_EQ(black, kW * kH) << f;
            continue;
        }
        for (int r = 0; r < kH; ++r) {
            EXPECT_EQ(p[r * kW + kW - 9], kWhite) << r;
            for (int c = kW - 8; c < kW; ++c)
                EXPECT_EQ(p[r * kW + c], kBlack) << r << "," << c;
        }
    }
    // Too narrow a frame, or none, is left alone.
    std::vector<uint32_t> narrow(7, kWhite);
    depth24_fix_trailing_margin(narrow.data(), 7, 1, 0);
    EXPECT_EQ(narrow[6], kWhite);
    depth24_fix_trailing_margin(nullptr, 64, 1, 0);
}

// What one session left behind (a paced run, a blanked display, a movie cut-over, a fade, a
// smoothed picture) must not carry into the next boot.
TEST_F(PresentTest, SessionResetStartsThePresentationAfresh)
{
    constexpr int kW = 4, kH = 2;
    std::vector<uint32_t> frame(kW * kH, 0xFF102030u);
    smooth_60_present(frame.data(), kW, kH);
    ASSERT_TRUE(smooth_60_valid());
    s_frame_pacer.deadline = 12345;
    s_disabled_frame_presented = true;
    s_force_present_after_load = true;
    s_d24_prev_mdec = 1;
    s_d24_saw_gap = 1;
    s_d24_cutover_blank = 2;
    sdl_audio_fadein_left = 700;
    g_turbo_loads_frames = 40;
    set_netplay_present_sim_watermark(99);

    host_present_state_reset();

    EXPECT_FALSE(smooth_60_valid());
    EXPECT_EQ(s_frame_pacer.deadline, 0u);
    EXPECT_FALSE(s_disabled_frame_presented);
    EXPECT_FALSE(s_force_present_after_load);
    EXPECT_EQ(s_d24_prev_mdec, 0);
    EXPECT_EQ(s_d24_saw_gap, 0);
    EXPECT_EQ(s_d24_cutover_blank, 0);
    EXPECT_EQ(sdl_audio_fadein_left, 0);
    EXPECT_EQ(g_turbo_loads_frames, 0u);
    EXPECT_EQ(netplay_present_sim_watermark(), 0u);
}

}  // namespace
