// The presentation rules that need no window: the 24-bit margins and cut-over blanking.
#include <vector>

#include "host/present.h"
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

}  // namespace
