// The renderer's plain decisions: how CPU writes merge into the upload list and how transfers split
// where they wrap, where the picture lands in the window, the OSD scale, and the rates and frame
// durations of the interpolation presenter.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/opengl/gl_upload_list.h"

namespace {

using glr::UploadList;
using glr::UpMerge;
using glr::UpRect;

bool same(const UpRect& a, const UpRect& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

struct MergeCase {
    const char* name;
    std::vector<UpRect> writes;
    std::vector<UpRect> queued;
};

TEST(GlUploadList, MergesWritesAsTheyAreQueued)
{
    const MergeCase cases[] = {
        {"same pixel twice", {{10, 5, 10, 5}, {10, 5, 10, 5}}, {{10, 5, 10, 5}}},
        {"neighbours on a row", {{10, 5, 10, 5}, {11, 5, 11, 5}}, {{10, 5, 11, 5}}},
        {"neighbours in a column", {{10, 5, 10, 5}, {10, 6, 10, 6}}, {{10, 5, 10, 6}}},
        {"a row run grows both ways", {{20, 1, 20, 1}, {21, 1, 21, 1}, {19, 1, 19, 1}}, {{19, 1, 21, 1}}},
        {"inside a queued rectangle", {{0, 0, 99, 99}, {5, 5, 8, 8}}, {{0, 0, 99, 99}}},
        {"a queued rectangle inside the new one", {{5, 5, 8, 8}, {0, 0, 99, 99}}, {{0, 0, 99, 99}}},
        {"a gap of one pixel stays apart", {{10, 5, 10, 5}, {12, 5, 12, 5}}, {{10, 5, 10, 5}, {12, 5, 12, 5}}},
        {"diagonal neighbours stay apart", {{10, 5, 10, 5}, {11, 6, 11, 6}}, {{10, 5, 10, 5}, {11, 6, 11, 6}}},
    };
    for (const MergeCase& c : cases) {
        UploadList list{};
        for (const UpRect& r : c.writes)
            glr::up_merge(list, r);
        ASSERT_EQ(list.count, int(c.queued.size())) << c.name;
        for (int i = 0; i < list.count; ++i)
            EXPECT_TRUE(same(list.rects[i], c.queued[i])) << c.name << " rectangle " << i;
    }
}

TEST(GlUploadList, SeventeenthDisjointWriteFindsTheListFull)
{
    UploadList list{};
    for (int i = 0; i < glr::kUploadRects; ++i)
        EXPECT_EQ(glr::up_merge(list, UpRect{i * 4, 0, i * 4, 0}), UpMerge::Appended);
    const UpRect last{200, 300, 200, 300};
    EXPECT_EQ(glr::up_merge(list, last), UpMerge::Full);
    EXPECT_EQ(list.count, glr::kUploadRects);
    // Without a GPU to upload to, the list collapses into one bounding rectangle.
    glr::up_collapse(list, last);
    ASSERT_EQ(list.count, 1);
    EXPECT_TRUE(same(list.rects[0], UpRect{0, 0, 200, 300}));
}

TEST(GlUploadList, TransfersSplitWhereTheyWrap)
{
    struct Case {
        int x, y, w, h;
        std::vector<UpRect> parts;
    };
    const Case cases[] = {
        {1000, 10, 100, 4, {{1000, 10, 1023, 13}, {0, 10, 75, 13}}},
        {8, 500, 16, 20, {{8, 500, 23, 511}, {8, 0, 23, 7}}},
        {1020, 510, 8, 4, {{1020, 510, 1023, 511}, {0, 510, 3, 511}, {1020, 0, 1023, 1}, {0, 0, 3, 1}}},
        {2048 + 3, 512 + 2, 2, 2, {{3, 2, 4, 3}}},
        {0, 0, 4096, 4096, {{0, 0, 1023, 511}}},
        {5, 5, 0, 3, {}},
    };
    for (const Case& c : cases) {
        UpRect out[4];
        const int n = glr::up_split_transfer(c.x, c.y, c.w, c.h, out);
        ASSERT_EQ(n, int(c.parts.size())) << c.x << "," << c.y;
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(same(out[i], c.parts[i])) << c.x << "," << c.y << " part " << i;
    }
}

TEST(GlLetterbox, FitsThePictureToTheAspect)
{
    struct Case {
        int W, H, num, den, force;
        GlLetterbox want;
    };
    const Case cases[] = {
        {1920, 1080, 4, 3, 0, {240, 0, 1440, 1080, true}},
        {1920, 1080, 16, 9, 0, {0, 0, 1920, 1080, false}},
        {1920, 1080, 16, 9, 1, {240, 0, 1440, 1080, true}},
        {1280, 1024, 4, 3, 0, {0, 32, 1280, 960, true}},
        {640, 480, 0, 0, 0, {0, 0, 640, 480, false}},
    };
    for (const Case& c : cases) {
        const GlLetterbox lb = gl_letterbox(c.W, c.H, c.num, c.den, c.force);
        EXPECT_EQ(lb.x, c.want.x) << c.W << "x" << c.H;
        EXPECT_EQ(lb.y, c.want.y) << c.W << "x" << c.H;
        EXPECT_EQ(lb.w, c.want.w) << c.W << "x" << c.H;
        EXPECT_EQ(lb.h, c.want.h) << c.W << "x" << c.H;
        EXPECT_EQ(lb.bars, c.want.bars) << c.W << "x" << c.H;
    }
}

TEST(GlLetterbox, OsdScaleFollowsTheWindowHeight)
{
    const int heights[][3] = {{479, 1, 8}, {480, 1, 8}, {960, 2, 16}, {1080, 2, 16}, {4319, 8, 64}, {4320, 8, 64}};
    for (const auto& h : heights) {
        const GlOsdScale s = gl_osd_scale(h[0]);
        EXPECT_EQ(s.scale, h[1]) << h[0];
        EXPECT_EQ(s.margin, h[2]) << h[0];
    }
}

TEST(GlInterpolation, RequestsDecideTheTargetRate)
{
    struct Case {
        int enable;
        double host, target, rate;
    };
    const Case cases[] = {
        {1, 60, 0, 60}, {1, 144, 30, 144}, {1, 144, 120, 120}, {1, 48, 30, 0},
        {1, 60, -1, -1}, {0, 144, 120, 0}, {1, -1, 20, -1}, {1, 48, 75, 75},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_interp_target_rate(c.enable, c.host, c.target), c.rate)
            << c.enable << " " << c.host << " " << c.target;
}

TEST(GlInterpolation, FrameDurationIsClampedBetweenOneTwoFortiethAndOneTenthOfASecond)
{
    const uint64_t f = 1000000;
    EXPECT_EQ(gl_interp_duration(0, 1000, f), f / 240);        // 1 ms apart
    EXPECT_EQ(gl_interp_duration(0, 1000000, f), f / 10);      // 1 s apart
    EXPECT_EQ(gl_interp_duration(500, 500 + 16683, f), 16683u);  // a 59.94 Hz frame
}

}  // namespace
