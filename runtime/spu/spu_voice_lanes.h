// The voices' envelope and volume products, eight voices to a vector: each voice's sample times
// its envelope level (>> 15, clamped to 16 bits), then times its left and right volume (>> 15),
// summed over the voices for the dry mix and over the reverb voices for the reverb input.
#pragma once

#include <emmintrin.h>

#include "runtime/spu/spu_internal.h"

inline constexpr int kSpuLaneWidth = 8;  // 16-bit lanes in a vector
static_assert(kSpuVoices % kSpuLaneWidth == 0, "the voices fill whole vectors");

// One frame's per-voice inputs; a voice that is off has envelope 0.
struct SpuVoiceLanes {
    alignas(16) int16_t sample[kSpuVoices];
    alignas(16) int16_t env[kSpuVoices];
    alignas(16) int16_t vol_l[kSpuVoices];
    alignas(16) int16_t vol_r[kSpuVoices];
    alignas(16) int16_t out[kSpuVoices];  // result: the sample after the envelope
};

// Per voice, all ones where the voice feeds the reverb (32-bit lanes).
struct SpuReverbLanes {
    alignas(16) int32_t mask[kSpuVoices];
};

struct SpuLaneSums {
    int32_t dry_l, dry_r, rev_l, rev_r;
};

namespace spu_lanes {

inline constexpr int kVolumeShift = 15;

// a × b >> 15 of eight signed 16-bit lanes, as two vectors of four 32-bit lanes.
inline void product_shift(__m128i a, __m128i b, __m128i* lo, __m128i* hi)
{
    const __m128i low = _mm_mullo_epi16(a, b), high = _mm_mulhi_epi16(a, b);
    *lo = _mm_srai_epi32(_mm_unpacklo_epi16(low, high), kVolumeShift);
    *hi = _mm_srai_epi32(_mm_unpackhi_epi16(low, high), kVolumeShift);
}

inline int32_t sum_lanes(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

inline const __m128i* at(const int16_t* p) { return reinterpret_cast<const __m128i*>(p); }
inline const __m128i* at(const int32_t* p) { return reinterpret_cast<const __m128i*>(p); }

}  // namespace spu_lanes

// One voice's products added to the sums, as its lane of a vector group computes them; `out`
// takes its sample after the envelope.
inline void spu_mix_voice(SpuVoiceLanes* v, int n, bool reverb, SpuLaneSums* sums)
{
    const int32_t out = clamp16((int32_t(v->sample[n]) * v->env[n]) >> spu_lanes::kVolumeShift);
    v->out[n] = int16_t(out);
    const int32_t l = (out * v->vol_l[n]) >> spu_lanes::kVolumeShift;
    const int32_t r = (out * v->vol_r[n]) >> spu_lanes::kVolumeShift;
    sums->dry_l += l;
    sums->dry_r += r;
    if (reverb) {
        sums->rev_l += l;
        sums->rev_r += r;
    }
}

// The vector groups (bit g for voices 8g .. 8g + 7) that hold a voice of `voices`.
inline constexpr int kSpuLaneGroups = kSpuVoices / kSpuLaneWidth;
inline constexpr uint32_t kSpuLaneGroupMask = (1u << kSpuLaneWidth) - 1;
inline uint32_t spu_lane_groups(uint32_t voices)
{
    uint32_t groups = 0;
    for (int g = 0; g < kSpuLaneGroups; ++g)
        if (((voices >> (g * kSpuLaneWidth)) & kSpuLaneGroupMask) != 0)
            groups |= 1u << g;
    return groups;
}

// The products and sums over the groups in `groups`; a group left out holds only silent voices
// (sample or envelope 0), which add nothing, and its results in `out` are left as they were.
inline SpuLaneSums spu_mix_lanes(SpuVoiceLanes* v, const SpuReverbLanes& reverb, uint32_t groups)
{
    using namespace spu_lanes;
    __m128i dry_l = _mm_setzero_si128(), dry_r = dry_l, rev_l = dry_l, rev_r = dry_l;
    for (int g = 0; g < kSpuLaneGroups; ++g) {
        if (((groups >> g) & 1u) == 0)
            continue;
        const int n = g * kSpuLaneWidth;
        __m128i lo, hi;
        product_shift(_mm_load_si128(at(v->sample + n)), _mm_load_si128(at(v->env + n)), &lo, &hi);
        const __m128i out = _mm_packs_epi32(lo, hi);  // saturating: the 16-bit clamp
        _mm_store_si128(reinterpret_cast<__m128i*>(v->out + n), out);
        const __m128i mask_lo = _mm_load_si128(at(reverb.mask + n));
        const __m128i mask_hi = _mm_load_si128(at(reverb.mask + n + kSpuLaneWidth / 2));
        product_shift(out, _mm_load_si128(at(v->vol_l + n)), &lo, &hi);
        dry_l = _mm_add_epi32(dry_l, _mm_add_epi32(lo, hi));
        rev_l = _mm_add_epi32(rev_l, _mm_add_epi32(_mm_and_si128(lo, mask_lo), _mm_and_si128(hi, mask_hi)));
        product_shift(out, _mm_load_si128(at(v->vol_r + n)), &lo, &hi);
        dry_r = _mm_add_epi32(dry_r, _mm_add_epi32(lo, hi));
        rev_r = _mm_add_epi32(rev_r, _mm_add_epi32(_mm_and_si128(lo, mask_lo), _mm_and_si128(hi, mask_hi)));
    }
    return {sum_lanes(dry_l), sum_lanes(dry_r), sum_lanes(rev_l), sum_lanes(rev_r)};
}
