// The lighting commands on AVX2 lanes: vertex k of a command in 64-bit lane k, one register per
// row, so the three rows are independent chains and the matrices are broadcast constants. The
// values follow the scalar commands exactly: products and sums in 64 bits, MAC as the low 32 bits
// of the shifted sum, each limit and its FLAG bit per row. Only the low 32 bits of a lane carry a
// 32-bit value (the multiplies read no more), so no lane is ever narrowed or widened.
#include "runtime/gte/gte_simd.h"

#include <immintrin.h>

#include "runtime/gte/gte_state.h"

namespace Corvane::GTE {

bool s_gte_simd = gte_simd_available();

bool gte_simd_available()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

void gte_simd_select(bool on) { s_gte_simd = on && gte_simd_available(); }

// Everything below uses AVX2; the commands reach it only when the processor has it. GCC names the
// target for a stretch of the file, clang for every function declared in it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

constexpr int kFractionBits = 12;
constexpr int kColourShift = 4;
constexpr int kProductShift = 4;
constexpr int kMacSafeBits = 42;  // a base below 2^42 in magnitude keeps every partial sum in 44 bits
constexpr int32_t kIrMin = -0x8000;
constexpr int32_t kIrMax = 0x7FFF;
constexpr int32_t kColourMax = 0xFF;
constexpr int kRows = 3;
constexpr int kByteBits = 8;
constexpr int kDwordsPerLane = 2;

using Rows = __m256i[kRows];

template <int Count, bool SF, bool LM>
struct Lanes {
    static constexpr int shift = SF ? kFractionBits : 0;
    // The movemask bits of the low 32 bits of the lanes in use.
    static constexpr int kLaneBits = Count == 1 ? 0x01 : 0x15;
    Rows llm[kRows], lcm[kRows];  // [row][column], each element in every lane
    Rows bk, fc;                  // BK << 12, FC << 12 in every lane
    Rows bytes;                   // R, G, B of RGBC, times 16
    __m256i ir0;
    uint32_t flag = 0;

    static void matrix(const uint32_t* w, Rows (&m)[kRows])
    {
        int16_t e[9];
        for (int k = 0; k < 4; ++k) {
            e[2 * k] = int16_t(w[k]);
            e[2 * k + 1] = int16_t(w[k] >> 16);
        }
        e[8] = int16_t(w[4]);
        for (int i = 0; i < kRows; ++i)
            for (int j = 0; j < kRows; ++j)
                m[i][j] = _mm256_set1_epi64x(e[kRows * i + j]);
    }

    // Each of w[0..2] << 12 in every lane; false when one is too large for the plain sum.
    static bool shifted12(const uint32_t* w, Rows& out)
    {
        bool small = true;
        for (int i = 0; i < kRows; ++i) {
            const int64_t v = int64_t(int32_t(w[i])) * (int64_t(1) << kFractionBits);
            small &= (uint64_t(v + (int64_t(1) << kMacSafeBits)) >> (kMacSafeBits + 1)) == 0;
            out[i] = _mm256_set1_epi64x(v);
        }
        return small;
    }

    static __m256i mul(__m256i a, __m256i b) { return _mm256_mul_epi32(a, b); }

    // base + m * v, row by row.
    static void mat_vec(const Rows (&m)[kRows], const Rows& base, const Rows& v, Rows& out)
    {
        #pragma GCC unroll 3
        for (int i = 0; i < kRows; ++i) {
            __m256i s = _mm256_add_epi64(base[i], mul(m[i][0], v[0]));
            s = _mm256_add_epi64(s, mul(m[i][1], v[1]));
            out[i] = _mm256_add_epi64(s, mul(m[i][2], v[2]));
        }
    }

    __m256i clamp(__m256i v, int32_t lo, int32_t hi, uint32_t bit)
    {
        const __m256i c = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(lo)), _mm256_set1_epi32(hi));
        const int same = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(c, v)));
        flag |= (~same & kLaneBits) ? bit : 0;
        return c;
    }

    // MAC1..3 (the low 32 bits of sum >> shift) and IR1..3.
    void mac_ir(const Rows& sum, Rows& mac, Rows& ir, bool lm_on)
    {
        #pragma GCC unroll 3
        for (int i = 0; i < kRows; ++i) {
            mac[i] = _mm256_srli_epi64(sum[i], shift);
            ir[i] = clamp(mac[i], lm_on ? 0 : kIrMin, kIrMax, kFlagIr[i]);
        }
    }

    // (R * IR1, G * IR2, B * IR3) << 4, exact in 64 bits.
    void colour_product(const Rows& ir, Rows& out) const
    {
        #pragma GCC unroll 3
        for (int i = 0; i < kRows; ++i)
            out[i] = mul(ir[i], bytes[i]);
    }

    // Interpolates the unshifted value m towards the far colour by IR0.
    void depth_cue(const Rows& m, Rows& mac, Rows& ir)
    {
        Rows sum;
        #pragma GCC unroll 3
        for (int i = 0; i < kRows; ++i) {
            const __m256i diff = _mm256_srli_epi64(_mm256_sub_epi64(fc[i], m[i]), shift);
            const __m256i cue = clamp(diff, kIrMin, kIrMax, kFlagIr[i]);
            sum[i] = _mm256_add_epi64(m[i], mul(cue, ir0));
        }
        mac_ir(sum, mac, ir, LM);
    }

    // The colour FIFO words of every lane (low 32 bits), without RGBC's code byte.
    __m256i colour_words(const Rows& mac)
    {
        __m256i w = _mm256_setzero_si256();
        #pragma GCC unroll 3
        for (int i = 0; i < kRows; ++i) {
            const __m256i c = clamp(_mm256_srai_epi32(mac[i], kColourShift), 0, kColourMax, kFlagColour[i]);
            w = _mm256_or_si256(w, _mm256_slli_epi32(c, kByteBits * i));
        }
        return w;
    }
};

// The low 32 bits of lane k.
template <int K>
uint32_t lane(__m256i v)
{
    return uint32_t(_mm256_extract_epi32(v, kDwordsPerLane * K));
}

}  // namespace

template <LightKind Kind, int Count, bool SF, bool LM>
bool light_simd(uint32_t* data, uint32_t* ctrl)
{
    using L = Lanes<Count, SF, LM>;
    L l;
    if (!L::shifted12(ctrl + kRBK, l.bk))
        return false;
    if constexpr (Kind == LightKind::kNormalDepth) {
        if (!L::shifted12(ctrl + kRFC, l.fc))
            return false;
        l.ir0 = _mm256_set1_epi64x(int16_t(data[kIR0]));
    }
    L::matrix(ctrl + kL11L12, l.llm);
    L::matrix(ctrl + kLR1LR2, l.lcm);
    const uint32_t rgbc = data[kRGBC];
    for (int i = 0; i < kRows; ++i)
        l.bytes[i] = _mm256_set1_epi64x(int64_t((rgbc >> (kByteBits * i)) & 0xFF) << kProductShift);

    // Component j of vertex k in lane k of v[j].
    int16_t c[kRows][4] = {};
    for (int k = 0; k < Count; ++k) {
        const uint32_t xy = data[kVXY0 + 2 * k];
        c[0][k] = int16_t(xy);
        c[1][k] = int16_t(xy >> 16);
        c[2][k] = int16_t(data[kVZ0 + 2 * k]);
    }
    Rows v;
    for (int j = 0; j < kRows; ++j)
        v[j] = _mm256_setr_epi64x(c[j][0], c[j][1], c[j][2], c[j][3]);

    static constexpr Rows kNoBase = {};
    Rows sum, mac, ir;
    L::mat_vec(l.llm, kNoBase, v, sum);
    l.mac_ir(sum, mac, ir, LM);
    L::mat_vec(l.lcm, l.bk, ir, sum);
    l.mac_ir(sum, mac, ir, LM);
    if constexpr (Kind != LightKind::kNormal) {
        Rows m;
        l.colour_product(ir, m);
        if constexpr (Kind == LightKind::kNormalColour)
            l.mac_ir(m, mac, ir, LM);
        else
            l.depth_cue(m, mac, ir);
    }
    const __m256i words = l.colour_words(mac);

    const uint32_t code = rgbc & 0xFF000000u;
    if constexpr (Count == 3) {
        data[kRGB0] = lane<0>(words) | code;
        data[kRGB1] = lane<1>(words) | code;
        data[kRGB2] = lane<2>(words) | code;
    } else {
        data[kRGB0] = data[kRGB1];
        data[kRGB1] = data[kRGB2];
        data[kRGB2] = lane<0>(words) | code;
    }
    constexpr int kLast = Count - 1;
    for (int i = 0; i < kRows; ++i) {
        data[kMAC1 + i] = lane<kLast>(mac[i]);
        data[kIR1 + i] = uint32_t(int32_t(int16_t(lane<kLast>(ir[i]))));
    }
    const uint32_t colour = packed_colour(data[kIR1], data[kIR2], data[kIR3]);
    data[kIRGB] = colour;
    data[kORGB] = colour;
    ctrl[kFLAG] = (l.flag & kFlagErrorMask) ? (l.flag | kFlagError) : l.flag;
    return true;
}

#define CORVANE_LIGHT_SIMD(kind, count)                                                   \
    template bool light_simd<LightKind::kind, count, false, false>(uint32_t*, uint32_t*); \
    template bool light_simd<LightKind::kind, count, false, true>(uint32_t*, uint32_t*);  \
    template bool light_simd<LightKind::kind, count, true, false>(uint32_t*, uint32_t*);  \
    template bool light_simd<LightKind::kind, count, true, true>(uint32_t*, uint32_t*);
CORVANE_LIGHT_SIMD(kNormal, 1)
CORVANE_LIGHT_SIMD(kNormal, 3)
CORVANE_LIGHT_SIMD(kNormalColour, 1)
CORVANE_LIGHT_SIMD(kNormalColour, 3)
CORVANE_LIGHT_SIMD(kNormalDepth, 1)
CORVANE_LIGHT_SIMD(kNormalDepth, 3)
#undef CORVANE_LIGHT_SIMD

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace Corvane::GTE
