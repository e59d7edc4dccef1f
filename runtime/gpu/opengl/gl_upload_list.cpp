/*
 * Keeps the CPU-written areas as rectangles with inclusive corners. A transfer is first cut at the
 * VRAM edges by up_split_transfer, and each piece can then go through up_merge. When that reports
 * Full it has stored nothing, so the piece is lost unless it is handed to up_collapse.
 */
#include "runtime/gpu/opengl/gl_upload_list.h"

#include <algorithm>

namespace glr {

namespace {

constexpr int kVramW = 1024;
constexpr int kVramH = 512;

bool inside(const UpRect& a, const UpRect& b)
{
    return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
}

// The ranges [a0, a1] and [b0, b1] overlap or touch.
bool joins(int a0, int a1, int b0, int b1) { return a0 <= b1 + 1 && b0 - 1 <= a1; }

}  // namespace

UpMerge up_merge(UploadList& list, const UpRect& r)
{
    for (int i = 0; i < list.count; ++i) {
        UpRect& e = list.rects[i];
        if (inside(r, e))
            return UpMerge::Merged;
        if (inside(e, r)) {
            e = r;
            return UpMerge::Merged;
        }
        // Equal rows make the union an exact rectangle with no unwritten pixels: columns 0..9 and
        // 10..19 become 0..19. The grown entry is not compared with the others again, so entries
        // may overlap.
        if (r.y0 == e.y0 && r.y1 == e.y1 && joins(r.x0, r.x1, e.x0, e.x1)) {
            e.x0 = std::min(e.x0, r.x0);
            e.x1 = std::max(e.x1, r.x1);
            return UpMerge::Merged;
        }
        if (r.x0 == e.x0 && r.x1 == e.x1 && joins(r.y0, r.y1, e.y0, e.y1)) {
            e.y0 = std::min(e.y0, r.y0);
            e.y1 = std::max(e.y1, r.y1);
            return UpMerge::Merged;
        }
    }
    if (list.count >= kUploadRects)
        return UpMerge::Full;
    list.rects[list.count++] = r;
    return UpMerge::Appended;
}

void up_collapse(UploadList& list, const UpRect& r)
{
    // The bounding box may also cover pixels nobody wrote; an empty list yields r alone.
    UpRect b = r;
    for (int i = 0; i < list.count; ++i) {
        b.x0 = std::min(b.x0, list.rects[i].x0);
        b.y0 = std::min(b.y0, list.rects[i].y0);
        b.x1 = std::max(b.x1, list.rects[i].x1);
        b.y1 = std::max(b.y1, list.rects[i].y1);
    }
    list.rects[0] = b;
    list.count = 1;
}

int up_split_transfer(int x, int y, int w, int h, UpRect out[4])
{
    if (w <= 0 || h <= 0)
        return 0;
    x &= kVramW - 1;
    y &= kVramH - 1;
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    // With x = 1000 and w = 100 the columns are 1000..1023 and 0..75.
    int cols[2][2] = {{x, std::min(x + w, kVramW) - 1}, {0, x + w - kVramW - 1}};
    int rows[2][2] = {{y, std::min(y + h, kVramH) - 1}, {0, y + h - kVramH - 1}};
    const int ncols = x + w > kVramW ? 2 : 1;
    const int nrows = y + h > kVramH ? 2 : 1;
    int n = 0;
    for (int r = 0; r < nrows; ++r)
        for (int c = 0; c < ncols; ++c)
            out[n++] = UpRect{cols[c][0], rows[r][0], cols[c][1], rows[r][1]};
    return n;
}

}  // namespace glr
