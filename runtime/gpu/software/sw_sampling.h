// Texture sampling of the software rasteriser: texture window, texture pages of 4, 8 and 15 bits,
// colour look-up tables, the bilinear filter and its UV limits. Texels always come from the 1x VRAM.
#pragma once

#include <cstdint>

#include "runtime/gpu/software/sw_internal.h"

inline constexpr int SW_TEXTURE_WINDOW_UNIT = 8;
inline constexpr int SW_TEXPAGE_X_UNIT = 64;
inline constexpr int SW_TEXPAGE_Y_UNIT = 256;
inline constexpr int SW_UV_MASK = 255;

// The look-up state of one textured primitive, decoded once from the texture page word, the CLUT
// position and the texture window.
struct TextureSource {
    const uint16_t* vram;
    int page_x;    // 64 * page x
    int page_y;    // 256 * page y
    int depth;     // 0 = 4-bit, 1 = 8-bit, 2 = 15-bit
    const uint16_t* clut_row;
    int clut_x;
    int clut_y;    // row of clut_row
    int and_u, or_u, and_v, or_v;  // the texture window as a mask and a fill
    bool window;                   // a texture window is set (no UV clamping when filtering)
};

inline constexpr int SW_DEPTH_4BIT = 0;
inline constexpr int SW_DEPTH_8BIT = 1;
inline constexpr int SW_DEPTH_15BIT = 2;

TextureSource sw_texture_source(uint16_t texpage, uint16_t clut_x, uint16_t clut_y);

// True when the 1x VRAM rectangle (x0..x1, y0..y1, inclusive, inside VRAM) meets a pixel that the
// texture's look-ups can read: its texture page or its CLUT.
bool sw_texture_reads_overlap(const TextureSource& ts, int x0, int y0, int x1, int y1);

// texel_fetch: u and v already reduced to 0-255.
inline uint16_t sw_texel_fetch(const TextureSource& ts, int u, int v)
{
    u = (u & ts.and_u) | ts.or_u;
    v = (v & ts.and_v) | ts.or_v;
    const uint16_t* row = ts.vram + ((v + ts.page_y) & SW_VRAM_Y_MASK) * SW_VRAM_W;
    switch (ts.depth) {
    case SW_DEPTH_4BIT: {
        const uint16_t word = row[(ts.page_x + (u >> 2)) & SW_VRAM_X_MASK];
        return ts.clut_row[(ts.clut_x + ((word >> ((u & 3) * 4)) & 0xF)) & SW_VRAM_X_MASK];
    }
    case SW_DEPTH_8BIT: {
        const uint16_t word = row[(ts.page_x + (u >> 1)) & SW_VRAM_X_MASK];
        return ts.clut_row[(ts.clut_x + ((word >> ((u & 1) * 8)) & 0xFF)) & SW_VRAM_X_MASK];
    }
    default:
        return row[(ts.page_x + u) & SW_VRAM_X_MASK];
    }
}

// texel_fetch_bilinear: u and v in texel units (callers add the pass's offset, sw_bilinear_offset).
uint16_t sw_texel_fetch_bilinear(const TextureSource& ts, float u, float v);

// 0.5 / s - 1/64: where a pass of scale s samples inside each texel.
float sw_bilinear_offset(int scale);

// UV limits of a filtered rectangle: origin and signed extent per axis.
void sw_uv_limits_rect(int u, int w, int v, int h);
// UV limits of a filtered triangle from its screen positions and texture coordinates.
void sw_uv_limits_triangle(const int x[3], const int y[3], const int u[3], const int v[3]);

// The textured pixel colour before blending: raw texel or modulated by (mr, mg, mb).
inline uint16_t sw_texel_colour(uint16_t texel, bool raw, int mr, int mg, int mb)
{
    return raw ? uint16_t(texel & SW_COLOUR_BITS) : sw_modulate(texel, mr, mg, mb);
}
