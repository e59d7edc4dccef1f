// The GTE's vector path on AVX2 lanes: the lighting commands (NCS/NCT, NCCS/NCCT, NCDS/NCDT) with
// the vertices side by side in 64-bit lanes. Chosen at start when the processor has AVX2; the
// scalar commands stay the reference and run wherever this path does not.
#pragma once

#include <cstdint>

namespace Corvane::GTE {

enum class LightKind { kNormal, kNormalColour, kNormalDepth };

// True while the vector path is in use.
[[gnu::visibility("hidden")]] extern bool s_gte_simd;

// Whether this processor can run the vector path.
bool gte_simd_available();
// Turns the vector path on or off (it stays off where the processor lacks AVX2). Tests hold the
// two paths to each other with it.
void gte_simd_select(bool on);

// Runs one lighting command over the backing and returns true; returns false, leaving the backing
// untouched, when a 32-bit base (BK, or FC for the depth cue) is large enough that a 44-bit sum may
// overflow, which only the scalar path follows.
template <LightKind Kind, int Count, bool SF, bool LM>
bool light_simd(uint32_t* data, uint32_t* ctrl);

}  // namespace Corvane::GTE
