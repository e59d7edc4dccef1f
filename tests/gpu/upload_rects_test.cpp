// The rules the renderers' upload lists share: how CPU writes merge as they are queued and how
// transfers split where they wrap.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/gpu_upload_rects.h"

namespace {

using gpu_upload::Rect;

// Longer than any write list below, which holds three at most, so these cases never reach a full
// queue.
constexpr int kCapacity = 16;

// Corners are inclusive: a write of one pixel has x0 == x1 and y0 == y1.
bool same(const Rect& a, const Rect& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

struct MergeCase {
    const char* name;
    std::vector<Rect> writes;
    // Compared index by index, so the order of the rectangles counts as well as their extents.
    std::vector<Rect> queued;
};

TEST(UploadRects, MergeWritesAsTheyAreQueued)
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
        Rect rects[kCapacity];
        int count = 0;
        // Writes go in one at a time because each result depends on what is already queued: 20 and
        // 21 become 20..21, then 19 extends that to 19..21.
        for (const Rect& r : c.writes)
            gpu_upload::merge(rects, count, kCapacity, r);
        ASSERT_EQ(count, int(c.queued.size())) << c.name;
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(same(rects[i], c.queued[i])) << c.name << " rectangle " << i;
    }
}

TEST(UploadRects, TransfersSplitWhereTheyWrap)
{
    struct Case {
        int x, y, w, h;
        std::vector<Rect> parts;
    };
    // Starts are taken modulo 1024 x 512, so 2051,514 becomes 3,2. From column 1000, 24 of 100
    // columns fit, and the other 76 land on 0..75. A size beyond the whole of VRAM gives one full
    // rectangle, not overlapping parts.
    const Case cases[] = {
        {1000, 10, 100, 4, {{1000, 10, 1023, 13}, {0, 10, 75, 13}}},
        {8, 500, 16, 20, {{8, 500, 23, 511}, {8, 0, 23, 7}}},
        {1020, 510, 8, 4, {{1020, 510, 1023, 511}, {0, 510, 3, 511}, {1020, 0, 1023, 1}, {0, 0, 3, 1}}},
        {2048 + 3, 512 + 2, 2, 2, {{3, 2, 4, 3}}},
        {0, 0, 4096, 4096, {{0, 0, 1023, 511}}},
        {5, 5, 0, 3, {}},
    };
    for (const Case& c : cases) {
        // Four is the most a transfer needs: one cut in x and one in y give two by two parts.
        Rect out[4];
        const int n = gpu_upload::split_transfer(c.x, c.y, c.w, c.h, out);
        ASSERT_EQ(n, int(c.parts.size())) << c.x << "," << c.y;
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(same(out[i], c.parts[i])) << c.x << "," << c.y << " part " << i;
    }
}

}  // namespace
