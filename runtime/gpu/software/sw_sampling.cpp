/*
 * Decodes a primitive's texture state into a TextureSource, tells whether a drawn area meets the
 * VRAM its look-ups read, and filters texels bilinearly. The filter clamps to the shared g_uv_lim,
 * held as min u, min v, max u, max v, so the limits of a primitive must be set before its first
 * filtered sample unless a texture window is on. Every texel, filtered or not, goes through
 * sw_texel_fetch, which applies the window and the CLUT.
 */
#include "runtime/gpu/software/sw_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int TEXPAGE_X_BITS = 0xF;
constexpr int TEXPAGE_Y_BIT = 4;
constexpr int TEXPAGE_DEPTH_SHIFT = 7;
constexpr int TEXPAGE_DEPTH_BITS = 3;
// Bilinear weights are in 1/256 of a texel; the neighbour is chosen by which half the sample is in.
constexpr int FRAC_ONE = 256;
constexpr int FRAC_HALF = 128;
constexpr float BILINEAR_EDGE = 1.0f / 64.0f;
// A texture page holds 256 x 256 texels; limits fold to one page when lo and hi share it.
constexpr int UV_PAGE_SHIFT = 8;

}  // namespace

TextureSource sw_texture_source(uint16_t texpage, uint16_t clut_x, uint16_t clut_y)
{
    TextureSource ts{};
    ts.vram = g_vram;
    ts.page_x = SW_TEXPAGE_X_UNIT * (texpage & TEXPAGE_X_BITS);
    ts.page_y = SW_TEXPAGE_Y_UNIT * ((texpage >> TEXPAGE_Y_BIT) & 1);
    const int depth = (texpage >> TEXPAGE_DEPTH_SHIFT) & TEXPAGE_DEPTH_BITS;
    // Depth code 3 also reads as 15-bit, which keeps depth a valid index into PAGE_COLUMNS.
    ts.depth = depth >= SW_DEPTH_15BIT ? SW_DEPTH_15BIT : depth;
    ts.clut_y = clut_y & SW_VRAM_Y_MASK;
    ts.clut_row = g_vram + ts.clut_y * SW_VRAM_W;
    ts.clut_x = clut_x;
    ts.window = g_tw_mask_x != 0 || g_tw_mask_y != 0;
    // With both masks 0 this is the identity, as the window rule requires.
    ts.and_u = ~(g_tw_mask_x * SW_TEXTURE_WINDOW_UNIT) & SW_UV_MASK;
    // Offset bits outside the mask are dropped. With mask 1 and offset 1, and_u is 247 and or_u is
    // 8, so u = 3 reads texel 11 and u = 16 reads 24.
    ts.or_u = (g_tw_off_x & g_tw_mask_x) * SW_TEXTURE_WINDOW_UNIT;
    ts.and_v = ~(g_tw_mask_y * SW_TEXTURE_WINDOW_UNIT) & SW_UV_MASK;
    ts.or_v = (g_tw_off_y & g_tw_mask_y) * SW_TEXTURE_WINDOW_UNIT;
    return ts;
}

namespace {

// VRAM columns of a texture page: 256 texels of 4, 8 or 16 bits.
constexpr int PAGE_COLUMNS[3] = {64, 128, 256};
// CLUT entries of 4-bit and 8-bit textures.
constexpr int CLUT_ENTRIES[2] = {16, 256};

// Whether columns start .. start + len - 1 (wrapping at 1024) meet x0..x1.
bool columns_meet(int start, int len, int x0, int x1)
{
    const int end = start + len - 1;
    if (end <= SW_VRAM_X_MASK)
        return start <= x1 && x0 <= end;
    // A wrapped span covers start to the right edge and column 0 to end - 1024: 256 columns from
    // 960 cover 960-1023 and 0-191.
    return start <= x1 || x0 <= end - SW_VRAM_W;
}

}  // namespace

// Tests the whole page and the full CLUT whatever the UVs or window, so true may also concern
// texels the primitive does not sample.
bool sw_texture_reads_overlap(const TextureSource& ts, int x0, int y0, int x1, int y1)
{
    if (x0 > x1 || y0 > y1)
        return false;
    const bool page_rows = ts.page_y <= y1 && y0 <= ts.page_y + SW_TEXPAGE_Y_UNIT - 1;
    if (page_rows && columns_meet(ts.page_x, PAGE_COLUMNS[ts.depth], x0, x1))
        return true;
    // 15-bit texels have no CLUT, and CLUT_ENTRIES has no entry for this depth.
    if (ts.depth == SW_DEPTH_15BIT)
        return false;
    return y0 <= ts.clut_y && ts.clut_y <= y1 && columns_meet(ts.clut_x & SW_VRAM_X_MASK, CLUT_ENTRIES[ts.depth], x0, x1);
}

float sw_bilinear_offset(int scale)
{
    if (scale < 1)
        scale = 1;
    // Scale 1 gives 0.484375. Scale 2 gives 0.234375, so the two columns of a texel sample at
    // about 0.234 and 0.734, one on each side of its centre.
    return 0.5f / float(scale) - BILINEAR_EDGE;
}

uint16_t sw_texel_fetch_bilinear(const TextureSource& ts, float u, float v)
{
    const int iu0 = int(std::floor(u));
    const int iv0 = int(std::floor(v));
    const int fu = int((u - float(iu0)) * float(FRAC_ONE));
    const int fv = int((v - float(iv0)) * float(FRAC_ONE));
    int nu = fu >= FRAC_HALF ? iu0 + 1 : iu0 - 1;
    int nv = fv >= FRAC_HALF ? iv0 + 1 : iv0 - 1;
    // Distance from the texel centre, 0 to 128, is the neighbour's share: a fraction of 124 picks
    // the texel before with a = 4, and a fraction of 0 splits evenly.
    const int a = std::min(std::abs(fu - FRAC_HALF), FRAC_HALF);
    const int b = std::min(std::abs(fv - FRAC_HALF), FRAC_HALF);

    int iu = iu0 & SW_UV_MASK, iv = iv0 & SW_UV_MASK;
    nu &= SW_UV_MASK;
    nv &= SW_UV_MASK;
    // Clamping keeps neighbours from bringing in texels outside the primitive's own range.
    if (!ts.window) {
        iu = sw_clamp_int(iu, g_uv_lim[0], g_uv_lim[2]);
        nu = sw_clamp_int(nu, g_uv_lim[0], g_uv_lim[2]);
        iv = sw_clamp_int(iv, g_uv_lim[1], g_uv_lim[3]);
        nv = sw_clamp_int(nv, g_uv_lim[1], g_uv_lim[3]);
    }

    const uint16_t t = sw_texel_fetch(ts, iu, iv);
    // A transparent base texel stays transparent. Past this point its weight is at least 128 *
    // 128, so n cannot be 0 in the divisions below.
    if (t == 0)
        return 0;
    const uint16_t texel[4] = {t, sw_texel_fetch(ts, nu, iv), sw_texel_fetch(ts, iu, nv),
                               sw_texel_fetch(ts, nu, nv)};
    int weight[4] = {(FRAC_ONE - a) * (FRAC_ONE - b), a * (FRAC_ONE - b), (FRAC_ONE - a) * b, a * b};
    int n = 0, r = 0, g = 0, bl = 0, masked = 0;
    for (int i = 0; i < 4; ++i) {
        // Transparent neighbours leave both the sum and the total n, so they do not darken the
        // edge of a sprite.
        if (texel[i] == 0)
            weight[i] = 0;
        n += weight[i];
        r += weight[i] * sw_r(texel[i]);
        g += weight[i] * sw_g(texel[i]);
        bl += weight[i] * sw_b(texel[i]);
        if (texel[i] & SW_MASK_BIT)
            masked += weight[i];
    }
    uint16_t out = sw_rgb(r / n, g / n, bl / n);
    // The mask bit follows the majority by weight, ties included; textured rectangles blend on
    // this bit.
    if (2 * masked >= n)
        out |= SW_MASK_BIT;
    return out;
}

namespace {

// Limits 256 and 300 share a page and become 0 and 44; 250 and 260 do not, so the full 0-255 is
// allowed.
void store_limit(int lo, int hi, int* out_min, int* out_max)
{
    if ((lo >> UV_PAGE_SHIFT) == (hi >> UV_PAGE_SHIFT)) {
        *out_min = lo & SW_UV_MASK;
        *out_max = hi & SW_UV_MASK;
    } else {
        *out_min = 0;
        *out_max = SW_UV_MASK;
    }
}

// Drops the excluded end: origin 16 with extent 16 gives 16-31, with extent -16 it gives 1-16.
void rect_axis(int origin, int extent, int* out_min, int* out_max)
{
    int lo = std::min(origin, origin + extent);
    int hi = std::max(origin, origin + extent);
    if (lo < hi) {
        if (extent > 0)
            hi -= 1;
        else if (extent < 0)
            lo += 1;
    }
    store_limit(lo, hi, out_min, out_max);
}

int sign_of(int32_t v) { return (v > 0) - (v < 0); }

void triangle_axis(const int x[3], const int y[3], const int t[3], int32_t d, int* out_min, int* out_max)
{
    int lo = std::min({t[0], t[1], t[2]});
    int hi = std::max({t[0], t[1], t[2]});
    // Derivatives of t times D, in 32-bit arithmetic (wrapping like the console's registers).
    const auto mul = [](int a, int b) { return int32_t(uint32_t(a) * uint32_t(b)); };
    const int32_t dx = int32_t(uint32_t(mul(t[0], y[1] - y[2])) + uint32_t(mul(t[1], y[2] - y[0])) +
                               uint32_t(mul(t[2], y[0] - y[1])));
    const int32_t dy = int32_t(uint32_t(mul(t[0], x[2] - x[1])) + uint32_t(mul(t[1], x[0] - x[2])) +
                               uint32_t(mul(t[2], x[1] - x[0])));
    // Only a coordinate that varies along one screen axis has an end to drop. When the derivative
    // and D agree in sign it grows along that axis and hi goes, otherwise lo goes. Corners (0,0),
    // (16,0), (0,16) with u 0, 16, 0 give D = 256, dx = 256, dy = 0, hence 0-15. Reversing the
    // winding flips both signs and changes nothing.
    if (d != 0 && (dx == 0 || dy == 0) && lo < hi) {
        const int32_t deriv = dy == 0 ? dx : dy;
        const int sd = sign_of(deriv), sD = sign_of(d);
        if (sd == sD)
            hi -= 1;
        else if (sd == -sD)
            lo += 1;
    }
    store_limit(lo, hi, out_min, out_max);
}

}  // namespace

void sw_uv_limits_rect(int u, int w, int v, int h)
{
    rect_axis(u, w, &g_uv_lim[0], &g_uv_lim[2]);
    rect_axis(v, h, &g_uv_lim[1], &g_uv_lim[3]);
}

void sw_uv_limits_triangle(const int x[3], const int y[3], const int u[3], const int v[3])
{
    // Twice the signed area, 0 for a degenerate triangle; unsigned products make overflow wrap
    // instead of being undefined.
    const int32_t d = int32_t(uint32_t(x[1] - x[0]) * uint32_t(y[2] - y[0]) -
                              uint32_t(x[2] - x[0]) * uint32_t(y[1] - y[0]));
    triangle_axis(x, y, u, d, &g_uv_lim[0], &g_uv_lim[2]);
    triangle_axis(x, y, v, d, &g_uv_lim[1], &g_uv_lim[3]);
}
