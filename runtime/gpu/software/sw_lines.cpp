// Lines of the software rasteriser: Bresenham over all octants with both end points, flat or
// gouraud-shaded. On the scaled passes every point is an s x s block.
#include <cstdlib>

#include "runtime/gpu/software/sw_internal.h"
#include "runtime/gpu/software/sw_lines.h"

namespace {

// Plots one point on one target as a block of `size` pixels from (px, py).
void plot_block(const RasterTarget& t, const PixelPipe& pp, int px, int py, int size, uint16_t colour)
{
    for (int j = 0; j < size; ++j) {
        const int y = py + j;
        if (y < 0 || y >= t.height || y < t.clip_y1 || y > t.clip_y2)
            continue;
        bool wrote = false;
        for (int i = 0; i < size; ++i) {
            const int x = px + i;
            if (x < 0 || x >= t.width || x < t.clip_x1 || x > t.clip_x2)
                continue;
            wrote |= sw_put(pp, t.pixels + y * t.width + x, colour, pp.semi);
        }
        if (wrote)
            sw_mark_row(t, y);
    }
}

// Walks the line and calls colour_at(k) for the k-th plotted point (k = 0 first).
template <class ColourAt>
void draw_line(int x0, int y0, int x1, int y1, ColourAt colour_at)
{
    const PixelPipe pp = sw_pixel_pipe();
    const RasterTarget t1 = sw_target_1x();
    const bool hires = g_hr != nullptr, wide = g_wide_cur != nullptr;
    const RasterTarget th = hires ? sw_target_hires() : t1;
    const RasterTarget tw = wide ? sw_target_wide() : t1;
    const int s = g_scale;

    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0, y = y0;
    for (int k = 0;; ++k) {
        const uint16_t colour = colour_at(k);
        plot_block(t1, pp, x, y, 1, colour);
        if (hires)
            plot_block(th, pp, s * x, s * y, s, colour);
        if (wide)
            plot_block(tw, pp, s * (x + sw_wide_shift()), s * y, s, colour);
        if (x == x1 && y == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour)
{
    draw_line(x0, y0, x1, y1, [colour](int) { return colour; });
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    int n = std::abs(x1 - x0);
    if (std::abs(y1 - y0) > n)
        n = std::abs(y1 - y0);
    if (n < 1)
        n = 1;
    const int r0 = sw_r(c0), g0 = sw_g(c0), b0 = sw_b(c0);
    const int dr = sw_r(c1) - r0, dg = sw_g(c1) - g0, db = sw_b(c1) - b0;
    draw_line(x0, y0, x1, y1, [=](int k) {
        return sw_rgb(r0 + (k * dr) / n, g0 + (k * dg) / n, b0 + (k * db) / n);
    });
}
