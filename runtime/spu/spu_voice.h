// A voice's operations (spu_voice.cpp) and its per-sample steps: Gaussian interpolation of its
// block samples and the pitch counter, which run for every voice and sample, so they are inline.
#pragma once

#include <emmintrin.h>

#include "runtime/spu/spu_gauss_table.h"
#include "runtime/spu/spu_state.h"

// Key on and off, block decoding and the look-ahead over the blocks to come (spu_voice.cpp).
void spu_voice_key_on(int voice);
void spu_voice_key_off(int voice);
// Decodes the next block of `voice` into its record `v` (the sample index has reached the end of
// the block; the mixer may keep the index elsewhere meanwhile, and decoding resets it).
void spu_voice_decode(int voice, SpuVoice* v);
// Whether the next `blocks` blocks the voice decodes, following its loop flags as decoding does,
// all lie at or above `low_end` and end at or below `high_start`.
bool spu_voice_blocks_avoid(const SpuVoice& v, int blocks, uint32_t low_end, uint32_t high_start);

// Decodes a block when the sample index has reached the end of the current one.
inline void spu_voice_decode_if_due(int voice, SpuVoice* v)
{
    if (v->sample_index >= kSpuBlockSamples)
        spu_voice_decode(voice, v);
}

// The voice's sample at a position (a block sample and the phase after it), before the envelope;
// spu_voice_sample takes the voice's own position, and a noise voice plays the noise generator
// instead of its samples. It fits 16 bits: no position's weights sum above 0x8000 in magnitude.
inline int16_t spu_voice_interpolate(const SpuVoice& v, uint32_t sample_index, uint32_t phase)
{
    const int16_t* s = v.window + sample_index;  // s[0..3] are block samples i-3 .. i
    const std::array<int16_t, 4>& w = spu_gauss_quads[(phase >> 4) & 0xFF];
    // Two multiply-adds of 16-bit pairs give the same 32-bit sum: no pair of 16-bit products
    // reaches 2^31.
    const __m128i products = _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w.data())),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
    return int16_t((_mm_cvtsi128_si32(products) + _mm_cvtsi128_si32(_mm_srli_si128(products, 4))) >> 15);
}

inline int16_t spu_voice_sample(const SpuVoice& v, bool noise, uint16_t noise_lfsr)
{
    return noise ? int16_t(noise_lfsr) : spu_voice_interpolate(v, v.sample_index, v.phase);
}

// Moves the phase on by the pitch (low 14 bits), one block sample per 4096, stopping at the end of
// the block (the rest of the phase stays for the next sample). The voice's block is decoded first,
// so its sample index lies inside the block.
inline void spu_voice_advance_position(uint32_t* sample_index, uint32_t* phase, uint16_t pitch)
{
    *phase += pitch & kSpuPitchMask;
    const uint32_t room = kSpuBlockSamples - *sample_index;
    const uint32_t steps = std::min(*phase / kSpuPhaseOne, room);
    *sample_index += steps;
    *phase -= steps * kSpuPhaseOne;
}

inline void spu_voice_advance(SpuVoice* v, uint16_t pitch) { spu_voice_advance_position(&v->sample_index, &v->phase, pitch); }
