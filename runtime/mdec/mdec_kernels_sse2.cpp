// The vectorised kernels (SSE2): the two passes of the inverse DCT as multiply-add of coefficient
// pairs, the eight-pixel colour conversion and the monochrome byte conversion. Each gives exactly
// the plain kernels' results; the start-up self-test holds them to that.
#include <emmintrin.h>

#include <cstring>

#include "runtime/mdec/mdec_kernels_sse2.h"

namespace {

inline constexpr int kSide = 8;

__m128i load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store8(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// y[k] = sum over n of held[k][n] x row[n], as two vectors of four 32-bit sums (k 0-3, 4-7), with the
// transform's rounding and shift applied. Only the first `pairs` coefficient pairs of the row are
// looked at: the caller knows the rest are zero.
template <int pairs>
inline __attribute__((always_inline)) void transform_row(__m128i row, const MdecIdctPlan& plan, __m128i* lo, __m128i* hi)
{
    const auto pair_of = [&plan](int j, int half) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(plan.pairs[j][half]));
    };
    const __m128i x[4] = {_mm_shuffle_epi32(row, 0x00), _mm_shuffle_epi32(row, 0x55), _mm_shuffle_epi32(row, 0xAA),
                          _mm_shuffle_epi32(row, 0xFF)};
    __m128i a = _mm_set1_epi32(0x4000), b = a;
#pragma GCC unroll 4
    for (int j = 0; j < pairs; ++j) {
        a = _mm_add_epi32(a, _mm_madd_epi16(x[j], pair_of(j, 0)));
        b = _mm_add_epi32(b, _mm_madd_epi16(x[j], pair_of(j, 1)));
    }
    *lo = _mm_srai_epi32(a, 15);
    *hi = _mm_srai_epi32(b, 15);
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

namespace {

// Transforms the block's rows in place; a row of zero coefficients stays zero (most rows of a coded
// block are). Returns the rows up to the last non-zero one.
template <int pairs>
int first_pass(__m128i* rows, const MdecIdctPlan& plan)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lo, hi;
    int used = 0;
    for (int r = 0; r < kSide; ++r) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(rows[r], zero)) == 0xFFFF)
            continue;
        transform_row<pairs>(rows[r], plan, &lo, &hi);
        rows[r] = _mm_packs_epi32(lo, hi);
        used = r + 1;
    }
    return used;
}

template <int pairs>
void second_pass(const __m128i* rows, const MdecIdctPlan& plan, int16_t* block)
{
    __m128i lo, hi;
#pragma GCC unroll 8
    for (int c = 0; c < kSide; ++c) {
        transform_row<pairs>(rows[c], plan, &lo, &hi);
        store8(block + c * kSide, clamp8_epi16(_mm_packs_epi32(sext9_epi32(lo), sext9_epi32(hi))));
    }
}

}  // namespace

void idct_block_sse2(int16_t* block, const MdecIdctPlan& plan)
{
    __m128i rows[kSide];
    const __m128i zero = _mm_setzero_si128();
    __m128i any = zero;
    for (int r = 0; r < kSide; ++r) {
        rows[r] = load8(block + r * kSide);
        any = _mm_or_si128(any, rows[r]);
    }
    // Coefficient columns beyond the last non-zero one need no multiply in the first pass.
    const uint32_t nonzero_bytes = ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero))) & 0xFFFF;
    const int columns = nonzero_bytes == 0 ? 0 : (32 - __builtin_clz(nonzero_bytes) + 1) / 2;
    int used;
    if (columns <= 2)
        used = first_pass<1>(rows, plan);
    else if (columns <= 4)
        used = first_pass<2>(rows, plan);
    else
        used = first_pass<4>(rows, plan);
    transpose8x8(rows);
    // Block row r became column r of the intermediate: columns beyond `used` are zero.
    if (used <= 2)
        second_pass<1>(rows, plan, block);
    else if (used <= 4)
        second_pass<2>(rows, plan, block);
    else
        second_pass<4>(rows, plan, block);
}

namespace {

// The chrominance terms of four chrominance pairs, each widened to the two pixels it covers.
struct ChromaTerms {
    __m128i r, g, b;
};

ChromaTerms chroma_terms(const int16_t* cr, const int16_t* cb)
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
    return {widen_pairs(r_term), widen_pairs(g_term), widen_pairs(b_term)};
}

// Eight pixels of luminance y with their terms, as 24 bytes.
void emit_row24(const int16_t* y, const ChromaTerms& t, bool signed_out, uint8_t* out)
{
    const __m128i luma = load8(y);
    const __m128i r = component_bytes(luma, t.r, signed_out);
    const __m128i g = component_bytes(luma, t.g, signed_out);
    const __m128i b = component_bytes(luma, t.b, signed_out);
    const __m128i rg = _mm_unpacklo_epi8(r, g);
    const __m128i b0 = _mm_unpacklo_epi8(b, _mm_setzero_si128());
    // Four pixels (R, G, B, 0) per vector, then each 64-bit pair packed to six bytes and the pairs
    // closed up: 12 bytes per vector, stored as 16 + 8 bytes.
    const __m128i six_bytes = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const auto pack_pairs = [&six_bytes](__m128i v) {
        return _mm_or_si128(_mm_and_si128(v, six_bytes), _mm_andnot_si128(six_bytes, _mm_srli_epi64(v, 8)));
    };
    const __m128i low_six = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    const auto close_up = [&low_six](__m128i v) {
        return _mm_or_si128(_mm_and_si128(v, low_six), _mm_andnot_si128(low_six, _mm_srli_si128(v, 2)));
    };
    const __m128i first = close_up(pack_pairs(_mm_unpacklo_epi16(rg, b0)));
    const __m128i second = close_up(pack_pairs(_mm_unpackhi_epi16(rg, b0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(first, _mm_slli_si128(second, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(second, 4));
}

}  // namespace

void mdec_encode_row24_sse2(const int16_t* y, const int16_t* cr, const int16_t* cb, bool signed_out, uint8_t* out)
{
    emit_row24(y, chroma_terms(cr, cb), signed_out, out);
}

// Each chrominance half-row serves two pixel rows, so its terms are computed once for both.
void mdec_convert_macroblock24(const int16_t (*blocks)[kMdecBlockSize], bool signed_out, uint8_t* out)
{
    constexpr int kRowBytes = 3 * 2 * kSide;
    for (int cy = 0; cy < kSide; ++cy)
        for (int half = 0; half < 2; ++half) {
            const int chroma = cy * kSide + half * (kSide / 2);
            const ChromaTerms t = chroma_terms(blocks[0] + chroma, blocks[1] + chroma);
            const int16_t* luma = blocks[2 + (cy >= kSide / 2 ? 2 : 0) + half] + ((2 * cy) & (kSide - 1)) * kSide;
            uint8_t* at = out + (2 * cy) * kRowBytes + half * 3 * kSide;
            emit_row24(luma, t, signed_out, at);
            emit_row24(luma + kSide, t, signed_out, at + kRowBytes);
        }
}

void mdec_block_clear(int16_t* block)
{
    for (int i = 0; i < kMdecBlockSize; i += kSide)
        store8(block + i, _mm_setzero_si128());
}

void mdec_convert_mono(const int16_t* block, bool signed_out, uint8_t* out)
{
    const __m128i flip = _mm_set1_epi8(signed_out ? 0 : char(0x80));
    for (int i = 0; i < kMdecBlockSize; i += 2 * kSide) {
        const __m128i bytes = _mm_packs_epi16(load8(block + i), load8(block + i + kSide));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(bytes, flip));
    }
}
