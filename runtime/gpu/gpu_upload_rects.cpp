/*
 * Keeps a caller-owned array of inclusive rectangles and cuts wrapping transfers into pieces that
 * fit it. A transfer goes through split_transfer first, since merge does no wrapping or clamping;
 * when merge answers Full the list is unchanged, and collapse can then fold it and the new
 * rectangle into one. No state is held between calls.
 */
#include "runtime/gpu/gpu_upload_rects.h"

#include <algorithm>

namespace gpu_upload {

namespace {

constexpr int kVramW = 1024;
constexpr int kVramH = 512;

bool inside(const Rect& a, const Rect& b) { return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1; }

// The ranges [a0, a1] and [b0, b1] overlap or touch.
bool joins(int a0, int a1, int b0, int b1) { return a0 <= b1 + 1 && b0 - 1 <= a1; }

}  // namespace

Merge merge(Rect* rects, int& count, int capacity, const Rect& r)
{
    for (int i = 0; i < count; ++i) {
        Rect& e = rects[i];
        if (inside(r, e))
            return Merge::Merged;
        // Only this entry is replaced; later ones are not compared again, so queued rectangles may
        // overlap.
        if (inside(e, r)) {
            e = r;
            return Merge::Merged;
        }
        // Equal rows keep the union exact: columns 0..3 and 4..7 become 0..7, while 0..3 and 5..7
        // stay apart.
        if (r.y0 == e.y0 && r.y1 == e.y1 && joins(r.x0, r.x1, e.x0, e.x1)) {
            e.x0 = std::min(e.x0, r.x0);
            e.x1 = std::max(e.x1, r.x1);
            return Merge::Merged;
        }
        if (r.x0 == e.x0 && r.x1 == e.x1 && joins(r.y0, r.y1, e.y0, e.y1)) {
            e.y0 = std::min(e.y0, r.y0);
            e.y1 = std::max(e.y1, r.y1);
            return Merge::Merged;
        }
    }
    if (count >= capacity)
        return Merge::Full;
    rects[count++] = r;
    return Merge::Appended;
}

void collapse(Rect* rects, int& count, const Rect& r)
{
    Rect b = r;
    for (int i = 0; i < count; ++i) {
        b.x0 = std::min(b.x0, rects[i].x0);
        b.y0 = std::min(b.y0, rects[i].y0);
        b.x1 = std::max(b.x1, rects[i].x1);
        b.y1 = std::max(b.y1, rects[i].y1);
    }
    // Written even when count is 0, so the array needs room for one entry.
    rects[0] = b;
    count = 1;
}

int split_transfer(int x, int y, int w, int h, Rect out[4])
{
    if (w <= 0 || h <= 0)
        return 0;
    x &= kVramW - 1;
    y &= kVramH - 1;
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    // The second pair is meaningful only when the span wraps: x = 1020, w = 8 gives 1020..1023 and
    // 0..3.
    const int cols[2][2] = {{x, std::min(x + w, kVramW) - 1}, {0, x + w - kVramW - 1}};
    const int rows[2][2] = {{y, std::min(y + h, kVramH) - 1}, {0, y + h - kVramH - 1}};
    const int ncols = x + w > kVramW ? 2 : 1;
    const int nrows = y + h > kVramH ? 2 : 1;
    int n = 0;
    for (int r = 0; r < nrows; ++r)
        for (int c = 0; c < ncols; ++c)
            out[n++] = Rect{cols[c][0], rows[r][0], cols[c][1], rows[r][1]};
    return n;
}

}  // namespace gpu_upload
