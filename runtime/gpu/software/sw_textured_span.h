// The span loop of textured triangles, plain (modulated by the constant modulation or raw) or
// gouraud-shaded (modulated by the screen-linear vertex colours), for one texture colour depth,
// affine or perspective-correct, point-sampled or filtered.
//
// Rows are gathered into batches of pixel slots and drawn in three loops over a whole batch: the
// texel addresses (or filtered coordinates) and colour factors of each row four pixels at a time as
// the row arrives, then the texel look-ups one by one, then the pixel writes eight at a time. The
// steps of each loop are independent of each other, so that they overlap in the processor, and the
// loops run over many short rows at once. Deferring a batch's writes changes no pixel: each pixel of
// a triangle is written once, and a span whose writes can reach the texels it reads draws every
// pixel as a batch of its own, each fetch after the writes before it.
#pragma once

#include <cstdint>

#include "runtime/gpu/software/sw_edge_walker.h"
#include "runtime/gpu/software/sw_internal.h"
#include "runtime/gpu/software/sw_lanes.h"
#include "runtime/gpu/software/sw_sampling.h"

// Below this interpolated perspective weight a pixel falls back to its affine coordinates.
inline constexpr float SW_PERSPECTIVE_MIN_Q = 1e-12f;

template <bool Shaded, int Depth, bool Perspective, bool Filtered>
class TexturedSpan {
public:
    // colour holds the 5-bit vertex channels [channel][vertex] of a shaded triangle. feedback: the
    // span may write pixels that its own texel look-ups read.
    TexturedSpan(const RasterTarget& target, const TextureSource& source, const int u[3], const int v[3],
                 const float colour[3][3], bool raw_texels, bool feedback_reads)
        : t(target),
          pp(sw_pixel_pipe()),
          ts(source),
          lanes(sw_texture_lanes(source)),
          raw(raw_texels),
          feedback(feedback_reads),
          whole_end(!pp.check_mask && !pp.semi ? target.width - SW_LANES : -1),
          beta(Filtered ? sw_bilinear_offset(target.scale) : 0.0f),
          modulation{_mm_set1_epi16(g_mod_r), sw_lift_modulation<SW_G_LIFT>(_mm_set1_epi16(g_mod_g)),
                     sw_lift_modulation<SW_B_LIFT>(_mm_set1_epi16(g_mod_b))},
          set_mask(_mm_set1_epi16(int16_t(pp.set_mask)))
    {
        for (int i = 0; i < 3; ++i) {
            plain_coords = plain_coords && u[i] >= 0 && u[i] <= SW_UV_MASK && v[i] >= 0 && v[i] <= SW_UV_MASK;
            const float fu = float(u[i]), fv = float(v[i]), q = g_perspective_q[i];
            tex[i] = f32x4{fu, fv, colour[0][i], colour[1][i]};
            extra[i] = f32x4{colour[2][i], q, fu * q, fv * q};
        }
    }

    // The edges of the rows that follow: the long one from vertex long_from to long_to, the short one
    // from short_from to short_to.
    [[gnu::always_inline]] void begin_half(int long_from, int long_to, int short_from, int short_to)
    {
        long_edge = Edge{tex[long_from], tex[long_to] - tex[long_from], extra[long_from], extra[long_to] - extra[long_from]};
        short_edge = Edge{tex[short_from], tex[short_to] - tex[short_from], extra[short_from],
                          extra[short_to] - extra[short_from]};
    }

    [[gnu::always_inline]] void operator()(const TriangleRow& r)
    {
        const f32x4 tex_long = long_edge.tex + long_edge.tex_d * r.t_long;
        const f32x4 tex_short = short_edge.tex + short_edge.tex_d * r.t_short;
        f32x4 extra_long{}, extra_short{};
        if constexpr (NEED_EXTRA) {
            extra_long = long_edge.extra + long_edge.extra_d * r.t_long;
            extra_short = short_edge.extra + short_edge.extra_d * r.t_short;
        }
        if (r.long_is_left)
            add_row(r, tex_long, tex_short - tex_long, extra_long, extra_short - extra_long);
        else
            add_row(r, tex_short, tex_long - tex_short, extra_short, extra_long - extra_short);
    }

    // Draws the rows gathered so far; called once the walk is over.
    void finish() { flush(); }

private:
    // Attribute lanes: TEX = {u, v, red, green}, EXTRA = {blue, q, u * q, v * q}.
    static constexpr int U = 0, V = 1, R = 2, G = 3;
    static constexpr int B = 0, Q = 1, UQ = 2, VQ = 3;
    static constexpr int SLOTS = 256;
    // Each segment takes at least one quad of slots.
    static constexpr int MAX_SEGMENTS = SLOTS / SW_QUAD;
    // Room past the last slot for the upper half of a group of eight.
    static constexpr int PAD = SW_LANES;

    // n pixels of row y from dst, in slots from slot; whole: written eight at a time.
    struct Segment {
        uint16_t* dst;
        int y;
        int n;
        int slot;
        bool whole;
    };

    const RasterTarget& t;
    PixelPipe pp;
    TextureSource ts;
    TextureLanes lanes;
    bool raw;
    bool feedback;
    // Without a mask test or blending, groups of eight starting at a column up to this one are
    // written at once (-1: none).
    int whole_end;
    // No texture window and every vertex's u and v in 0-255: affine texel coordinates are then
    // their own texel coordinates.
    bool plain_coords = !ts.window;
    float beta;
    __m128i modulation[3];  // red as it is, green and blue lifted (sw_lift_modulation)
    __m128i set_mask;  // the mask-set bit in every lane
    static constexpr bool NEED_EXTRA = Shaded || Perspective;
    // The lane offsets of a quad, the quad's step (x - left and both are exact in single precision)
    // and 1 in every lane, kept with the span so that the row loop reads them from it.
    f32x4 quad_offsets = {0.0f, 1.0f, 2.0f, 3.0f};
    f32x4 quad_step = {float(SW_QUAD), float(SW_QUAD), float(SW_QUAD), float(SW_QUAD)};
    f32x4 ones = {1.0f, 1.0f, 1.0f, 1.0f};
    f32x4 tex[3];    // per vertex
    f32x4 extra[3];  // per vertex; used when shaded or perspective-correct
    // An edge of the current half: its value at ratio t is from + (to - from) * t.
    struct Edge {
        f32x4 tex, tex_d, extra, extra_d;
    };
    Edge long_edge, short_edge;

    // The batch, left uninitialised. The last group of eight of a segment may read slots past it;
    // what it computes there is never written.
    int used = 0;
    int segments = 0;
    Segment segment[MAX_SEGMENTS];
    // Point-sampled texels: the VRAM index of each one's word and the position of its index in it.
    alignas(16) uint32_t word[SLOTS], shift[SLOTS];
    alignas(16) float coord_u[SLOTS], coord_v[SLOTS];  // texel coordinates (filtered)
    alignas(16) int16_t factor[3][SLOTS + PAD];   // colour factors (shaded)
    alignas(16) uint16_t texel[SLOTS + PAD];

    // A row's attributes: texture coordinates and colour channels (left values and differences,
    // broadcast), the extra lanes, and the row's width.
    struct Row {
        f32x4 ul, du, vl, dv, rl, dr, gl, dg, bl, db;
        f32x4 ex, dex;
        float width;
    };

    // The pixels of one row to draw: row y, x_first .. x_last, between the edges left and right.
    struct Pixels {
        int y, left, right, x_first, x_last;
    };

    // tl: the left values; dt: right minus left (the same for ex, the extra lanes). A row that fits
    // in a batch takes one segment; longer rows, and every row of a span whose writes can reach its
    // texels, go in pieces.
    [[gnu::always_inline]] void add_row(const TriangleRow& r, f32x4 tl, f32x4 dt, f32x4 ex, f32x4 dex)
    {
        const Pixels p{r.y, r.left, r.right, r.x_first, r.x_last};
        const int n = p.x_last - p.x_first + 1;
        if (feedback || n > SLOTS) [[unlikely]] {
            add_row_in_pieces(p.y, p.left, p.right, p.x_first, p.x_last, tl, dt, ex, dex);
            return;
        }
        if (used + slots_of(n) > SLOTS) [[unlikely]]
            flush();
        add_piece(row_attributes(p, tl, dt, ex, dex), p, p.x_first, n, dt[V] == 0.0f);
    }

    [[gnu::always_inline]] static Row row_attributes(const Pixels& p, f32x4 tl, f32x4 dt, f32x4 ex, f32x4 dex)
    {
        return Row{sw_broadcast<U>(tl), sw_broadcast<U>(dt), sw_broadcast<V>(tl), sw_broadcast<V>(dt),
                   sw_broadcast<R>(tl), sw_broadcast<R>(dt), sw_broadcast<G>(tl), sw_broadcast<G>(dt),
                   sw_broadcast<B>(ex), sw_broadcast<B>(dex), ex, dex, float(p.right - p.left)};
    }

    // The slots that n pixels take.
    static int slots_of(int n) { return (n + SW_QUAD - 1) / SW_QUAD * SW_QUAD; }

    [[gnu::noinline]] void add_row_in_pieces(int y, int left, int right, int x_first, int x_last, f32x4 tl, f32x4 dt,
                                             f32x4 ex, f32x4 dex)
    {
        const Pixels p{y, left, right, x_first, x_last};
        const Row w = row_attributes(p, tl, dt, ex, dex);
        const int most = feedback ? 1 : SLOTS;
        for (int x0 = p.x_first; x0 <= p.x_last; x0 += most) {
            const int n = p.x_last - x0 + 1 < most ? p.x_last - x0 + 1 : most;
            if (used + slots_of(n) > SLOTS)
                flush();
            add_piece(w, p, x0, n, dt[V] == 0.0f);
            if (feedback)
                flush();
        }
    }

    // The n pixels of row p from x0, in the slots from used; v_is_flat: v has no difference across
    // the row.
    [[gnu::always_inline]] void add_piece(const Row& w, const Pixels& p, int x0, int n, bool v_is_flat)
    {
        // An affine u or v lies between its values at the vertices at every pixel of the row (a
        // rounded sum or product never passes an end of its exact range), so with plain
        // coordinates only perspective needs the window step. An affine v with no difference
        // across the row is its left value at every pixel (left + 0 * f is left).
        const bool window = Perspective || !plain_coords;
        const bool flat_v = !Perspective && v_is_flat;
        uint16_t* row = t.pixels + p.y * t.width;
        const int end = used + slots_of(n);
        if (window)
            flat_v ? add_segment<true, true>(w, p, row, x0, n, end) : add_segment<true, false>(w, p, row, x0, n, end);
        else
            flat_v ? add_segment<false, true>(w, p, row, x0, n, end) : add_segment<false, false>(w, p, row, x0, n, end);
    }

    // The slots from used up to end for the n pixels from x0. Window: texel coordinates go through
    // the window step. FlatV: v is the same at every pixel of the row.
    template <bool Window, bool FlatV>
    [[gnu::always_inline]] void add_segment(const Row& w, const Pixels& r, uint16_t* row, int x0, int n, int end)
    {
        const __m128i flat_rows = FlatV && !Filtered ? sw_texel_rows<Window>(lanes, w.vl) : __m128i{};
        const int last_group = (n - 1) / SW_LANES * SW_LANES;
        segment[segments++] = Segment{row + x0, r.y, n, used, x0 + last_group <= whole_end};
        f32x4 dx = float(x0 - r.left) + quad_offsets;
        // The slot index is kept local: the slot stores could otherwise alias it.
        int i = used;
        for (; i < end; i += SW_QUAD, dx += quad_step) {
            // The row's pixels have f in 0-1; lanes past them are held to 1, so that their texel
            // addresses stay inside VRAM too.
            const f32x4 f = __m128(_mm_min_ps(__m128(dx / w.width), __m128(ones)));
            f32x4 pu = w.ul + w.du * f;
            f32x4 pv = FlatV ? w.vl : w.vl + w.dv * f;
            if constexpr (Perspective) {
                const f32x4 pq = sw_broadcast<Q>(w.ex) + sw_broadcast<Q>(w.dex) * f;
                const f32x4 puq = sw_broadcast<UQ>(w.ex) + sw_broadcast<UQ>(w.dex) * f;
                const f32x4 pvq = sw_broadcast<VQ>(w.ex) + sw_broadcast<VQ>(w.dex) * f;
                const auto usable = pq > SW_PERSPECTIVE_MIN_Q;
                pu = usable ? puq / pq : pu;
                pv = usable ? pvq / pq : pv;
            }
            if constexpr (Filtered) {
                *reinterpret_cast<f32x4*>(coord_u + i) = pu;
                *reinterpret_cast<f32x4*>(coord_v + i) = pv;
            } else {
                const __m128i rows = FlatV ? flat_rows : sw_texel_rows<Window>(lanes, pv);
                const __m128i u = sw_texel_u<Window>(lanes, pu);
                _mm_store_si128(reinterpret_cast<__m128i*>(word + i), sw_texel_words<Depth>(lanes, u, rows));
                if constexpr (Depth != SW_DEPTH_15BIT)
                    _mm_store_si128(reinterpret_cast<__m128i*>(shift + i), sw_texel_shifts<Depth>(u));
            }
            if constexpr (Shaded) {
                // Each channel lies between its values at the two edges, 0-31, at every pixel of the
                // row (a rounded sum or product never passes an end of its exact range), so the
                // saturating pack gives the channel unchanged.
                const auto channel = [&](f32x4 left, f32x4 d, int16_t* out) {
                    const __m128i c = _mm_cvttps_epi32(__m128(left + d * f));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(c, c));
                };
                channel(w.rl, w.dr, factor[0] + i);
                channel(w.gl, w.dg, factor[1] + i);
                channel(w.bl, w.db, factor[2] + i);
            }
        }
        used = i;
    }

    template <bool CachedClut>
    void fetch_texels()
    {
#pragma GCC unroll 4
        for (int i = 0; i < used; ++i) {
            if constexpr (Filtered)
                texel[i] = sw_texel_fetch_bilinear(ts, coord_u[i] + beta, coord_v[i] + beta);
            else
                texel[i] = sw_texel_at<Depth, CachedClut>(lanes, word[i], Depth == SW_DEPTH_15BIT ? 0 : shift[i]);
        }
    }

    // The colours of the eight pixels from slot i; Raw: the texels unmodulated.
    template <bool Raw>
    [[gnu::always_inline]] __m128i colours(__m128i texels, int i) const
    {
        if constexpr (Raw) {
            return _mm_and_si128(texels, _mm_set1_epi16(SW_COLOUR_BITS));
        } else if constexpr (Shaded) {
            const auto load = [&](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            return sw_modulate_lanes(texels, load(factor[0] + i), sw_lift_modulation<SW_G_LIFT>(load(factor[1] + i)),
                                     sw_lift_modulation<SW_B_LIFT>(load(factor[2] + i)));
        } else {
            return sw_modulate_lanes(texels, modulation[0], modulation[1], modulation[2]);
        }
    }

    void flush()
    {
        if (feedback)
            fetch_texels<false>();
        else
            fetch_texels<true>();
        // The last group of eight may reach past the last slot: no texels there.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(texel + used), _mm_setzero_si128());
        // Rows are marked only on the 1x pass while dirty rows are tracked; otherwise no written
        // pixel is counted.
        const bool marks = t.pixels == g_vram && g_psx_vram_dirty_tracking;
        if (raw)
            marks ? write_segments<true, true>() : write_segments<true, false>();
        else
            marks ? write_segments<false, true>() : write_segments<false, false>();
        used = 0;
        segments = 0;
    }

    template <bool Raw, bool Marks>
    void write_segments()
    {
        // Copies: the pixel stores may alias the batch.
        const Segment* const end = segment + segments;
        for (const Segment* next = segment; next != end; ++next) {
            const Segment g = *next;
            uint16_t* dst = g.dst;
            const uint16_t* tx = texel + g.slot;
            bool wrote = false;
            if (g.whole) {
                __m128i seen = _mm_setzero_si128();
                const auto put = [&](int i, __m128i skip) {
                    const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tx + i));
                    sw_put_opaque_lanes(dst + i, skip, texels, colours<Raw>(texels, g.slot + i), set_mask);
                    if constexpr (Marks)
                        seen = _mm_or_si128(seen, _mm_andnot_si128(skip, texels));
                };
                // Whole groups, then the last one (1 to 8 pixels).
                int i = 0;
                for (; i + SW_LANES < g.n; i += SW_LANES)
                    put(i, _mm_setzero_si128());
                put(i, sw_lanes_from(g.n - i));
                wrote = Marks && sw_any_lane(seen);
            } else {
                for (int i = 0; i < g.n; i += SW_LANES) {
                    const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tx + i));
                    alignas(16) uint16_t colour[SW_LANES];
                    _mm_store_si128(reinterpret_cast<__m128i*>(colour), colours<Raw>(texels, g.slot + i));
                    const int count = g.n - i < SW_LANES ? g.n - i : SW_LANES;
                    for (int k = 0; k < count; ++k) {
                        if (tx[i + k] != 0)
                            wrote |= sw_put(pp, dst + i + k, colour[k], pp.semi && (tx[i + k] & SW_MASK_BIT));
                    }
                }
            }
            if (Marks && wrote)
                gpu_vram_dirty_mark_row_impl(g.y);
        }
    }
};
