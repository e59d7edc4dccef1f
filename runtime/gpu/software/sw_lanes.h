// Eight pixels of a span computed at once with SSE2, the baseline of x86-64. Lane-wise IEEE
// single-precision and integer arithmetic gives each pixel exactly the value of the one-pixel
// formulas; only the work is shared. Floats travel as two halves of four lanes, integer results
// as eight 16-bit lanes.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "runtime/gpu/software/sw_sampling.h"

using f32x4 = float __attribute__((vector_size(16)));
inline constexpr int SW_LANES = 8;
inline constexpr int SW_HALF_LANES = SW_LANES / 2;

// Eight float lanes.
struct F32x8 {
    f32x4 lo, hi;
};

using i32x4 = int32_t __attribute__((vector_size(16)));

// Lane L of v in every lane.
template <int L>
inline f32x4 sw_broadcast(f32x4 v)
{
#if defined(__clang__)
    return __builtin_shufflevector(v, v, L, L, L, L);
#else
    return __builtin_shuffle(v, i32x4{L, L, L, L});
#endif
}

// a + d * f in every lane (a and d broadcast).
inline F32x8 sw_lerp_lanes(f32x4 a, f32x4 d, const F32x8& f) { return F32x8{a + d * f.lo, a + d * f.hi}; }

// The 32-bit lanes of lo, then hi, as 16-bit lanes clamped to 0-31. The saturating pack keeps the
// order of the values, so clamping after it gives the clamp of the full integer.
inline __m128i sw_clamp_channel_lanes(__m128i lo, __m128i hi)
{
    return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128()), _mm_set1_epi16(SW_CHANNEL_MAX));
}

// trunc(c) clamped to 0-31.
inline __m128i sw_channel_lanes(const F32x8& c)
{
    return sw_clamp_channel_lanes(_mm_cvttps_epi32(__m128(c.lo)), _mm_cvttps_epi32(__m128(c.hi)));
}

// The texture look-up state broadcast to 32-bit lanes, made once per span: the pixel stores of a span may
// alias anything, so state read through memory would be read again for every group.
inline constexpr int SW_CLUT4_ENTRIES = 16;

struct TextureLanes {
    const uint16_t* vram;
    const uint16_t* clut_row;
    int clut_x;
    __m128i and_u, or_u, and_v, or_v, page_x, page_y;
    // A 4-bit texture's CLUT as it was when the span began, for spans that cannot write it.
    uint16_t clut4[SW_CLUT4_ENTRIES];
};

inline TextureLanes sw_texture_lanes(const TextureSource& ts)
{
    TextureLanes tl{ts.vram,
                    ts.clut_row,
                    ts.clut_x,
                    _mm_set1_epi32(ts.and_u),
                    _mm_set1_epi32(ts.or_u),
                    _mm_set1_epi32(ts.and_v),
                    _mm_set1_epi32(ts.or_v),
                    _mm_set1_epi32(ts.page_x),
                    _mm_set1_epi32(ts.page_y),
                    {}};
    if (ts.depth == SW_DEPTH_4BIT)
        for (int i = 0; i < SW_CLUT4_ENTRIES; ++i)
            tl.clut4[i] = ts.clut_row[(ts.clut_x + i) & SW_VRAM_X_MASK];
    return tl;
}

namespace sw_lanes_detail {

// One lane of texel_fetch from its VRAM word address and index shift.
template <int Depth, bool CachedClut>
[[gnu::always_inline]] inline int fetch_lane(const TextureLanes& tl, int32_t at, int shift)
{
    const uint16_t word = tl.vram[at];
    if constexpr (Depth == SW_DEPTH_15BIT) {
        return word;
    } else if constexpr (Depth == SW_DEPTH_4BIT && CachedClut) {
        return tl.clut4[(word >> shift) & (SW_CLUT4_ENTRIES - 1)];
    } else {
        constexpr int index_mask = Depth == SW_DEPTH_4BIT ? 0xF : 0xFF;
        return tl.clut_row[(tl.clut_x + ((word >> shift) & index_mask)) & SW_VRAM_X_MASK];
    }
}

// VRAM word addresses and index shifts of four lanes of texel_fetch at float u and v.
template <int Depth>
[[gnu::always_inline]] inline void texel_addresses(const TextureLanes& tl, f32x4 uf, f32x4 vf, int32_t* at,
                                                   int32_t* shift_out)
{
    constexpr int row_shift = 10;
    static_assert(1 << row_shift == SW_VRAM_W);
    // trunc(u) AND 255, then the texture window.
    const __m128i uv_mask = _mm_set1_epi32(SW_UV_MASK);
    __m128i u = _mm_and_si128(_mm_cvttps_epi32(__m128(uf)), uv_mask);
    __m128i v = _mm_and_si128(_mm_cvttps_epi32(__m128(vf)), uv_mask);
    u = _mm_or_si128(_mm_and_si128(u, tl.and_u), tl.or_u);
    v = _mm_or_si128(_mm_and_si128(v, tl.and_v), tl.or_v);
    const __m128i row = _mm_and_si128(_mm_add_epi32(v, tl.page_y), _mm_set1_epi32(SW_VRAM_Y_MASK));
    __m128i col, shift = _mm_setzero_si128();
    if constexpr (Depth == SW_DEPTH_15BIT) {
        col = _mm_add_epi32(u, tl.page_x);
    } else {
        // Two (8-bit) or four (4-bit) indices per VRAM word, the one for the lowest u lowest.
        constexpr int word_shift = Depth == SW_DEPTH_4BIT ? 2 : 1;
        constexpr int bits_shift = Depth == SW_DEPTH_4BIT ? 2 : 3;
        col = _mm_add_epi32(_mm_srli_epi32(u, word_shift), tl.page_x);
        shift = _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32((1 << word_shift) - 1)), bits_shift);
    }
    col = _mm_and_si128(col, _mm_set1_epi32(SW_VRAM_X_MASK));
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(_mm_slli_epi32(row, row_shift), col));
    _mm_store_si128(reinterpret_cast<__m128i*>(shift_out), shift);
}

}  // namespace sw_lanes_detail

// texel_fetch at trunc(u) AND 255, trunc(v) AND 255 for the first Lanes (4 or 8) of eight lanes,
// for one colour depth; lanes past Lanes are 0. A span's last group of at most four pixels fetches
// four. CachedClut reads a 4-bit CLUT from tl.clut4, for spans whose writes cannot reach it.
template <int Depth, int Lanes, bool CachedClut>
[[gnu::always_inline]] inline __m128i sw_texel_fetch_lanes(const TextureLanes& tl, const F32x8& u, const F32x8& v)
{
    static_assert(Lanes == SW_LANES || Lanes == SW_HALF_LANES);
    using sw_lanes_detail::fetch_lane;
    alignas(16) int32_t at[SW_LANES], sh[SW_LANES];
    sw_lanes_detail::texel_addresses<Depth>(tl, u.lo, v.lo, at, sh);
    if constexpr (Lanes == SW_LANES)
        sw_lanes_detail::texel_addresses<Depth>(tl, u.hi, v.hi, at + 4, sh + 4);
    // Inserted lane by lane: one instruction each. The fetch is bracketed because unoptimised builds
    // define _mm_insert_epi16 as a macro, which would split the template argument list.
    __m128i out = _mm_cvtsi32_si128(fetch_lane<Depth, CachedClut>(tl, at[0], sh[0]));
    out = _mm_insert_epi16(out, (fetch_lane<Depth, CachedClut>(tl, at[1], sh[1])), 1);
    out = _mm_insert_epi16(out, (fetch_lane<Depth, CachedClut>(tl, at[2], sh[2])), 2);
    out = _mm_insert_epi16(out, (fetch_lane<Depth, CachedClut>(tl, at[3], sh[3])), 3);
    if constexpr (Lanes == SW_HALF_LANES)
        return out;
    out = _mm_insert_epi16(out, (fetch_lane<Depth, CachedClut>(tl, at[4], sh[4])), 4);
    out = _mm_insert_epi16(out, (fetch_lane<Depth, CachedClut>(tl, at[5], sh[5])), 5);
    out = _mm_insert_epi16(out, (fetch_lane<Depth, CachedClut>(tl, at[6], sh[6])), 6);
    return _mm_insert_epi16(out, (fetch_lane<Depth, CachedClut>(tl, at[7], sh[7])), 7);
}

// Texture modulation of eight texels by per-lane (or uniform) factors: min(31, (t * m) >> 4).
inline __m128i sw_modulate_lanes(__m128i texel, __m128i mr, __m128i mg, __m128i mb)
{
    const __m128i ch = _mm_set1_epi16(SW_CHANNEL_MAX);
    const auto one = [&](__m128i t, __m128i m) {
        return _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(t, m), SW_MOD_SHIFT), ch);
    };
    const __m128i r = one(_mm_and_si128(texel, ch), mr);
    const __m128i g = one(_mm_and_si128(_mm_srli_epi16(texel, SW_G_SHIFT), ch), mg);
    const __m128i b = one(_mm_and_si128(_mm_srli_epi16(texel, SW_B_SHIFT), ch), mb);
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, SW_G_SHIFT), _mm_slli_epi16(b, SW_B_SHIFT)));
}

// All ones in lanes 0 .. n - 1.
inline __m128i sw_first_lanes(int n)
{
    return _mm_cmplt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(int16_t(n)));
}

// The pixel write of the lanes in `use` of eight adjacent pixels when neither the mask test nor a
// blend applies: each of them whose texel is not 0x0000 gets its colour (with the mask-set bit);
// every other pixel of the eight is rewritten with its own value. All eight lie inside the row.
inline void sw_put_opaque_lanes(uint16_t* dst, __m128i use, __m128i texel, __m128i colour, uint16_t set_mask)
{
    const __m128i write = _mm_andnot_si128(_mm_cmpeq_epi16(texel, _mm_setzero_si128()), use);
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i fresh = _mm_or_si128(colour, _mm_set1_epi16(int16_t(set_mask)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_or_si128(_mm_and_si128(write, fresh), _mm_andnot_si128(write, old)));
}

// True when any lane is not zero.
inline bool sw_any_lane(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) != 0xFFFF; }
