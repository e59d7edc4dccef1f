// Pixels of a span computed several at once with SSE2, the baseline of x86-64. Lane-wise IEEE
// single-precision and integer arithmetic gives each pixel exactly the value of the one-pixel
// formulas; only the work is shared. Floats travel four to a vector, integer results as eight
// 16-bit lanes.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "runtime/gpu/software/sw_sampling.h"

using f32x4 = float __attribute__((vector_size(16)));
using i32x4 = int32_t __attribute__((vector_size(16)));
inline constexpr int SW_LANES = 8;
inline constexpr int SW_QUAD = SW_LANES / 2;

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

// The 32-bit lanes of lo, then hi, as 16-bit lanes clamped to 0-31. The saturating pack keeps the
// order of the values, so clamping after it gives the clamp of the full integer.
inline __m128i sw_clamp_channel_lanes(__m128i lo, __m128i hi)
{
    return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128()), _mm_set1_epi16(SW_CHANNEL_MAX));
}

// The texture look-up state of one primitive. A look-up goes in two steps: the texel address of
// four lanes at once (sw_texel_rows, sw_texel_words), then the texel of each lane (sw_texel_at).
inline constexpr int SW_CLUT4_ENTRIES = 16;

struct TextureLanes {
    const uint16_t* vram;
    const uint16_t* clut_row;
    int clut_x;
    __m128i and_u, or_u, and_v, or_v;
    __m128i page_x;     // the page's first VRAM column
    __m128i page_base;  // the VRAM index of the page's first row, plus its first column for 4-bit
    // A 4-bit texture's CLUT as it was when the primitive began, for spans that cannot write it.
    uint16_t clut4[SW_CLUT4_ENTRIES];
};

inline TextureLanes sw_texture_lanes(const TextureSource& ts)
{
    // Filled field by field: a value-initialised record would be cleared whole first.
    const int row_base = ts.page_y * SW_VRAM_W;
    TextureLanes tl;
    tl.vram = ts.vram;
    tl.clut_row = ts.clut_row;
    tl.clut_x = ts.clut_x;
    tl.and_u = _mm_set1_epi32(ts.and_u);
    tl.or_u = _mm_set1_epi32(ts.or_u);
    tl.and_v = _mm_set1_epi32(ts.and_v);
    tl.or_v = _mm_set1_epi32(ts.or_v);
    tl.page_x = _mm_set1_epi32(ts.page_x);
    tl.page_base = _mm_set1_epi32(ts.depth == SW_DEPTH_4BIT ? row_base + ts.page_x : row_base);
    if (ts.depth != SW_DEPTH_4BIT) {
        std::memset(tl.clut4, 0, sizeof tl.clut4);
    } else if ((ts.clut_x & SW_VRAM_X_MASK) + SW_CLUT4_ENTRIES <= SW_VRAM_W) {
        std::memcpy(tl.clut4, ts.clut_row + (ts.clut_x & SW_VRAM_X_MASK), sizeof tl.clut4);
    } else {
        for (int i = 0; i < SW_CLUT4_ENTRIES; ++i)
            tl.clut4[i] = ts.clut_row[(ts.clut_x + i) & SW_VRAM_X_MASK];
    }
    return tl;
}

// The addresses of texel_fetch at trunc(u) AND 255, trunc(v) AND 255 for four lanes, in three
// parts: the VRAM index of each lane's texel row (sw_texel_rows), the VRAM index of the word that
// holds its texel (sw_texel_words) and, for 4-bit and 8-bit texels, the position of its index
// inside the word (sw_texel_shifts). After the texture window u and v are at most 255, so the row
// (v + page y) never passes row 511, and a 4-bit page's column (page x + u / 4) never passes column
// 1023; 8-bit and 15-bit columns wrap. Window false: no texture window is set and u and v lie in
// 0-255, so they are their own texel coordinates.
template <bool Window>
[[gnu::always_inline]] inline __m128i sw_texel_window(__m128i c, __m128i and_c, __m128i or_c)
{
    // The window's mask has no bits above bit 7, so it also takes c AND 255.
    if constexpr (Window)
        return _mm_or_si128(_mm_and_si128(c, and_c), or_c);
    else
        return c;
}

template <bool Window>
[[gnu::always_inline]] inline __m128i sw_texel_rows(const TextureLanes& tl, f32x4 vf)
{
    constexpr int row_shift = 10;
    static_assert(1 << row_shift == SW_VRAM_W);
    const __m128i v = sw_texel_window<Window>(_mm_cvttps_epi32(__m128(vf)), tl.and_v, tl.or_v);
    return _mm_add_epi32(_mm_slli_epi32(v, row_shift), tl.page_base);
}

// u of four lanes after the texture window.
template <bool Window>
[[gnu::always_inline]] inline __m128i sw_texel_u(const TextureLanes& tl, f32x4 uf)
{
    return sw_texel_window<Window>(_mm_cvttps_epi32(__m128(uf)), tl.and_u, tl.or_u);
}

template <int Depth>
[[gnu::always_inline]] inline __m128i sw_texel_words(const TextureLanes& tl, __m128i u, __m128i rows)
{
    if constexpr (Depth == SW_DEPTH_15BIT) {
        return _mm_add_epi32(rows, _mm_and_si128(_mm_add_epi32(u, tl.page_x), _mm_set1_epi32(SW_VRAM_X_MASK)));
    } else {
        // Two (8-bit) or four (4-bit) indices per VRAM word, the one for the lowest u lowest.
        __m128i col = _mm_srli_epi32(u, Depth == SW_DEPTH_4BIT ? 2 : 1);
        if constexpr (Depth == SW_DEPTH_8BIT)
            col = _mm_and_si128(_mm_add_epi32(col, tl.page_x), _mm_set1_epi32(SW_VRAM_X_MASK));
        return _mm_add_epi32(rows, col);
    }
}

template <int Depth>
[[gnu::always_inline]] inline __m128i sw_texel_shifts(__m128i u)
{
    static_assert(Depth != SW_DEPTH_15BIT);
    constexpr int per_word = Depth == SW_DEPTH_4BIT ? 4 : 2;
    constexpr int bits_shift = Depth == SW_DEPTH_4BIT ? 2 : 3;  // 4 or 8 bits per index
    return _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(per_word - 1)), bits_shift);
}

// texel_fetch at one word of sw_texel_words and its shift of sw_texel_shifts (unused for 15-bit
// texels). CachedClut reads a 4-bit CLUT from tl.clut4, for spans whose writes cannot reach it.
template <int Depth, bool CachedClut>
[[gnu::always_inline]] inline uint16_t sw_texel_at(const TextureLanes& tl, uint32_t word_index, uint32_t shift)
{
    const uint16_t word = tl.vram[word_index];
    if constexpr (Depth == SW_DEPTH_15BIT) {
        return word;
    } else {
        const int index = word >> shift;
        if constexpr (Depth == SW_DEPTH_4BIT && CachedClut) {
            return tl.clut4[index & (SW_CLUT4_ENTRIES - 1)];
        } else {
            constexpr int index_mask = Depth == SW_DEPTH_4BIT ? 0xF : 0xFF;
            return tl.clut_row[(tl.clut_x + (index & index_mask)) & SW_VRAM_X_MASK];
        }
    }
}

// Texture modulation of eight texels by per-lane (or uniform) factors: min(31, (t * m) >> 4).
// Green and blue are modulated where they lie, by the high half of a 16-bit product: the channel
// at bit s times m << (12 - s) is (t * m) << 12, whose high half is (t * m) >> 4. Their factors
// come lifted by these shifts (sw_lift_modulation); red takes its factor as it is.
inline constexpr int SW_PRODUCT_HIGH_SHIFT = 16;
inline constexpr int SW_G_LIFT = SW_PRODUCT_HIGH_SHIFT - SW_MOD_SHIFT - SW_G_SHIFT;
inline constexpr int SW_B_LIFT = SW_PRODUCT_HIGH_SHIFT - SW_MOD_SHIFT - SW_B_SHIFT;

template <int Lift>
[[gnu::always_inline]] inline __m128i sw_lift_modulation(__m128i m)
{
    return _mm_slli_epi16(m, Lift);
}

inline __m128i sw_modulate_lanes(__m128i texel, __m128i mr, __m128i mg_lifted, __m128i mb_lifted)
{
    const __m128i ch = _mm_set1_epi16(SW_CHANNEL_MAX);
    const __m128i r = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(texel, ch), mr), SW_MOD_SHIFT);
    const __m128i g = _mm_mulhi_epu16(_mm_and_si128(texel, _mm_set1_epi16(SW_CHANNEL_MAX << SW_G_SHIFT)), mg_lifted);
    const __m128i b = _mm_mulhi_epu16(_mm_and_si128(texel, _mm_set1_epi16(SW_CHANNEL_MAX << SW_B_SHIFT)), mb_lifted);
    return _mm_or_si128(_mm_min_epi16(r, ch), _mm_or_si128(_mm_slli_epi16(_mm_min_epi16(g, ch), SW_G_SHIFT),
                                                           _mm_slli_epi16(_mm_min_epi16(b, ch), SW_B_SHIFT)));
}

// All ones in lanes n .. SW_LANES - 1, n at most SW_LANES.
inline __m128i sw_lanes_from(int n)
{
    alignas(16) static constexpr uint16_t zeros_then_ones[2 * SW_LANES] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(zeros_then_ones + SW_LANES - n));
}

// The pixel write of eight adjacent pixels when neither the mask test nor a blend applies: each
// whose texel is not 0x0000 and whose lane is not in `skip` gets its colour (with the mask-set
// bit); every other pixel of the eight is rewritten with its own value. All eight lie inside the
// row. set_mask holds the mask-set bit (or 0) in every lane.
[[gnu::always_inline]] inline void sw_put_opaque_lanes(uint16_t* dst, __m128i skip, __m128i texel, __m128i colour,
                                                       __m128i set_mask)
{
    const __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(texel, _mm_setzero_si128()), skip);
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i fresh = _mm_or_si128(colour, set_mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, fresh)));
}

// True when any lane is not zero.
inline bool sw_any_lane(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) != 0xFFFF; }
