// The vectorised kernels (SSE2): the two passes of the inverse DCT as multiply-add of coefficient
// pairs, the eight-pixel colour conversion and the monochrome byte conversion. Each gives exactly
// the plain kernels' results; the start-up self-test holds them to that.
#include <emmintrin.h>

#include <cstring>

#include "runtime/mdec/mdec_kernels.h"

namespace {

inline constexpr int kSide = 8;

__m128i load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store8(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// y[k] = sum over n of held[k][n] x row[n], as two vectors of four 32-bit sums (k 0-3, 4-7), with the
// transform's rounding and shift applied.
void transform_row(__m128i row, const MdecIdctPlan& plan, __m128i* lo, __m128i* hi)
{
    const __m128i x0 = _mm_shuffle_epi32(row, 0x00);
    const __m128i x1 = _mm_shuffle_epi32(row, 0x55);
    const __m128i x2 = _mm_shuffle_epi32(row, 0xAA);
    const __m128i x3 = _mm_shuffle_epi32(row, 0xFF);
    const auto pairs = [&plan](int j, int half) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(plan.pairs[j][half]));
    };
    const __m128i round = _mm_set1_epi32(0x4000);
    __m128i a = _mm_add_epi32(_mm_madd_epi16(x0, pairs(0, 0)), _mm_madd_epi16(x1, pairs(1, 0)));
    __m128i b = _mm_add_epi32(_mm_madd_epi16(x2, pairs(2, 0)), _mm_madd_epi16(x3, pairs(3, 0)));
    *lo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a, b), round), 15);
    a = _mm_add_epi32(_mm_madd_epi16(x0, pairs(0, 1)), _mm_madd_epi16(x1, pairs(1, 1)));
    b = _mm_add_epi32(_mm_madd_epi16(x2, pairs(2, 1)), _mm_madd_epi16(x3, pairs(3, 1)));
    *hi = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a, b), round), 15);
}

void transpose8x8(__m128i* r)
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// The low 9 bits of each 32-bit lane read as signed.
__m128i sext9_epi32(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 23), 23); }
__m128i sext9_epi16(__m128i v) { return _mm_srai_epi16(_mm_slli_epi16(v, 7), 7); }
__m128i clamp8_epi16(__m128i v) { return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(127)), _mm_set1_epi16(-128)); }

// A constant pair for _mm_madd_epi16 over (cr, cb) lanes.
__m128i coefficients(int16_t for_cr, int16_t for_cb)
{
    return _mm_set1_epi32(int32_t(uint32_t(uint16_t(for_cr)) | (uint32_t(uint16_t(for_cb)) << 16)));
}

// Four chrominance terms (32-bit lanes) as eight 16-bit lanes, each twice (two pixels share one).
__m128i widen_pairs(__m128i terms)
{
    const __m128i packed = _mm_packs_epi32(terms, terms);
    return _mm_unpacklo_epi16(packed, packed);
}

// One colour component: Y plus its chrominance term, wrapped to 9 bits, clamped, as bytes.
__m128i component_bytes(__m128i y, __m128i term, bool signed_out)
{
    const __m128i v = clamp8_epi16(sext9_epi16(_mm_add_epi16(y, term)));
    return signed_out ? _mm_packs_epi16(v, v) : _mm_packus_epi16(_mm_add_epi16(v, _mm_set1_epi16(128)), v);
}

}  // namespace

void mdec_idct_prepare(const int16_t* held, MdecIdctPlan* plan)
{
    for (int half = 0; half < 2; ++half) {
        const __m128i a = load8(held + (4 * half + 0) * kSide), b = load8(held + (4 * half + 1) * kSide);
        const __m128i c = load8(held + (4 * half + 2) * kSide), d = load8(held + (4 * half + 3) * kSide);
        const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
        const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
        const __m128i col[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                                _mm_unpackhi_epi64(t2, t3)};
        for (int j = 0; j < 4; ++j)
            _mm_store_si128(reinterpret_cast<__m128i*>(plan->pairs[j][half]), col[j]);
    }
}

void idct_block_sse2(int16_t* block, const MdecIdctPlan& plan)
{
    __m128i rows[kSide];
    __m128i lo, hi;
    for (int r = 0; r < kSide; ++r) {
        transform_row(load8(block + r * kSide), plan, &lo, &hi);
        rows[r] = _mm_packs_epi32(lo, hi);
    }
    transpose8x8(rows);
    for (int c = 0; c < kSide; ++c) {
        transform_row(rows[c], plan, &lo, &hi);
        store8(block + c * kSide, clamp8_epi16(_mm_packs_epi32(sext9_epi32(lo), sext9_epi32(hi))));
    }
}

void mdec_encode_row24_sse2(const int16_t* y, const int16_t* cr, const int16_t* cb, bool signed_out, uint8_t* out)
{
    const __m128i crv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
    const __m128i cbv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
    const __m128i pair = _mm_unpacklo_epi16(crv, cbv);
    const __m128i round = _mm_set1_epi32(128);
    const __m128i r_term = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pair, coefficients(359, 0)), round), 8);
    const __m128i g_cb = _mm_and_si128(_mm_madd_epi16(pair, coefficients(0, -88)), _mm_set1_epi32(~31));
    const __m128i g_cr = _mm_and_si128(_mm_madd_epi16(pair, coefficients(-183, 0)), _mm_set1_epi32(~7));
    const __m128i g_term = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(g_cb, g_cr), round), 8);
    const __m128i b_term = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pair, coefficients(0, 454)), round), 8);

    const __m128i luma = load8(y);
    const __m128i r = component_bytes(luma, widen_pairs(r_term), signed_out);
    const __m128i g = component_bytes(luma, widen_pairs(g_term), signed_out);
    const __m128i b = component_bytes(luma, widen_pairs(b_term), signed_out);
    const __m128i rg = _mm_unpacklo_epi8(r, g);
    const __m128i b0 = _mm_unpacklo_epi8(b, _mm_setzero_si128());
    alignas(16) uint32_t pixels[kSide];
    _mm_store_si128(reinterpret_cast<__m128i*>(pixels), _mm_unpacklo_epi16(rg, b0));
    _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 4), _mm_unpackhi_epi16(rg, b0));
    // Each pixel's fourth byte is overwritten by the next pixel; the last one writes three bytes.
    for (int i = 0; i < kSide - 1; ++i)
        std::memcpy(out + 3 * i, &pixels[i], 4);
    std::memcpy(out + 3 * (kSide - 1), &pixels[kSide - 1], 3);
}

void mdec_convert_mono(const int16_t* block, bool signed_out, uint8_t* out)
{
    const __m128i flip = _mm_set1_epi8(signed_out ? 0 : char(0x80));
    for (int i = 0; i < kMdecBlockSize; i += 2 * kSide) {
        const __m128i bytes = _mm_packs_epi16(load8(block + i), load8(block + i + kSide));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(bytes, flip));
    }
}
