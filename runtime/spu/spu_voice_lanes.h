// One voice's envelope and volume products over a span of output frames, eight frames to a
// vector: each frame's sample times its envelope level (>> 15, clamped to 16 bits), then times its
// left and right volume (>> 15), added to the span's dry sums and, for a reverb voice, to its
// reverb input.
#pragma once

#include <emmintrin.h>

#include "runtime/spu/spu_state.h"

inline constexpr int kSpuLaneWidth = 8;     // 16-bit lanes in a vector
inline constexpr int kSpuSpanFrames = 256;  // the most frames a span holds
static_assert(kSpuSpanFrames % kSpuLaneWidth == 0, "a span fills whole vectors");

// One voice's inputs frame by frame, and its sample after the envelope (the result).
struct SpuVoiceSpan {
    alignas(16) int16_t sample[kSpuSpanFrames];
    alignas(16) int16_t env[kSpuSpanFrames];
    alignas(16) int16_t vol_l[kSpuSpanFrames];
    alignas(16) int16_t vol_r[kSpuSpanFrames];
    alignas(16) int16_t out[kSpuSpanFrames];
};

// Every voice's products summed frame by frame.
struct SpuSpanSums {
    alignas(16) int32_t dry_l[kSpuSpanFrames];
    alignas(16) int32_t dry_r[kSpuSpanFrames];
    alignas(16) int32_t rev_l[kSpuSpanFrames];
    alignas(16) int32_t rev_r[kSpuSpanFrames];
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

inline __m128i load(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// Adds four 32-bit lanes at p and four more behind them.
inline void add_to(int32_t* p, __m128i lo, __m128i hi)
{
    __m128i* at = reinterpret_cast<__m128i*>(p);
    _mm_store_si128(at, _mm_add_epi32(_mm_load_si128(at), lo));
    _mm_store_si128(at + 1, _mm_add_epi32(_mm_load_si128(at + 1), hi));
}

}  // namespace spu_lanes

// Fills the first `frames` frames of `p` with `v`, in whole vectors (an array of a span's length
// holds them).
template <typename T>
inline void spu_fill_frames(T* p, int frames, __m128i v)
{
    constexpr int kPerVector = int(sizeof(__m128i) / sizeof(T));
    __m128i* at = reinterpret_cast<__m128i*>(p);
    for (int f = 0; f < frames; f += kPerVector)
        _mm_store_si128(at++, v);
}

// One frame's sums.
struct SpuFrameSums {
    int32_t dry_l, dry_r, rev_l, rev_r;
};

// One voice's products at one frame added to the frame's sums, as its lane of a vector computes
// them; gives its sample after the envelope.
inline int16_t spu_mix_products(int32_t sample, int32_t env, int32_t vol_l, int32_t vol_r, bool reverb, SpuFrameSums* sums)
{
    const int32_t out = clamp16((sample * env) >> spu_lanes::kVolumeShift);
    const int32_t l = (out * vol_l) >> spu_lanes::kVolumeShift;
    const int32_t r = (out * vol_r) >> spu_lanes::kVolumeShift;
    sums->dry_l += l;
    sums->dry_r += r;
    if (reverb) {
        sums->rev_l += l;
        sums->rev_r += r;
    }
    return int16_t(out);
}

// Frame f of a span's products.
inline void spu_mix_frame(SpuVoiceSpan* v, int f, bool reverb, SpuSpanSums* sums)
{
    SpuFrameSums s{sums->dry_l[f], sums->dry_r[f], sums->rev_l[f], sums->rev_r[f]};
    v->out[f] = spu_mix_products(v->sample[f], v->env[f], v->vol_l[f], v->vol_r[f], reverb, &s);
    sums->dry_l[f] = s.dry_l;
    sums->dry_r[f] = s.dry_r;
    sums->rev_l[f] = s.rev_l;
    sums->rev_r[f] = s.rev_r;
}

// The products of the first frames in whole vectors added to the sums; gives the frames done.
inline int spu_mix_vectors(SpuVoiceSpan* v, int frames, bool reverb, SpuSpanSums* sums)
{
    using namespace spu_lanes;
    int f = 0;
    for (; f + kSpuLaneWidth <= frames; f += kSpuLaneWidth) {
        __m128i lo, hi;
        product_shift(load(v->sample + f), load(v->env + f), &lo, &hi);
        const __m128i out = _mm_packs_epi32(lo, hi);  // saturating: the 16-bit clamp
        _mm_store_si128(reinterpret_cast<__m128i*>(v->out + f), out);
        __m128i r_lo, r_hi;
        product_shift(out, load(v->vol_l + f), &lo, &hi);
        product_shift(out, load(v->vol_r + f), &r_lo, &r_hi);
        add_to(sums->dry_l + f, lo, hi);
        add_to(sums->dry_r + f, r_lo, r_hi);
        if (reverb) {
            add_to(sums->rev_l + f, lo, hi);
            add_to(sums->rev_r + f, r_lo, r_hi);
        }
    }
    return f;
}

// The products of the first `frames` frames added to the sums: whole vectors, then the frames
// left one by one.
inline void spu_mix_span(SpuVoiceSpan* v, int frames, bool reverb, SpuSpanSums* sums)
{
    for (int f = frames >= kSpuLaneWidth ? spu_mix_vectors(v, frames, reverb, sums) : 0; f < frames; ++f)
        spu_mix_frame(v, f, reverb, sums);
}
