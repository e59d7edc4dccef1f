// Triangles of the software rasteriser: flat, gouraud-shaded, textured and shaded textured, each
// drawn on the 1x pass, the hi-res pass and the native-wide pass from its own mapped vertices.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "runtime/gpu/software/sw_edge_walker.h"
#include "runtime/gpu/software/sw_internal.h"
#include "runtime/gpu/software/sw_lanes.h"
#include "runtime/gpu/software/sw_triangles.h"
#include "runtime/gpu/software/sw_sampling.h"
#include "runtime/gpu/software/sw_textured_span.h"

namespace {

// Draws one triangle per call on up to three targets. Each entry point gathers its vertices into
// arrays, and draw_passes maps them for each active target, builds a span loop there and lets
// sw_walk_triangle feed it the rows. Textured calls first drop collinear vertices, then go through
// draw_textured, which picks the TexturedSpan instantiation from the texture depth and the global
// settings. The precise vertices and the perspective flag are global state set before the call;
// end_triangle clears their flags last, because the passes still read them.
constexpr int COLOUR24_R_SHIFT = 3;
// Each shift moves the top five bits of one byte to the bottom, so the low three bits are dropped.
// 0xC08040 gives red 0x40 >> 3 = 8, green 0x80 >> 3 = 16 and blue 0xC0 >> 3 = 24.
constexpr int COLOUR24_G_SHIFT = 11;
constexpr int COLOUR24_B_SHIFT = 19;

struct FlatSpan {
    // Held by reference, so the target has to outlive the span; draw_pass keeps both within one
    // call.
    const RasterTarget& t;
    PixelPipe pp;
    uint16_t colour;

    void operator()(const TriangleRow& r) const
    {
        // x_last is inclusive, hence the + 1: columns 10 to 13 are a run of 4. The row is marked
        // dirty only when the run reports a write.
        if (sw_put_run(pp, t.pixels + r.y * t.width + r.x_first, r.x_last - r.x_first + 1, colour))
            sw_mark_row(t, r.y);
    }
};

struct GouraudSpan {
    const RasterTarget& t;
    PixelPipe pp;
    int c[3][3];  // [channel][vertex]

    // Truncates the offset, not the sum, so falling channels round towards the start vertex: 20 to
    // 11 at ratio 0.5 gives 20 + int(-4.5) = 16, where truncating 15.5 would give 15.
    int edge(int ch, int from, int to, float ratio) const
    {
        return c[ch][from] + int(float(c[ch][to] - c[ch][from]) * ratio);
    }

    void operator()(const TriangleRow& r) const
    {
        // The walker names the edges long and short; the colours are sorted into left and right
        // here because the pixel loop counts from r.left.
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
            // The distance is taken from r.left, not x_first, so a row that starts further right
            // keeps its colours. Multiplying before dividing fixes the rounding: 0 to 31 over
            // width 4 gives 31 * 3 / 4 = 23.25, so 23, at the fourth pixel.
            const f32x4 step = diff * float(x - r.left) / width;
            const __m128i ch = _mm_add_epi32(left, _mm_cvttps_epi32(__m128(step)));
            // The result is read back as 16-bit lanes 0, 1 and 2, so the red, green, blue order
            // set up in diff and left must stay as it is.
            const __m128i held = sw_clamp_channel_lanes(ch, ch);
            const uint16_t colour = sw_rgb(_mm_extract_epi16(held, 0), _mm_extract_epi16(held, 1),
                                           _mm_extract_epi16(held, 2));
            // |= calls sw_put for every pixel; a short-circuiting || would stop drawing after the
            // first write.
            wrote |= sw_put(pp, row + x, colour, pp.semi);
        }
        if (wrote)
            sw_mark_row(t, r.y);
    }
};

// The vertices of one pass.
struct PassVertices {
    int x[3], y[3];
};

// Walks the triangle over one target with the span loop make_span(target) builds; a span loop that
// gathers rows is finished after the walk.
template <class MakeSpan>
void draw_pass(const RasterTarget& t, const int x[3], const int y[3], MakeSpan& make_span)
{
    // A named object, because finish() must run on the same span that received the rows.
    auto span = make_span(t);
    sw_walk_triangle(t, x, y, span);
    // Decided at compile time: FlatSpan and GouraudSpan have no finish(), so for them the walk is
    // all there is.
    if constexpr (requires { span.finish(); })
        span.finish();
}

// Draws the triangle on every pass. make_span(target) builds the span loop for one target.
template <class MakeSpan>
void draw_passes(const int x[3], const int y[3], MakeSpan make_span)
{
    // This pass takes the integer vertices even when precise ones are valid; only the scaled
    // passes use those.
    draw_pass(sw_target_1x(), x, y, make_span);
    const int s = g_scale;
    if (g_hr) {
        PassVertices p;
        for (int i = 0; i < 3; ++i) {
            // Precise vertices are rounded straight to the scaled grid. Otherwise the integer
            // vertex is multiplied, so x = 10 at scale 4 lands on 40.
            p.x[i] = g_precise_valid ? sw_round_precise(s, g_precise_x16[i]) : s * x[i];
            p.y[i] = g_precise_valid ? sw_round_precise(s, g_precise_y16[i]) : s * y[i];
        }
        draw_pass(sw_target_hires(), p.x, p.y, make_span);
    }
    if (g_wide_cur) {
        const int shift = s * sw_wide_shift();
        // The backdrop stretch works on integer x, so precise vertices rule it out.
        const bool stretch = !g_precise_valid && sw_backdrop_stretch_applies();
        PassVertices p;
        for (int i = 0; i < 3; ++i) {
            if (g_precise_valid) {
                p.x[i] = sw_round_precise(s, g_precise_x16[i]) + shift;
                p.y[i] = sw_round_precise(s, g_precise_y16[i]);
            } else {
                // Stretch and shift are in 1x units here and scaled together, while the precise
                // branch adds the already scaled shift. Both give the same offset: x = 5, shift
                // 10, scale 2 is 2 * 15 = 30, or 10 + 20.
                p.x[i] = s * ((stretch ? sw_backdrop_stretch_x(x[i]) : x[i]) + sw_wide_shift());
                p.y[i] = s * y[i];
            }
        }
        draw_pass(sw_target_wide(), p.x, p.y, make_span);
    }
}

// Both flags count for one triangle. Left set, they would make the next triangle use this one's
// vertices or perspective.
void end_triangle()
{
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

// Compares the two products of the cross product, widened to 64 bits so neither differences nor
// products overflow. (0,0), (2,1), (4,2) gives 2 * 2 == 4 * 1, so true; coinciding vertices also
// give true.
bool collinear(const int x[3], const int y[3])
{
    return (int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[0]) == (int64_t(x[2]) - x[0]) * (int64_t(y[1]) - y[0]);
}

// Whether the 1x pass of the triangle (x, y) can write pixels its texture look-ups read.
bool texture_feedback(const RasterTarget& t, const int x[3], const int y[3], const TextureSource& ts)
{
    // Targets with other pixels than g_vram are reported free of feedback, whatever the box.
    if (t.pixels != g_vram)
        return false;
    const auto lo = [](const int* a) { return a[0] < a[1] ? (a[0] < a[2] ? a[0] : a[2]) : (a[1] < a[2] ? a[1] : a[2]); };
    const auto hi = [](const int* a) { return a[0] > a[1] ? (a[0] > a[2] ? a[0] : a[2]) : (a[1] > a[2] ? a[1] : a[2]); };
    // The edge walker never draws the rightmost column or the bottom row of the vertices' box.
    const int x0 = std::max({lo(x), t.clip_x1, 0}), x1 = std::min({hi(x) - 1, t.clip_x2, SW_VRAM_W - 1});
    // Vertices from y = 10 to 20 give rows 10 to 19 before clipping. A triangle outside the clip
    // area leaves an empty box, with the end below the start.
    const int y0 = std::max({lo(y), t.clip_y1, 0}), y1 = std::min({hi(y) - 1, t.clip_y2, SW_VRAM_H - 1});
    return sw_texture_reads_overlap(ts, x0, y0, x1, y1);
}

// Draws a textured triangle on every pass with the span loop of its texture's colour depth, its
// perspective flag and the filter setting. colour holds the 5-bit vertex channels [channel][vertex]
// of a shaded triangle.
template <bool Shaded>
void draw_textured(const int x[3], const int y[3], const int u[3], const int v[3], const float colour[3][3],
                   const TextureSource& ts, bool raw)
{
    // The arguments carry no data; their types turn run-time settings into template arguments.
    // Three depths, two perspective and two filter choices make 12 span loops for each value of
    // Shaded.
    const auto with_modes = [&](auto depth, auto perspective, auto filtered) {
        draw_passes(x, y, [&](const RasterTarget& t) {
            return TexturedSpan<Shaded, decltype(depth)::value, decltype(perspective)::value,
                                decltype(filtered)::value>(t, ts, u, v, colour, raw, texture_feedback(t, x, y, ts));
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
    // Any depth other than 4-bit and 8-bit is drawn as 15-bit.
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
        // The packed vertex colours are split up because each channel is interpolated on its own.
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
    // The test uses the integer vertices, so a triangle that is flat there is skipped on every
    // pass, even with precise vertices.
    if (!collinear(x, y)) {
        if (g_texture_filter)
            sw_uv_limits_triangle(x, y, u, v);
        const TextureSource ts = sw_texture_source(texpage, clut_x, clut_y);
        // Fills the colour parameter; the plain triangle has no vertex colours.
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
        // Raw mode comes from the argument here, not from g_raw_texture as in the plain textured
        // triangle.
        draw_textured<true>(x, y, u, v, colour, ts, raw != 0);
    }
    // Stands outside the if so that a skipped triangle also uses up its flags.
    end_triangle();
}
