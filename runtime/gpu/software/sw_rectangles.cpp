// Rectangles of the software rasteriser: the VRAM fill, flat rectangles, textured rectangles and
// textured rectangles stretched to another size, on the 1x, hi-res and native-wide passes.
#include <algorithm>
#include <cstdint>

#include "runtime/gpu/software/sw_internal.h"
#include "runtime/gpu/software/sw_rectangles.h"
#include "runtime/gpu/software/sw_sampling.h"

namespace {

// The columns and rows of a box (x, y, w, h) that lie inside a target's bounds and clip rectangle.
struct Box {
    int x0, y0, x1, y1;  // inclusive; empty when x0 > x1 or y0 > y1
};

Box clip_box(const RasterTarget& t, int x, int y, int w, int h)
{
    const int cx1 = t.clip_x1 > 0 ? t.clip_x1 : 0;
    const int cy1 = t.clip_y1 > 0 ? t.clip_y1 : 0;
    const int cx2 = t.clip_x2 < t.width - 1 ? t.clip_x2 : t.width - 1;
    const int cy2 = t.clip_y2 < t.height - 1 ? t.clip_y2 : t.height - 1;
    const int64_t xe = int64_t(x) + w - 1, ye = int64_t(y) + h - 1;
    return Box{x > cx1 ? x : cx1, y > cy1 ? y : cy1, int(xe < cx2 ? xe : cx2), int(ye < cy2 ? ye : cy2)};
}

void flat_box(const RasterTarget& t, int x, int y, int w, int h, uint16_t colour)
{
    const Box b = clip_box(t, x, y, w, h);
    if (b.x0 > b.x1)
        return;
    const PixelPipe pp = sw_pixel_pipe();
    for (int py = b.y0; py <= b.y1; ++py)
        if (sw_put_run(pp, t.pixels + py * t.width + b.x0, b.x1 - b.x0 + 1, colour))
            sw_mark_row(t, py);
}

// The pixel write of textured rectangles: transparent texels skipped, modulated unless raw,
// blended when the texel asks for it.
struct TexelWriter {
    PixelPipe pp;
    bool raw;
    int mr, mg, mb;

    bool operator()(uint16_t* dst, uint16_t texel) const
    {
        if (texel == 0)
            return false;
        return sw_put(pp, dst, sw_texel_colour(texel, raw, mr, mg, mb), pp.semi && (texel & SW_MASK_BIT));
    }
};

TexelWriter texel_writer()
{
    return TexelWriter{sw_pixel_pipe(), g_raw_texture != 0, g_mod_r, g_mod_g, g_mod_b};
}

// A textured rectangle at scale s: the box (ox, oy, w * s, h * s) shows texel (u + m / s, v + j / s)
// at column m and row j, each texel as an s x s block.
void textured_box(const RasterTarget& t, int ox, int oy, int w, int h, int s, int u, int v,
                  const TextureSource& ts)
{
    const Box b = clip_box(t, ox, oy, w * s, h * s);
    if (b.x0 > b.x1)
        return;
    const TexelWriter put = texel_writer();
    const bool filter = g_texture_filter != 0;
    const float beta = sw_bilinear_offset(s);
    for (int py = b.y0; py <= b.y1; ++py) {
        const int j = py - oy;
        uint16_t* row = t.pixels + py * t.width;
        bool wrote = false;
        for (int px = b.x0; px <= b.x1; ++px) {
            const int m = px - ox;
            uint16_t texel;
            if (filter)
                texel = sw_texel_fetch_bilinear(ts, float(u) + float(m) / float(s) + beta,
                                                float(v) + float(j) / float(s) + beta);
            else
                texel = sw_texel_fetch(ts, (u + m / s) & SW_UV_MASK, (v + j / s) & SW_UV_MASK);
            wrote |= put(row + px, texel);
        }
        if (wrote)
            sw_mark_row(t, py);
    }
}

// raster_textured_rect_scaled: the texture span us..ue, vs..ve (ends excluded) onto (x, y, w, h).
void raster_textured_rect_scaled(const RasterTarget& t, int x, int y, int w, int h, int us, int vs, int ue,
                                 int ve, const TextureSource& ts)
{
    const Box b = clip_box(t, x, y, w, h);
    if (b.x0 > b.x1)
        return;
    const TexelWriter put = texel_writer();
    const bool filter = g_texture_filter != 0;
    const float beta = sw_bilinear_offset(t.scale);
    for (int py = b.y0; py <= b.y1; ++py) {
        const int i = py - y;
        const int vr = int((vs + (int64_t(i) * (ve - vs)) / h) & SW_UV_MASK);
        const float vf = float(vs) + float(ve - vs) * float(i) / float(h) + beta;
        uint16_t* row = t.pixels + py * t.width;
        bool wrote = false;
        for (int px = b.x0; px <= b.x1; ++px) {
            const int j = px - x;
            uint16_t texel;
            if (filter)
                texel = sw_texel_fetch_bilinear(ts, float(us) + float(ue - us) * float(j) / float(w) + beta, vf);
            else
                texel = sw_texel_fetch(ts, int((us + (int64_t(ue - us) * j) / w) & SW_UV_MASK), vr);
            wrote |= put(row + px, texel);
        }
        if (wrote)
            sw_mark_row(t, py);
    }
}

// Fills n pixels of a row of width row_w from column x < row_w, wrapping at the row's end; the fill
// is the same at every pixel, so the wrapped parts are filled as at most two runs.
void fill_row_wrapped(uint16_t* row, int row_w, int64_t x, int64_t n, uint16_t colour)
{
    if (n >= row_w) {
        std::fill_n(row, row_w, colour);
        return;
    }
    const int64_t first = n < row_w - x ? n : row_w - x;
    std::fill_n(row + x, first, colour);
    std::fill_n(row, n - first, colour);
}

// The stretched left and right edges of a rectangle on the native-wide pass.
struct StretchedSpan {
    int xl, xr;
};

StretchedSpan stretched(int x, int w) { return StretchedSpan{sw_backdrop_stretch_x(x), sw_backdrop_stretch_x(x + w)}; }

}  // namespace

void sw_fill_rect(int x, int y, int w, int h, uint16_t colour)
{
    const int x0 = x & SW_VRAM_X_MASK, y0 = y & SW_VRAM_Y_MASK;
    if (w > 0 && h > 0)
        for (int j = 0; j < h; ++j)
            fill_row_wrapped(g_vram + ((y0 + j) & SW_VRAM_Y_MASK) * SW_VRAM_W, SW_VRAM_W, x0, w, colour);
    gpu_vram_dirty_mark_rect(x0, y0, w, h);
    if (g_hr && w > 0 && h > 0) {
        const int s = g_scale;
        for (int64_t hy = int64_t(y0) * s; hy < (int64_t(y0) + h) * s; ++hy)
            fill_row_wrapped(g_hr + (hy % g_hr_h) * g_hr_w, g_hr_w, int64_t(x0) * s, int64_t(w) * s, colour);
    }
}

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour)
{
    flat_box(sw_target_1x(), x, y, w, h, colour);
    const int s = g_scale;
    if (g_hr)
        flat_box(sw_target_hires(), s * x, s * y, s * w, s * h, colour);
    if (g_wide_cur) {
        const RasterTarget t = sw_target_wide();
        const bool stretch = sw_backdrop_stretch_applies();
        const int fb_w = g_wide_w - 2 * g_wide_off;
        if (x <= g_wide_cur_base && fb_w > 0 && x + w - g_wide_cur_base >= fb_w) {
            flat_box(t, 0, s * y, t.width, s * h, colour);
        } else if (stretch) {
            const StretchedSpan sp = stretched(x, w);
            const int left = s * (sp.xl + sw_wide_shift());
            flat_box(t, left, s * y, s * (sp.xr + sw_wide_shift()) - left, s * h, colour);
        } else {
            flat_box(t, s * (x + sw_wide_shift()), s * y, s * w, s * h, colour);
        }
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage)
{
    if (g_texture_filter)
        sw_uv_limits_rect(u, w, v, h);
    const TextureSource ts = sw_texture_source(texpage, clut_x, clut_y);
    textured_box(sw_target_1x(), x, y, w, h, 1, u, v, ts);
    const int s = g_scale;
    if (g_hr)
        textured_box(sw_target_hires(), s * x, s * y, w, h, s, u, v, ts);
    if (g_wide_cur) {
        const RasterTarget t = sw_target_wide();
        if (sw_backdrop_stretch_applies()) {
            const StretchedSpan sp = stretched(x, w);
            const int a = s * (sp.xr - sp.xl);
            if (a > 0 && s * h > 0)
                raster_textured_rect_scaled(t, s * (sp.xl + sw_wide_shift()), s * y, a, s * h, u, v, u + w,
                                            v + h, ts);
        } else {
            textured_box(t, s * (x + sw_wide_shift()), s * y, w, h, s, u, v, ts);
        }
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int us, int vs, int ue, int ve,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    if (w < 1 || h < 1)
        return;
    if (g_texture_filter)
        sw_uv_limits_rect(us, ue - us, vs, ve - vs);
    const TextureSource ts = sw_texture_source(texpage, clut_x, clut_y);
    raster_textured_rect_scaled(sw_target_1x(), x, y, w, h, us, vs, ue, ve, ts);
    const int s = g_scale;
    if (g_hr)
        raster_textured_rect_scaled(sw_target_hires(), s * x, s * y, s * w, s * h, us, vs, ue, ve, ts);
    if (g_wide_cur) {
        int wx = x, ww = w;
        if (sw_backdrop_stretch_applies()) {
            const StretchedSpan sp = stretched(x, w);
            wx = sp.xl;
            ww = sp.xr - sp.xl;
        }
        if (s * ww >= 1)
            raster_textured_rect_scaled(sw_target_wide(), s * (wx + sw_wide_shift()), s * y, s * ww, s * h, us,
                                        vs, ue, ve, ts);
    }
}
