// Triangles of the software rasteriser: flat, gouraud-shaded, textured and shaded textured, each
// drawn on the 1x pass, the hi-res pass and the native-wide pass from its own mapped vertices.
#include <cstdint>

#include "runtime/gpu/sw_edge_walker.h"
#include "runtime/gpu/sw_internal.h"
#include "runtime/gpu/sw_renderer.h"
#include "runtime/gpu/sw_sampling.h"

namespace {

// Below this interpolated perspective weight a pixel falls back to its affine coordinates.
constexpr float PERSPECTIVE_MIN_Q = 1e-12f;
// Red sits in the lowest byte, then green, then blue. Each shift is the byte's position plus 3,
// which leaves its top five bits: a byte of 0xFF becomes 31, and 0x07 becomes 0.
constexpr int COLOUR24_R_SHIFT = 3;
constexpr int COLOUR24_G_SHIFT = 11;
constexpr int COLOUR24_B_SHIFT = 19;

// Keeps an interpolated channel within five bits before it is packed or used as a modulation
// factor.
int clamp_channel(int c) { return c < 0 ? 0 : (c > SW_CHANNEL_MAX ? SW_CHANNEL_MAX : c); }

// Screen-linear float attribute along an edge from vertex a to b.
inline float lerp_edge(const float* a, int from, int to, float t) { return a[from] + (a[to] - a[from]) * t; }

// Fills each row with one colour, pixel by pixel, through sw_put.
struct FlatSpan {
    const RasterTarget& t;
    PixelPipe pp;
    uint16_t colour;

    void operator()(const TriangleRow& r) const
    {
        uint16_t* row = t.pixels + r.y * t.width;
        bool wrote = false;
        // Both ends are inclusive. |= keeps calling sw_put after the first write, which || would
        // not.
        for (int x = r.x_first; x <= r.x_last; ++x)
            wrote |= sw_put(pp, row + x, colour, pp.semi);
        // One mark per row is enough, and a row where no pixel was written stays unmarked.
        if (wrote)
            sw_mark_row(t, r.y);
    }
};

// Interpolates in two steps: along the two edges to whole channel values, then across the row
// between them. The first truncation is part of the result, so merging the steps would change
// pixels.
struct GouraudSpan {
    const RasterTarget& t;
    PixelPipe pp;
    int c[3][3];  // [channel][vertex]

    // The offset is truncated towards zero before it is added: 10 to 5 at ratio 0.5 gives 10 +
    // int(-2.5) = 8, not 7.
    int edge(int ch, int from, int to, float ratio) const
    {
        return c[ch][from] + int(float(c[ch][to] - c[ch][from]) * ratio);
    }

    void operator()(const TriangleRow& r) const
    {
        int cl[3], cr[3];
        for (int ch = 0; ch < 3; ++ch) {
            const int on_long = edge(ch, r.long_from, r.long_to, r.t_long);
            const int on_short = edge(ch, r.short_from, r.short_to, r.t_short);
            // Swaps long and short into left and right, so that cl belongs to r.left whichever
            // side the long edge is on.
            cl[ch] = r.long_is_left ? on_long : on_short;
            cr[ch] = r.long_is_left ? on_short : on_long;
        }
        const float width = float(r.right - r.left);
        uint16_t* row = t.pixels + r.y * t.width;
        bool wrote = false;
        for (int x = r.x_first; x <= r.x_last; ++x) {
            // Counted from the edge, not from x_first, so the colour of a pixel does not depend on
            // where the drawn part of the row begins.
            const float dx = float(x - r.left);
            int ch_out[3];
            // With cl = 31, cr = 0 and width 4, the second pixel has 31 + int(-7.75) = 24.
            for (int ch = 0; ch < 3; ++ch)
                ch_out[ch] = clamp_channel(cl[ch] + int(float(cr[ch] - cl[ch]) * dx / width));
            wrote |= sw_put(pp, row + x, sw_rgb(ch_out[0], ch_out[1], ch_out[2]), pp.semi);
        }
        if (wrote)
            sw_mark_row(t, r.y);
    }
};

// Textured span, plain (modulated by the constant modulation or raw) or gouraud-shaded (modulated by
// the screen-linear vertex colours).
template <bool Shaded>
struct TexturedSpan {
    // A reference, so the target must live as long as the span; draw_passes declares it just
    // before the span in the same block.
    const RasterTarget& t;
    PixelPipe pp;
    TextureSource ts;
    bool raw;
    bool filter;
    bool perspective;
    // Added to both coordinates on the bilinear path only; it depends on the scale of the target.
    float beta;
    float u[3], v[3];
    // The perspective weight and the coordinates multiplied by it. These products are linear on
    // screen where u and v are not, so they are what gets interpolated; dividing by the weight
    // then restores u and v.
    float q[3], uq[3], vq[3];
    float c[3][3];  // Shaded: [channel][vertex], 5-bit channels

    void operator()(const TriangleRow& r) const
    {
        const bool ll = r.long_is_left;
        // Interpolates one attribute along both edges and returns it by screen side; each
        // attribute goes through here so that all agree on left and right.
        const auto side = [&](const float* a, float& left, float& right) {
            const float on_long = lerp_edge(a, r.long_from, r.long_to, r.t_long);
            const float on_short = lerp_edge(a, r.short_from, r.short_to, r.t_short);
            left = ll ? on_long : on_short;
            right = ll ? on_short : on_long;
        };
        float ul, ur, vl, vr;
        side(u, ul, ur);
        side(v, vl, vr);
        float ql = 0, qr = 0, uql = 0, uqr = 0, vql = 0, vqr = 0;
        if (perspective) {
            side(q, ql, qr);
            side(uq, uql, uqr);
            side(vq, vql, vqr);
        }
        float cl[3] = {0, 0, 0}, cr[3] = {0, 0, 0};
        if constexpr (Shaded)
            for (int ch = 0; ch < 3; ++ch)
                side(c[ch], cl[ch], cr[ch]);
        const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;

        const float width = float(r.right - r.left);
        uint16_t* row = t.pixels + r.y * t.width;
        bool wrote = false;
        for (int x = r.x_first; x <= r.x_last; ++x) {
            // Position across the row, 0 at the left edge. All attributes share it, so
            // coordinates, weight and colours stay in step.
            const float f = float(x - r.left) / width;
            float pu = ul + (ur - ul) * f;
            float pv = vl + (vr - vl) * f;
            if (perspective) {
                // For u from 0 to 100 and weights 1 and 0.5, halfway gives 25 / 0.75 = 33.3 where
                // the affine value is 50. The affine pu and pv computed above stay in place when
                // the weight is too small to divide by.
                const float pq = ql + (qr - ql) * f;
                if (pq > PERSPECTIVE_MIN_Q) {
                    pu = (uql + (uqr - uql) * f) / pq;
                    pv = (vql + (vqr - vql) * f) / pq;
                }
            }
            // The nearest look-up truncates and masks here; the bilinear one gets the fractional
            // coordinates because it needs them for blending.
            const uint16_t texel = filter ? sw_texel_fetch_bilinear(ts, pu + beta, pv + beta)
                                          : sw_texel_fetch(ts, int(pu) & SW_UV_MASK, int(pv) & SW_UV_MASK);
            // A texel of 0x0000 is transparent. The test comes before modulation, so a texel that
            // modulation darkens to black is still drawn.
            if (texel == 0)
                continue;
            uint16_t colour;
            if constexpr (Shaded) {
                if (raw) {
                    colour = uint16_t(texel & SW_COLOUR_BITS);
                } else {
                    // The sum is truncated here, unlike in GouraudSpan, where only the offset is:
                    // 20 to 11 halfway gives int(15.5) = 15, not 16.
                    const int sr = clamp_channel(int(cl[0] + (cr[0] - cl[0]) * f));
                    const int sg = clamp_channel(int(cl[1] + (cr[1] - cl[1]) * f));
                    const int sb = clamp_channel(int(cl[2] + (cr[2] - cl[2]) * f));
                    colour = sw_modulate(texel, sr, sg, sb);
                }
            } else {
                colour = sw_texel_colour(texel, raw, mr, mg, mb);
            }
            // Blending is decided per texel by its mask bit. It is read from texel, because colour
            // has already lost that bit in the shaded raw case.
            wrote |= sw_put(pp, row + x, colour, pp.semi && (texel & SW_MASK_BIT));
        }
        if (wrote)
            sw_mark_row(t, r.y);
    }
};

// The vertices of one pass.
struct PassVertices {
    int x[3], y[3];
};

// Draws the triangle on every pass. make_span(target) builds the span loop for one target.
template <class MakeSpan>
void draw_passes(const int x[3], const int y[3], MakeSpan make_span)
{
    {
        // Target and span live only for this pass. The pass always runs, with the integer
        // vertices.
        const RasterTarget t = sw_target_1x();
        auto span = make_span(t);
        sw_walk_triangle(t, x, y, span);
    }
    const int s = g_scale;
    if (g_hr) {
        PassVertices p;
        for (int i = 0; i < 3; ++i) {
            // Without precise vertices the integer ones are scaled up, so x = 7 at scale 2 becomes
            // 14 and edges keep their 1x positions.
            p.x[i] = g_precise_valid ? sw_round_precise(s, g_precise_x16[i]) : s * x[i];
            p.y[i] = g_precise_valid ? sw_round_precise(s, g_precise_y16[i]) : s * y[i];
        }
        const RasterTarget t = sw_target_hires();
        auto span = make_span(t);
        sw_walk_triangle(t, p.x, p.y, span);
    }
    if (g_wide_cur) {
        // Already in target pixels, for the precise branch, which adds it after rounding.
        const int shift = s * sw_wide_shift();
        const bool stretch = !g_precise_valid && sw_backdrop_stretch_applies();
        PassVertices p;
        for (int i = 0; i < 3; ++i) {
            if (g_precise_valid) {
                p.x[i] = sw_round_precise(s, g_precise_x16[i]) + shift;
                p.y[i] = sw_round_precise(s, g_precise_y16[i]);
            } else {
                // The stretch is applied before the shift, then both are scaled. With no stretch,
                // x = 20, shift 5 and scale 3 give 75, the same as 60 plus a scaled shift of 15.
                p.x[i] = s * ((stretch ? sw_backdrop_stretch_x(x[i]) : x[i]) + sw_wide_shift());
                p.y[i] = s * y[i];
            }
        }
        const RasterTarget t = sw_target_wide();
        auto span = make_span(t);
        sw_walk_triangle(t, p.x, p.y, span);
    }
}

// Must follow the last pass, since draw_passes and textured_span read these flags; without it they
// would carry over to the next triangle.
void end_triangle()
{
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

// True when the cross product of two sides is zero, which includes repeated vertices. The 64-bit
// operands keep large coordinates from overflowing.
bool collinear(const int x[3], const int y[3])
{
    return (int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[0]) == (int64_t(x[2]) - x[0]) * (int64_t(y[1]) - y[0]);
}

template <bool Shaded>
TexturedSpan<Shaded> textured_span(const RasterTarget& t, const int u[3], const int v[3],
                                   const TextureSource& ts, bool raw)
{
    // Aggregate initialisation: the values must follow the member order of TexturedSpan. The
    // colour array starts at zero and is filled by the shaded caller.
    TexturedSpan<Shaded> span{t, sw_pixel_pipe(), ts, raw, g_texture_filter != 0, g_perspective_valid != 0,
                              sw_bilinear_offset(t.scale), {}, {}, {}, {}, {}, {}};
    for (int i = 0; i < 3; ++i) {
        span.u[i] = float(u[i]);
        span.v[i] = float(v[i]);
        // Copied whether or not perspective is valid; the span loop uses the weights only when its
        // perspective flag is set.
        span.q[i] = g_perspective_q[i];
        span.uq[i] = span.u[i] * span.q[i];
        span.vq[i] = span.v[i] * span.q[i];
    }
    return span;
}

}  // namespace

void sw_draw_flat_triangle(int xA, int yA, int xB, int yB, int xC, int yC, uint16_t colour)
{
    const int x[3] = {xA, xB, xC}, y[3] = {yA, yB, yC};
    // Called once per active pass, so every target gets its own span.
    draw_passes(x, y, [&](const RasterTarget& t) { return FlatSpan{t, sw_pixel_pipe(), colour}; });
    end_triangle();
}

void sw_draw_gouraud_triangle(int xA, int yA, uint16_t cA, int xB, int yB, uint16_t cB, int xC, int yC,
                              uint16_t cC)
{
    const int x[3] = {xA, xB, xC}, y[3] = {yA, yB, yC};
    const uint16_t c[3] = {cA, cB, cC};
    draw_passes(x, y, [&](const RasterTarget& t) {
        GouraudSpan span{t, sw_pixel_pipe(), {}};
        for (int i = 0; i < 3; ++i) {
            span.c[0][i] = sw_r(c[i]);
            span.c[1][i] = sw_g(c[i]);
            span.c[2][i] = sw_b(c[i]);
        }
        return span;
    });
    end_triangle();
}

void sw_draw_textured_triangle(int xA, int yA, int uA, int vA, int xB, int yB, int uB, int vB, int xC,
                               int yC, int uC, int vC, uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    const int x[3] = {xA, xB, xC}, y[3] = {yA, yB, yC};
    const int u[3] = {uA, uB, uC}, v[3] = {vA, vB, vC};
    // Skips the texture set-up as well as the drawing; the flat and gouraud triangles make no such
    // test.
    if (!collinear(x, y)) {
        // Set before any pass draws, from the 1x vertices, and only needed by filtered look-ups.
        if (g_texture_filter)
            sw_uv_limits_triangle(x, y, u, v);
        const TextureSource ts = sw_texture_source(texpage, clut_x, clut_y);
        const bool raw = g_raw_texture != 0;
        draw_passes(x, y, [&](const RasterTarget& t) { return textured_span<false>(t, u, v, ts, raw); });
    }
    end_triangle();
}

void sw_draw_shaded_textured_triangle(int xA, int yA, int uA, int vA, uint32_t cA, int xB, int yB,
                                      int uB, int vB, uint32_t cB, int xC, int yC, int uC, int vC,
                                      uint32_t cC, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                                      int raw)
{
    const int x[3] = {xA, xB, xC}, y[3] = {yA, yB, yC};
    const int u[3] = {uA, uB, uC}, v[3] = {vA, vB, vC};
    const uint32_t c[3] = {cA, cB, cC};
    if (!collinear(x, y)) {
        if (g_texture_filter)
            sw_uv_limits_triangle(x, y, u, v);
        const TextureSource ts = sw_texture_source(texpage, clut_x, clut_y);
        draw_passes(x, y, [&](const RasterTarget& t) {
            // The common part is built first, then the vertex colours, reduced to 5 bits, are
            // added as floats for the edge interpolation.
            TexturedSpan<true> span = textured_span<true>(t, u, v, ts, raw != 0);
            for (int i = 0; i < 3; ++i) {
                span.c[0][i] = float((c[i] >> COLOUR24_R_SHIFT) & SW_CHANNEL_MAX);
                span.c[1][i] = float((c[i] >> COLOUR24_G_SHIFT) & SW_CHANNEL_MAX);
                span.c[2][i] = float((c[i] >> COLOUR24_B_SHIFT) & SW_CHANNEL_MAX);
            }
            return span;
        });
    }
    // Runs for collinear triangles too, so their flags do not reach the next call.
    end_triangle();
}
