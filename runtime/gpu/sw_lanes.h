// Four pixels of a span computed at once. Lane-wise IEEE single-precision and integer arithmetic
// gives each pixel exactly the value of the one-pixel formulas; only the work is shared.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/gpu/sw_sampling.h"

using f32x4 = float __attribute__((vector_size(16)));
using i32x4 = int32_t __attribute__((vector_size(16)));
using u16x4 = uint16_t __attribute__((vector_size(8)));
using i16x4 = int16_t __attribute__((vector_size(8)));
inline constexpr int SW_LANES = 4;

inline i32x4 sw_trunc_lanes(f32x4 v) { return __builtin_convertvector(v, i32x4); }

// trunc(c) clamped to 0-31, in 16-bit lanes (interpolated channels stay far inside 16 bits), where
// the clamp is one instruction each way.
inline i16x4 sw_channel_lanes(f32x4 c)
{
    i16x4 v = __builtin_convertvector(sw_trunc_lanes(c), i16x4);
    v = v < 0 ? 0 : v;
    return v > SW_CHANNEL_MAX ? SW_CHANNEL_MAX : v;
}

// texel_fetch for four lanes of u and v (already AND 255), for one colour depth.
template <int Depth>
[[gnu::always_inline]] inline i32x4 sw_texel_fetch_lanes(const TextureSource& ts, i32x4 u, i32x4 v)
{
    u = (u & ts.and_u) | ts.or_u;
    v = (v & ts.and_v) | ts.or_v;
    const i32x4 row = ((v + ts.page_y) & SW_VRAM_Y_MASK) * SW_VRAM_W;
    // The four texels are built in registers: assembling a vector from four stores to memory would
    // stall on store forwarding.
    if constexpr (Depth == SW_DEPTH_15BIT) {
        const i32x4 at = row + ((ts.page_x + u) & SW_VRAM_X_MASK);
        return i32x4{ts.vram[at[0]], ts.vram[at[1]], ts.vram[at[2]], ts.vram[at[3]]};
    } else {
        // u / per_word as a shift: u is never negative here.
        constexpr int word_shift = Depth == SW_DEPTH_4BIT ? 2 : 1;
        constexpr int per_word = 1 << word_shift;
        constexpr int bits = 16 / per_word;
        constexpr int index_mask = (1 << bits) - 1;
        const i32x4 at = row + ((ts.page_x + (u >> word_shift)) & SW_VRAM_X_MASK);
        const i32x4 shift = (u & (per_word - 1)) * bits;
        const auto lookup = [&](int k) {
            const int index = (ts.vram[at[k]] >> shift[k]) & index_mask;
            return int32_t(ts.clut_row[(ts.clut_x + index) & SW_VRAM_X_MASK]);
        };
        return i32x4{lookup(0), lookup(1), lookup(2), lookup(3)};
    }
}

// Texture modulation of four texels by per-lane (or uniform) 5-bit factors. Products of two 5-bit
// values fit 16 bits, so the work is done in 16-bit lanes, which multiply in one step.
inline i32x4 sw_modulate_lanes(i32x4 texel, i16x4 mr, i16x4 mg, i16x4 mb)
{
    const i16x4 t = __builtin_convertvector(texel, i16x4);
    i16x4 r = ((t & 31) * mr) >> 4;
    i16x4 g = (((t >> 5) & 31) * mg) >> 4;
    i16x4 b = (((t >> 10) & 31) * mb) >> 4;
    r = r > SW_CHANNEL_MAX ? SW_CHANNEL_MAX : r;
    g = g > SW_CHANNEL_MAX ? SW_CHANNEL_MAX : g;
    b = b > SW_CHANNEL_MAX ? SW_CHANNEL_MAX : b;
    return __builtin_convertvector(r | (g << 5) | (b << 10), i32x4);
}

// The pixel write of four adjacent pixels when neither the mask test nor a blend applies: each lane
// whose texel is not 0x0000 gets its colour (with the mask-set bit); the others keep their pixel.
inline void sw_put_opaque_lanes(uint16_t* dst, i32x4 texel, i32x4 colour, uint16_t set_mask)
{
    u16x4 old;
    std::memcpy(&old, dst, sizeof old);
    const i16x4 transparent = __builtin_convertvector(texel == 0, i16x4);
    const u16x4 fresh = __builtin_convertvector(colour, u16x4) | set_mask;
    const u16x4 out = transparent ? old : fresh;
    std::memcpy(dst, &out, sizeof out);
}
