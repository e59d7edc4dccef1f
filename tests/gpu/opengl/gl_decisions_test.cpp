// The renderer's plain decisions: when its upload list is full, where the picture lands in the window, and the rates and frame
// durations of the interpolation presenter.
#include <gtest/gtest.h>

#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/opengl/gl_upload_list.h"

namespace {

using glr::UploadList;
using glr::UpMerge;
using glr::UpRect;

// Corners are inclusive: a single pixel has x0 equal to x1 and y0 equal to y1.
bool same(const UpRect& a, const UpRect& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

TEST(GlUploadList, SeventeenthDisjointWriteFindsTheListFull)
{
    UploadList list{};
    // One-pixel rectangles four columns apart neither overlap nor touch, so each must take an
    // entry of its own instead of merging.
    for (int i = 0; i < glr::kUploadRects; ++i)
        EXPECT_EQ(glr::up_merge(list, UpRect{i * 4, 0, i * 4, 0}), UpMerge::Appended);
    const UpRect last{200, 300, 200, 300};
    // A full list refuses the rectangle and keeps its count; the caller has to make room and still
    // owns the rejected rectangle.
    EXPECT_EQ(glr::up_merge(list, last), UpMerge::Full);
    EXPECT_EQ(list.count, glr::kUploadRects);
    // Without a GPU to upload to, the list collapses into one bounding rectangle.
    glr::up_collapse(list, last);
    ASSERT_EQ(list.count, 1);
    EXPECT_TRUE(same(list.rects[0], UpRect{0, 0, 200, 300}));
}

TEST(GlLetterbox, FitsThePictureToTheAspect)
{
    struct Case {
        int W, H, num, den, force;
        GlLetterbox want;
    };
    // At 4:3 a height of 1080 gives a width of 1440, leaving (1920 - 1440) / 2 = 240 on each side.
    // The force flag gives the same 4:3 picture despite a 16:9 request, and an aspect of 0:0 fills
    // the window.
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

TEST(GlInterpolation, RequestsDecideTheTargetRate)
{
    struct Case {
        int enable;
        double host, target, rate;
    };
    // A target of 0 takes the host rate, and so does 30 on a 144 Hz host, while 30 on a 48 Hz host
    // gives 0. A rate of -1 is passed through, and disabling gives 0.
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
    // Ticks per second, so one tick is a microsecond and the limits are 4166 and 100000 ticks.
    const uint64_t f = 1000000;
    EXPECT_EQ(gl_interp_duration(0, 1000, f), f / 240);        // 1 ms apart
    EXPECT_EQ(gl_interp_duration(0, 1000000, f), f / 10);      // 1 s apart
    EXPECT_EQ(gl_interp_duration(500, 500 + 16683, f), 16683u);  // a 59.94 Hz frame
}

}  // namespace
