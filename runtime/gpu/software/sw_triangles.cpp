// Triangles of the software rasteriser: flat, gouraud-shaded, textured and shaded textured, each
// drawn on the 1x pass, the hi-res pass and the native-wide pass from its own mapped vertices.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "runtime/gpu/software/sw_edge_walker.h"
#include "runtime/gpu/software/sw_internal.h"
#include "runtime/gpu/software/sw_lanes.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/software/sw_sampling.h"

namespace {

// Below this interpolated perspective weight a pixel falls back to its affine coordinates.
constexpr float PERSPECTIVE_MIN_Q = 1e-12f;
constexpr int COLOUR24_R_SHIFT = 3;
constexpr int COLOUR24_G_SHIFT = 11;
constexpr int COLOUR24_B_SHIFT = 19;

struct FlatSpan {
    const RasterTarget& t;
    PixelPipe pp;
    uint16_t colour;

    void operator()(const TriangleRow& r) const
    {
        if (sw_put_run(pp, t.pixels + r.y * t.width + r.x_first, r.x_last - r.x_first + 1, colour))
            sw_mark_row(t, r.y);
    }
};

struct GouraudSpan {
    const RasterTarget& t;
    PixelPipe pp;
    int c[3][3];  // [channel][vertex]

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
            cl[ch] = r.long_is_left ? on_long : on_short;
            cr[ch] = r.long_is_left ? on_short : on_long;
        }
        const float width = float(r.right - r.left);
        // The three channels side by side in one vector: each lane is cl + trunc((cr - cl) * dx / width)
        // in single precision, as one channel alone would be.
        const f32x4 diff = {float(cr[0] - cl[0]), float(cr[1] - cl[1]), float(cr[2] - cl[2]), 0.0f};
        const __m128i left = _mm_setr_epi32(cl[0], cl[1], cl[2], 0);
        uint16_t* row = t.pixels + r.y * t.width;
        bool wrote = false;
        for (int x = r.x_first; x <= r.x_last; ++x) {
            const f32x4 step = diff * float(x - r.left) / width;
            const __m128i ch = _mm_add_epi32(left, _mm_cvttps_epi32(__m128(step)));
            const __m128i held = sw_clamp_channel_lanes(ch, ch);
            const uint16_t colour = sw_rgb(_mm_extract_epi16(held, 0), _mm_extract_epi16(held, 1),
                                           _mm_extract_epi16(held, 2));
            wrote |= sw_put(pp, row + x, colour, pp.semi);
        }
        if (wrote)
            sw_mark_row(t, r.y);
    }
};

// Textured span, plain (modulated by the constant modulation or raw) or gouraud-shaded (modulated by
// the screen-linear vertex colours), for one texture colour depth, affine or perspective-correct,
// point-sampled or filtered. The vertex attributes travel packed four to a vector, and eight pixels
// are computed at once.
template <bool Shaded, int Depth, bool Perspective, bool Filtered>
struct TexturedSpan {
    // Attribute lanes: TEX = {u, v, red, green}, EXTRA = {blue, q, u * q, v * q}.
    static constexpr int U = 0, V = 1, R = 2, G = 3;
    static constexpr int B = 0, Q = 1, UQ = 2, VQ = 3;

    const RasterTarget& t;
    PixelPipe pp;
    TextureSource ts;
    TextureLanes lanes;  // ts broadcast to lanes
    bool raw;
    // The span may write pixels that its own texel look-ups read: pixels are then done one by one,
    // each fetch after the writes before it.
    bool feedback;
    float beta;
    f32x4 tex[3];    // per vertex
    f32x4 extra[3];  // per vertex; used when shaded or perspective-correct

    static f32x4 along(const f32x4* a, int from, int to, float ratio) { return a[from] + (a[to] - a[from]) * ratio; }

    void operator()(const TriangleRow& r) const
    {
        constexpr bool need_extra = Shaded || Perspective;
        const f32x4 tex_long = along(tex, r.long_from, r.long_to, r.t_long);
        const f32x4 tex_short = along(tex, r.short_from, r.short_to, r.t_short);
        const f32x4 extra_long = need_extra ? along(extra, r.long_from, r.long_to, r.t_long) : f32x4{};
        const f32x4 extra_short = need_extra ? along(extra, r.short_from, r.short_to, r.t_short) : f32x4{};
        const bool ll = r.long_is_left;
        const Side side{ll ? tex_long : tex_short, ll ? tex_short : tex_long, ll ? extra_long : extra_short,
                        ll ? extra_short : extra_long};
        row_loop(r, side);
    }

private:
    struct Side {
        f32x4 tex_left, tex_right, extra_left, extra_right;
    };

    void row_loop(const TriangleRow& r, const Side& sd) const
    {
        const PixelPipe pipe = pp;
        // Left values and left-to-right differences, each broadcast to all lanes.
        const f32x4 dtex = sd.tex_right - sd.tex_left, dextra = sd.extra_right - sd.extra_left;
        const f32x4 ul = sw_broadcast<U>(sd.tex_left), du = sw_broadcast<U>(dtex);
        const f32x4 vl = sw_broadcast<V>(sd.tex_left), dv = sw_broadcast<V>(dtex);
        const f32x4 rl = sw_broadcast<R>(sd.tex_left), dr = sw_broadcast<R>(dtex);
        const f32x4 gl = sw_broadcast<G>(sd.tex_left), dg = sw_broadcast<G>(dtex);
        const f32x4 bl = sw_broadcast<B>(sd.extra_left), db = sw_broadcast<B>(dextra);
        const f32x4 ql = sw_broadcast<Q>(sd.extra_left), dq = sw_broadcast<Q>(dextra);
        const f32x4 uql = sw_broadcast<UQ>(sd.extra_left), duq = sw_broadcast<UQ>(dextra);
        const f32x4 vql = sw_broadcast<VQ>(sd.extra_left), dvq = sw_broadcast<VQ>(dextra);
        const TextureLanes& tl = lanes;
        const __m128i mr = _mm_set1_epi16(g_mod_r), mg = _mm_set1_epi16(g_mod_g), mb = _mm_set1_epi16(g_mod_b);
        const f32x4 lane_lo = {0.0f, 1.0f, 2.0f, 3.0f}, lane_hi = {4.0f, 5.0f, 6.0f, 7.0f};
        const float width = float(r.right - r.left);
        uint16_t* row = t.pixels + r.y * t.width;
        // Without a mask test or blending, whole groups are written at once.
        const bool opaque = !pipe.check_mask && !pipe.semi;
        bool wrote = false;
        __m128i seen = _mm_setzero_si128();
        const int step = feedback ? 1 : SW_LANES;
        // One group of Lanes (8, or 4 for the last pixels of a span) pixels from x.
        const auto group = [&](auto lanes, int x) {
            constexpr int Lanes = decltype(lanes)::value;
            const float dx = float(x - r.left);
            // A narrow group computes four lanes; its upper half repeats them and is never written.
            const f32x4 f_lo = (dx + lane_lo) / width;
            const F32x8 f{f_lo, Lanes == SW_LANES ? (dx + lane_hi) / width : f_lo};
            F32x8 pu = sw_lerp_lanes(ul, du, f);
            F32x8 pv = sw_lerp_lanes(vl, dv, f);
            if constexpr (Perspective) {
                const F32x8 pq = sw_lerp_lanes(ql, dq, f);
                const F32x8 puq = sw_lerp_lanes(uql, duq, f), pvq = sw_lerp_lanes(vql, dvq, f);
                const auto usable = [](f32x4 q) { return q > PERSPECTIVE_MIN_Q; };
                pu = F32x8{usable(pq.lo) ? puq.lo / pq.lo : pu.lo, usable(pq.hi) ? puq.hi / pq.hi : pu.hi};
                pv = F32x8{usable(pq.lo) ? pvq.lo / pq.lo : pv.lo, usable(pq.hi) ? pvq.hi / pq.hi : pv.hi};
            }
            __m128i texel;
            if constexpr (Filtered) {
                alignas(16) int16_t sampled[SW_LANES] = {};
                for (int k = 0; k < Lanes; ++k) {
                    const f32x4& hu = k < 4 ? pu.lo : pu.hi;
                    const f32x4& hv = k < 4 ? pv.lo : pv.hi;
                    sampled[k] = int16_t(sw_texel_fetch_bilinear(ts, hu[k & 3] + beta, hv[k & 3] + beta));
                }
                texel = _mm_load_si128(reinterpret_cast<const __m128i*>(sampled));
            } else {
                texel = feedback ? sw_texel_fetch_lanes<Depth, Lanes, false>(tl, pu, pv)
                                 : sw_texel_fetch_lanes<Depth, Lanes, true>(tl, pu, pv);
            }
            __m128i colour;
            if (raw) {
                colour = _mm_and_si128(texel, _mm_set1_epi16(SW_COLOUR_BITS));
            } else if constexpr (Shaded) {
                colour = sw_modulate_lanes(texel, sw_channel_lanes(sw_lerp_lanes(rl, dr, f)),
                                           sw_channel_lanes(sw_lerp_lanes(gl, dg, f)),
                                           sw_channel_lanes(sw_lerp_lanes(bl, db, f)));
            } else {
                colour = sw_modulate_lanes(texel, mr, mg, mb);
            }
            const int n = r.x_last - x + 1 < step ? r.x_last - x + 1 : step;
            if (opaque && x + SW_LANES <= t.width) {
                const __m128i use = sw_first_lanes(n);
                sw_put_opaque_lanes(row + x, use, texel, colour, pipe.set_mask);
                seen = _mm_or_si128(seen, _mm_and_si128(use, texel));
                return;
            }
            alignas(16) uint16_t texels[SW_LANES], colours[SW_LANES];
            _mm_store_si128(reinterpret_cast<__m128i*>(texels), texel);
            _mm_store_si128(reinterpret_cast<__m128i*>(colours), colour);
            for (int k = 0; k < n; ++k) {
                if (texels[k] == 0)
                    continue;
                wrote |= sw_put(pipe, row + x + k, colours[k], pipe.semi && (texels[k] & SW_MASK_BIT));
            }
        };
        for (int x = r.x_first; x <= r.x_last; x += step) {
            if (r.x_last - x < SW_HALF_LANES)
                group(std::integral_constant<int, SW_HALF_LANES>{}, x);
            else
                group(std::integral_constant<int, SW_LANES>{}, x);
        }
        if (wrote || sw_any_lane(seen))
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
        const RasterTarget t = sw_target_1x();
        auto span = make_span(t);
        sw_walk_triangle(t, x, y, span);
    }
    const int s = g_scale;
    if (g_hr) {
        PassVertices p;
        for (int i = 0; i < 3; ++i) {
            p.x[i] = g_precise_valid ? sw_round_precise(s, g_precise_x16[i]) : s * x[i];
            p.y[i] = g_precise_valid ? sw_round_precise(s, g_precise_y16[i]) : s * y[i];
        }
        const RasterTarget t = sw_target_hires();
        auto span = make_span(t);
        sw_walk_triangle(t, p.x, p.y, span);
    }
    if (g_wide_cur) {
        const int shift = s * sw_wide_shift();
        const bool stretch = !g_precise_valid && sw_backdrop_stretch_applies();
        PassVertices p;
        for (int i = 0; i < 3; ++i) {
            if (g_precise_valid) {
                p.x[i] = sw_round_precise(s, g_precise_x16[i]) + shift;
                p.y[i] = sw_round_precise(s, g_precise_y16[i]);
            } else {
                p.x[i] = s * ((stretch ? sw_backdrop_stretch_x(x[i]) : x[i]) + sw_wide_shift());
                p.y[i] = s * y[i];
            }
        }
        const RasterTarget t = sw_target_wide();
        auto span = make_span(t);
        sw_walk_triangle(t, p.x, p.y, span);
    }
}

void end_triangle()
{
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

bool collinear(const int x[3], const int y[3])
{
    return (int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[0]) == (int64_t(x[2]) - x[0]) * (int64_t(y[1]) - y[0]);
}

// Whether the 1x pass of the triangle (x, y) can write pixels its texture look-ups read.
bool texture_feedback(const RasterTarget& t, const int x[3], const int y[3], const TextureSource& ts)
{
    if (t.pixels != g_vram)
        return false;
    const auto lo = [](const int* a) { return a[0] < a[1] ? (a[0] < a[2] ? a[0] : a[2]) : (a[1] < a[2] ? a[1] : a[2]); };
    const auto hi = [](const int* a) { return a[0] > a[1] ? (a[0] > a[2] ? a[0] : a[2]) : (a[1] > a[2] ? a[1] : a[2]); };
    // The edge walker never draws the rightmost column or the bottom row of the vertices' box.
    const int x0 = std::max({lo(x), t.clip_x1, 0}), x1 = std::min({hi(x) - 1, t.clip_x2, SW_VRAM_W - 1});
    const int y0 = std::max({lo(y), t.clip_y1, 0}), y1 = std::min({hi(y) - 1, t.clip_y2, SW_VRAM_H - 1});
    return sw_texture_reads_overlap(ts, x0, y0, x1, y1);
}

template <bool Shaded, int Depth, bool Perspective, bool Filtered>
TexturedSpan<Shaded, Depth, Perspective, Filtered> textured_span(const RasterTarget& t, const int x[3], const int y[3], const int u[3],
                                          const int v[3], const float colour[3][3], const TextureSource& ts,
                                          bool raw)
{
    TexturedSpan<Shaded, Depth, Perspective, Filtered> span{t,
                                                            sw_pixel_pipe(),
                                                            ts,
                                                            sw_texture_lanes(ts),
                                                            raw,
                                                            texture_feedback(t, x, y, ts),
                                                            sw_bilinear_offset(t.scale),
                                                            {},
                                                            {}};
    for (int i = 0; i < 3; ++i) {
        const float fu = float(u[i]), fv = float(v[i]), q = g_perspective_q[i];
        span.tex[i] = f32x4{fu, fv, colour[0][i], colour[1][i]};
        span.extra[i] = f32x4{colour[2][i], q, fu * q, fv * q};
    }
    return span;
}

// Draws a textured triangle on every pass with the span loop of its texture's colour depth, its
// perspective flag and the filter setting. colour holds the 5-bit vertex channels [channel][vertex]
// of a shaded triangle.
template <bool Shaded>
void draw_textured(const int x[3], const int y[3], const int u[3], const int v[3], const float colour[3][3],
                   const TextureSource& ts, bool raw)
{
    const auto with_modes = [&](auto depth, auto perspective, auto filtered) {
        draw_passes(x, y, [&](const RasterTarget& t) {
            return textured_span<Shaded, decltype(depth)::value, decltype(perspective)::value,
                                 decltype(filtered)::value>(t, x, y, u, v, colour, ts, raw);
        });
    };
    const auto with_filter = [&](auto depth, auto perspective) {
        if (g_texture_filter)
            with_modes(depth, perspective, std::true_type{});
        else
            with_modes(depth, perspective, std::false_type{});
    };
    const auto with_perspective = [&](auto depth) {
        if (g_perspective_valid)
            with_filter(depth, std::true_type{});
        else
            with_filter(depth, std::false_type{});
    };
    if (ts.depth == SW_DEPTH_4BIT)
        with_perspective(std::integral_constant<int, SW_DEPTH_4BIT>{});
    else if (ts.depth == SW_DEPTH_8BIT)
        with_perspective(std::integral_constant<int, SW_DEPTH_8BIT>{});
    else
        with_perspective(std::integral_constant<int, SW_DEPTH_15BIT>{});
}

}  // namespace

void sw_draw_flat_triangle(int xA, int yA, int xB, int yB, int xC, int yC, uint16_t colour)
{
    const int x[3] = {xA, xB, xC}, y[3] = {yA, yB, yC};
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
    if (!collinear(x, y)) {
        if (g_texture_filter)
            sw_uv_limits_triangle(x, y, u, v);
        const TextureSource ts = sw_texture_source(texpage, clut_x, clut_y);
        const float unshaded[3][3] = {};
        draw_textured<false>(x, y, u, v, unshaded, ts, g_raw_texture != 0);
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
        float colour[3][3];
        for (int i = 0; i < 3; ++i) {
            colour[0][i] = float((c[i] >> COLOUR24_R_SHIFT) & SW_CHANNEL_MAX);
            colour[1][i] = float((c[i] >> COLOUR24_G_SHIFT) & SW_CHANNEL_MAX);
            colour[2][i] = float((c[i] >> COLOUR24_B_SHIFT) & SW_CHANNEL_MAX);
        }
        draw_textured<true>(x, y, u, v, colour, ts, raw != 0);
    }
    end_triangle();
}
