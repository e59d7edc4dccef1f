// A voice's per-sample steps: Gaussian interpolation of its block samples and the pitch counter.
// They run for every voice and sample, so they are inline.
#pragma once

#include "runtime/spu/spu_gauss_table.h"
#include "runtime/spu/spu_internal.h"

// Decodes a block when the sample index has reached the end of the current one.
inline void spu_voice_decode_if_due(int voice)
{
    if (g_spu.voices[voice].sample_index >= kSpuBlockSamples)
        spu_voice_decode(voice);
}

// The voice's output at its position, scaled by the envelope level before this sample's step; a
// noise voice plays the noise generator instead of its samples.
inline int32_t spu_voice_output(const SpuVoice& v, bool noise, uint16_t noise_lfsr)
{
    int32_t sample;
    if (noise) {
        sample = int16_t(noise_lfsr);
    } else {
        const int16_t* s = v.window + v.sample_index;  // s[0..3] are block samples i-3 .. i
        const std::array<int16_t, 4>& w = spu_gauss_quads[(v.phase >> 4) & 0xFF];
        sample = (w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3]) >> 15;
    }
    return clamp16((sample * int32_t(v.env_level)) >> 15);
}

// Moves the phase on by the pitch (low 14 bits), one block sample per 4096, stopping at the end of
// the block (the rest of the phase stays for the next sample).
inline void spu_voice_advance(SpuVoice* v, uint16_t pitch)
{
    v->phase += pitch & kSpuPitchMask;
    const uint32_t room = v->sample_index < kSpuBlockSamples ? kSpuBlockSamples - v->sample_index : 0;
    const uint32_t steps = std::min(v->phase / kSpuPhaseOne, room);
    v->sample_index += steps;
    v->phase -= steps * kSpuPhaseOne;
}
