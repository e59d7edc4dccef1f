// The triangle edge walker shared by the four triangle span loops: edges stepped in 32.32 fixed
// point, the left edge included and the right edge excluded, the bottom row not drawn.
#pragma once

#include <cstdint>

#include "runtime/gpu/software/sw_internal.h"

// Where a row lies on the triangle's edges, for interpolating attributes along them.
struct TriangleRow {
    int y;
    int left, right;  // the two edge x values, left <= right
    int x_first, x_last;  // the pixels to draw, inclusive, already clipped
    bool long_is_left;    // the long edge (top to bottom) supplies the left side
    int long_from, long_to;    // vertex indices of the long edge: top and bottom
    int short_from, short_to;  // vertex indices of the short edge in use
    float t_long;   // (y - top y) / (bottom y - top y)
    float t_short;  // the same ratio along the short edge in use
};

// Sorted vertex indices: top, middle, bottom.
struct TriangleOrder {
    int top, mid, bot;
};

inline TriangleOrder sw_sort_vertices(const int y[3])
{
    int a = 0, b = 1, c = 2, t;
    if (y[b] < y[a]) { t = a; a = b; b = t; }
    if (y[c] < y[b]) { t = b; b = c; c = t; }
    if (y[b] < y[a]) { t = a; a = b; b = t; }
    return TriangleOrder{a, b, c};
}

namespace sw_edge {

// 2^32 - 2^11: an edge less than 2^-21 right of a column counts as on it.
inline constexpr int64_t ROUNDING = 0xFFFFF800LL;
inline constexpr int FRACTION_BITS = 32;

struct Edge {
    int64_t base;
    int64_t step;
    int ys;
};

inline Edge make(int xs, int ys, int xe, int ye)
{
    const int64_t dy = ye - ys;
    int64_t step = 0;
    if (dy > 0) {
        const int64_t bias = xe > xs ? dy - 1 : (xe < xs ? -(dy - 1) : 0);
        step = ((int64_t(xe) - xs) * (int64_t(1) << FRACTION_BITS) + bias) / dy;
    }
    return Edge{int64_t(xs) * (int64_t(1) << FRACTION_BITS) + ROUNDING, step, ys};
}

}  // namespace sw_edge

// Walks the triangle (x[i], y[i]) over the target and calls span(row) for each row that has pixels.
// A span with begin_half(long from, long to, short from, short to) learns the vertex indices of the
// two edges before the rows of each half.
template <class Span>
void sw_walk_triangle(const RasterTarget& t, const int x[3], const int y[3], Span& span)
{
    const TriangleOrder o = sw_sort_vertices(y);
    const int ytop = y[o.top], ymid = y[o.mid], ybot = y[o.bot];
    if (ytop == ybot)
        return;
    const sw_edge::Edge long_edge = sw_edge::make(x[o.top], ytop, x[o.bot], ybot);
    const sw_edge::Edge upper = sw_edge::make(x[o.top], ytop, x[o.mid], ymid);
    const sw_edge::Edge lower = sw_edge::make(x[o.mid], ymid, x[o.bot], ybot);

    int y_first = ytop;
    if (y_first < t.clip_y1)
        y_first = t.clip_y1;
    if (y_first < 0)
        y_first = 0;
    int y_last = ybot - 1;
    if (y_last > t.clip_y2)
        y_last = t.clip_y2;
    if (y_last > t.height - 1)
        y_last = t.height - 1;

    int x_min = t.clip_x1 > 0 ? t.clip_x1 : 0;
    int x_end = t.clip_x2 + 1 < t.width ? t.clip_x2 + 1 : t.width;

    // The rows above the middle vertex pair the long edge with the upper edge, the rest with the
    // lower edge. Edge x values advance by their step per row: the same integers as
    // base + step * (y - ys).
    const float long_height = float(ybot - ytop);
    int64_t long_x = long_edge.base + long_edge.step * int64_t(y_first - ytop);
    const auto walk_half = [&](int from_y, int to_y, const sw_edge::Edge& short_edge, int short_from,
                               int short_to) __attribute__((always_inline)) {
        if constexpr (requires { span.begin_half(0, 0, 0, 0); })
            span.begin_half(o.top, o.bot, short_from, short_to);
        const float short_height = float(y[short_to] - y[short_from]);
        const int short_top = y[short_from];
        int64_t short_x = short_edge.base + short_edge.step * int64_t(from_y - short_edge.ys);
        for (int row_y = from_y; row_y <= to_y;
             ++row_y, long_x += long_edge.step, short_x += short_edge.step) {
            const int xl = int32_t(long_x >> sw_edge::FRACTION_BITS);
            const int xs = int32_t(short_x >> sw_edge::FRACTION_BITS);
            TriangleRow r;
            r.y = row_y;
            r.long_is_left = xl < xs;
            r.left = r.long_is_left ? xl : xs;
            r.right = r.long_is_left ? xs : xl;
            r.x_first = r.left > x_min ? r.left : x_min;
            r.x_last = (r.right < x_end ? r.right : x_end) - 1;
            if (r.x_first > r.x_last)
                continue;
            r.long_from = o.top;
            r.long_to = o.bot;
            r.short_from = short_from;
            r.short_to = short_to;
            r.t_long = float(row_y - ytop) / long_height;
            r.t_short = float(row_y - short_top) / short_height;
            span(r);
        }
    };
    walk_half(y_first, y_last < ymid - 1 ? y_last : ymid - 1, upper, o.top, o.mid);
    walk_half(y_first > ymid ? y_first : ymid, y_last, lower, o.mid, o.bot);
}
