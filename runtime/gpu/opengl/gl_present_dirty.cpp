// The present-dirty bitmap: the 16 x 16-pixel tiles of VRAM written since they were last presented, one
// 64-bit mask of tile columns per tile row. A present of an area with no dirty tile can be skipped.
#include <algorithm>

#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_renderer.h"

namespace glr {

uint64_t s_present_dirty[32] = {};
uint64_t s_probe_dirty_marks = 0;

namespace {

constexpr int kTileShift = 4;
constexpr int kTileRows = kVramH >> kTileShift;

// The tiles a rectangle covers once cut to VRAM: a mask of tile columns and the first and last tile
// row; no columns and no rows when nothing is left.
struct TileSpan {
    uint64_t columns;
    int row0, row1;
};

TileSpan tile_span(int x0, int y0, int x1, int y1)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x0 > x1 || y0 > y1)
        return {0, 0, -1};
    uint64_t columns = 0;
    for (int tx = x0 >> kTileShift; tx <= x1 >> kTileShift; ++tx)
        columns |= uint64_t(1) << tx;
    return {columns, y0 >> kTileShift, y1 >> kTileShift};
}

}  // namespace

void present_dirty_mark(int x0, int y0, int x1, int y1)
{
    const TileSpan t = tile_span(x0, y0, x1, y1);
    if (t.columns == 0)
        return;
    for (int ty = t.row0; ty <= t.row1; ++ty)
        s_present_dirty[ty] |= t.columns;
    ++s_probe_dirty_marks;
}

void present_dirty_clear(int x0, int y0, int x1, int y1)
{
    const TileSpan t = tile_span(x0, y0, x1, y1);
    for (int ty = t.row0; ty <= t.row1; ++ty)
        s_present_dirty[ty] &= ~t.columns;
}

void present_dirty_clear_rows(int y0, int y1)
{
    y0 = std::clamp(y0, 0, kVramH - 1);
    y1 = std::clamp(y1, 0, kVramH - 1);
    for (int ty = y0 >> kTileShift; ty <= y1 >> kTileShift; ++ty)
        s_present_dirty[ty] = 0;
}

bool present_dirty_rows_any(int y0, int y1)
{
    y0 = std::clamp(y0, 0, kVramH - 1);
    y1 = std::clamp(y1, 0, kVramH - 1);
    for (int ty = y0 >> kTileShift; ty <= y1 >> kTileShift; ++ty)
        if (s_present_dirty[ty] != 0)
            return true;
    return false;
}

void present_dirty_set_all()
{
    for (int i = 0; i < kTileRows; ++i)
        s_present_dirty[i] = ~uint64_t(0);
}

}  // namespace glr

using namespace glr;

int gl_renderer_present_rect_dirty(int x, int y, int w, int h)
{
    if (!s_raster_ok || w <= 0 || h <= 0)
        return 0;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w - 1, kVramW - 1), y1 = std::min(y + h - 1, kVramH - 1);
    if (x0 > x1 || y0 > y1)
        return 0;
    uint64_t bits = 0;
    for (int tx = x0 >> kTileShift; tx <= x1 >> kTileShift; ++tx)
        bits |= uint64_t(1) << tx;
    for (int ty = y0 >> kTileShift; ty <= y1 >> kTileShift; ++ty)
        if (s_present_dirty[ty] & bits)
            return 1;
    return 0;
}
