// Internals of the software rasteriser shared by its files: the drawing state, the draw targets of
// each pass, and the pixel write that every primitive uses. Inline where the span loops need it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/gpu/gpu_vram_dirty.h"

// v held to [lo, hi]; lo wins when the range is empty.
inline int sw_clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline constexpr int SW_VRAM_W = 1024;
inline constexpr int SW_VRAM_H = 512;
inline constexpr int SW_VRAM_X_MASK = SW_VRAM_W - 1;
inline constexpr int SW_VRAM_Y_MASK = SW_VRAM_H - 1;
inline constexpr int SW_MAX_SCALE = 4;
inline constexpr int SW_WIDE_SLOTS = 4;
inline constexpr uint16_t SW_MASK_BIT = 0x8000;
inline constexpr uint16_t SW_COLOUR_BITS = 0x7FFF;
inline constexpr int SW_CHANNEL_MAX = 31;
// Modulation value that leaves a texel channel unchanged: (t * 16) >> 4 == t.
inline constexpr int SW_MOD_NEUTRAL = 16;

// Drawing state (set by the setters of sw_state.cpp).
extern uint16_t* g_vram;
extern int g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int g_semi_trans_enabled;
extern int g_semi_trans_mode;
extern int g_mask_set_bit;
extern int g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern int g_raw_texture;
extern int g_texture_filter;
extern int g_uv_lim[4];
extern int g_precise_x16[3], g_precise_y16[3];
extern int g_precise_valid;
extern float g_perspective_q[3];
extern int g_perspective_valid;
extern uint64_t g_perspective_triangles;

// Scaled surfaces (owned by sw_surfaces.cpp).
extern int g_scale;
extern uint16_t* g_hr;
extern int g_hr_w, g_hr_h;
extern int g_wide_w, g_wide_off;
extern uint16_t* g_wide_surf[SW_WIDE_SLOTS];
extern int g_wide_base[SW_WIDE_SLOTS];
extern uint16_t* g_wide_cur;
extern int g_wide_cur_base;

// One draw target of a pass. A pixel is written only inside both the bounds and the clip rectangle
// (inclusive); coordinates never wrap.
struct RasterTarget {
    uint16_t* pixels;
    int width;
    int height;
    int scale;
    int clip_x1, clip_y1, clip_x2, clip_y2;
};

// The passes of a primitive, in drawing order: 1x always, hi-res when the buffer exists, native-wide
// when a surface is current.
RasterTarget sw_target_1x();
RasterTarget sw_target_hires();
RasterTarget sw_target_wide();
// Column of the native-wide surface for 1x column x (before scaling): x + margin - key.
inline int sw_wide_shift() { return g_wide_off - g_wide_cur_base; }

// The backdrop stretch of the native-wide pass. Asks the widescreen engine's gate once; true when the
// primitive's x coordinates are to be stretched.
bool sw_backdrop_stretch_applies();
// The stretched 1x x, rounded half away from zero.
int sw_backdrop_stretch_x(int x);

// Rounds s * (16.16 value) half away from zero.
int sw_round_precise(int scale, int32_t v16);

// The per-primitive part of the pixel write: mask flags and the blend equation, read once.
struct PixelPipe {
    bool check_mask;
    uint16_t set_mask;  // SW_MASK_BIT or 0
    bool semi;          // semi-transparency enabled
    int mode;           // blend equation 0-3
};

inline PixelPipe sw_pixel_pipe()
{
    return PixelPipe{g_mask_check_bit != 0, uint16_t(g_mask_set_bit ? SW_MASK_BIT : 0),
                     g_semi_trans_enabled != 0, g_semi_trans_mode};
}

// Channel positions of a 15-bit pixel: red bits 0-4, green 5-9, blue 10-14.
inline constexpr int SW_G_SHIFT = 5;
inline constexpr int SW_B_SHIFT = 10;

inline int sw_r(uint32_t c) { return int(c & SW_CHANNEL_MAX); }
inline int sw_g(uint32_t c) { return int((c >> SW_G_SHIFT) & SW_CHANNEL_MAX); }
inline int sw_b(uint32_t c) { return int((c >> SW_B_SHIFT) & SW_CHANNEL_MAX); }
inline uint16_t sw_rgb(int r, int g, int b) { return uint16_t(r | (g << SW_G_SHIFT) | (b << SW_B_SHIFT)); }

// The console's four semi-transparency equations, per 5-bit channel of back B and front F.
inline int sw_blend_channel(int b, int f, int mode)
{
    switch (mode) {
    case 0:
        return (b + f) >> 1;
    case 1:
        return b + f < SW_CHANNEL_MAX ? b + f : SW_CHANNEL_MAX;
    case 2:
        return b - f > 0 ? b - f : 0;
    default:
        return b + (f >> 2) < SW_CHANNEL_MAX ? b + (f >> 2) : SW_CHANNEL_MAX;
    }
}

inline uint16_t sw_blend(uint16_t back, uint16_t front, int mode)
{
    return sw_rgb(sw_blend_channel(sw_r(back), sw_r(front), mode), sw_blend_channel(sw_g(back), sw_g(front), mode),
                  sw_blend_channel(sw_b(back), sw_b(front), mode));
}

// Modulation factors are in sixteenths: 16 leaves a channel unchanged.
inline constexpr int SW_MOD_SHIFT = 4;

// Texture modulation of one texel: each channel min(31, (t * m) >> 4).
inline int sw_modulate_channel(int t, int m)
{
    const int v = (t * m) >> SW_MOD_SHIFT;
    return v < SW_CHANNEL_MAX ? v : SW_CHANNEL_MAX;
}

inline uint16_t sw_modulate(uint16_t texel, int mr, int mg, int mb)
{
    return sw_rgb(sw_modulate_channel(sw_r(texel), mr), sw_modulate_channel(sw_g(texel), mg),
                  sw_modulate_channel(sw_b(texel), mb));
}

// Writes one pixel of a pass. `colour` is the source colour F (for unblended flat pixels the value
// as passed); `blend` says whether semi-transparency applies to this pixel. Returns true when the
// pixel was written.
inline bool sw_put(const PixelPipe& pp, uint16_t* dst, uint16_t colour, bool blend)
{
    if (pp.check_mask && (*dst & SW_MASK_BIT))
        return false;
    const uint16_t out = blend ? sw_blend(*dst, colour, pp.mode) : colour;
    *dst = uint16_t(out | pp.set_mask);
    return true;
}

// Writes one colour to the n pixels from dst, each as sw_put does with the pipe's own blend flag;
// without a mask test or blend that is a plain run. Returns true when any pixel was written.
inline bool sw_put_run(const PixelPipe& pp, uint16_t* dst, int n, uint16_t colour)
{
    if (!pp.check_mask && !pp.semi) {
        std::fill_n(dst, n, uint16_t(colour | pp.set_mask));
        return n > 0;
    }
    bool wrote = false;
    for (int i = 0; i < n; ++i)
        wrote |= sw_put(pp, dst + i, colour, pp.semi);
    return wrote;
}

// Marks a 1x row that received pixels.
inline void sw_mark_row(const RasterTarget& t, int y)
{
    if (t.pixels == g_vram && g_psx_vram_dirty_tracking)
        gpu_vram_dirty_mark_row_impl(y);
}
