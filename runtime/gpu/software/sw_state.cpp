// The software rasteriser's drawing state and its setters, the draw targets of the three passes, and
// the coordinate mappings that the passes share.
#include <cmath>

#include "runtime/gpu/gpu_ws_switches.h"
#include "runtime/gpu/software/sw_internal.h"
#include "runtime/gpu/software/sw_state.h"

namespace {

// Keeps the drawing state in globals that the setters overwrite and the drawing passes read. Three
// functions turn it into a RasterTarget for the 1x, hi-res and native-wide passes. Each copies the
// pointer, size and clip at the moment of the call, so a target taken before a change of clip,
// scale or wide surface keeps the old values. The last functions stretch backdrop columns about
// the framebuffer's centre and round precise vertex positions to a pass's pixels.
constexpr int TW_FIELD_BITS = 0x1F;
constexpr int TW_MASK_Y_SHIFT = 5;
constexpr int TW_OFF_X_SHIFT = 10;
constexpr int TW_OFF_Y_SHIFT = 15;
constexpr int MODULATION_SHIFT = 3;  // 8-bit components to the 0-31 modulation scale
constexpr int PERCENT = 100;
constexpr int FIXED_SHIFT = 16;
constexpr int64_t FIXED_HALF = int64_t(1) << (FIXED_SHIFT - 1);

int (*s_backdrop_gate)() = nullptr;

}  // namespace

uint16_t* g_vram = nullptr;
int g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = SW_VRAM_W - 1, g_clip_y2 = SW_VRAM_H - 1;
int g_semi_trans_enabled = 0;
int g_semi_trans_mode = 0;
int g_mask_set_bit = 0;
int g_mask_check_bit = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
uint8_t g_mod_r = SW_MOD_NEUTRAL, g_mod_g = SW_MOD_NEUTRAL, g_mod_b = SW_MOD_NEUTRAL;
int g_raw_texture = 0;
int g_texture_filter = 0;
int g_uv_lim[4] = {0, 0, 255, 255};
int g_precise_x16[3] = {0, 0, 0}, g_precise_y16[3] = {0, 0, 0};
int g_precise_valid = 0;
float g_perspective_q[3] = {0.0f, 0.0f, 0.0f};
int g_perspective_valid = 0;
uint64_t g_perspective_triangles = 0;

void sw_renderer_init(uint16_t* pixels)
{
    // The caller's buffer is used in place, neither copied nor cleared here, so it must outlive
    // the drawing.
    g_vram = pixels;
    g_clip_x1 = 0;
    g_clip_y1 = 0;
    g_clip_x2 = SW_VRAM_W - 1;
    g_clip_y2 = SW_VRAM_H - 1;
    g_semi_trans_enabled = 0;
    g_semi_trans_mode = 0;
    g_mask_set_bit = 0;
    g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = SW_MOD_NEUTRAL;
    g_raw_texture = 0;
    g_texture_filter = 0;
}

void sw_set_texture_filter(int on) { g_texture_filter = on ? 1 : 0; }
int sw_texture_filter() { return g_texture_filter; }

void sw_set_semi_transparency(int enabled, int mode)
{
    g_semi_trans_enabled = enabled;
    // Keeps the mode in 0-3 whatever the caller passes.
    g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set, int check)
{
    g_mask_set_bit = set;
    g_mask_check_bit = check;
}

void sw_set_texture_window(uint32_t word)
{
    // Each field is shifted down and cut to 5 bits: 0x0C63 gives mask x 3, mask y 3, offset x 3
    // and offset y 0.
    g_tw_mask_x = uint8_t(word & TW_FIELD_BITS);
    g_tw_mask_y = uint8_t((word >> TW_MASK_Y_SHIFT) & TW_FIELD_BITS);
    g_tw_off_x = uint8_t((word >> TW_OFF_X_SHIFT) & TW_FIELD_BITS);
    g_tw_off_y = uint8_t((word >> TW_OFF_Y_SHIFT) & TW_FIELD_BITS);
}

void sw_set_color_modulation(int r, int g, int b, int raw)
{
    // 0x80 becomes 16 and 0xFF becomes 31, the top of the scale.
    g_mod_r = uint8_t(r >> MODULATION_SHIFT);
    g_mod_g = uint8_t(g >> MODULATION_SHIFT);
    g_mod_b = uint8_t(b >> MODULATION_SHIFT);
    g_raw_texture = raw;
}

void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2)
{
    g_precise_x16[0] = x0;
    g_precise_y16[0] = y0;
    g_precise_x16[1] = x1;
    g_precise_y16[1] = y1;
    g_precise_x16[2] = x2;
    g_precise_y16[2] = y2;
    g_precise_valid = valid ? 1 : 0;
}

void sw_set_perspective_triangle(int flag, float q0, float q1, float q2)
{
    g_perspective_q[0] = q0;
    g_perspective_q[1] = q1;
    g_perspective_q[2] = q2;
    // A weight of 0 or below, or NaN, fails its comparison, so one such vertex turns perspective
    // off for the whole triangle and leaves it uncounted.
    g_perspective_valid = flag && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f ? 1 : 0;
    if (g_perspective_valid)
        ++g_perspective_triangles;
}

uint64_t sw_perspective_triangle_count() { return g_perspective_triangles; }

void sw_set_draw_area(int x1, int y1, int x2, int y2)
{
    // Each bound is clamped by itself and nothing is swapped, so x1 may stay above x2.
    g_clip_x1 = sw_clamp_int(x1, 0, SW_VRAM_W - 1);
    g_clip_y1 = sw_clamp_int(y1, 0, SW_VRAM_H - 1);
    g_clip_x2 = sw_clamp_int(x2, 0, SW_VRAM_W - 1);
    g_clip_y2 = sw_clamp_int(y2, 0, SW_VRAM_H - 1);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2)
{
    *x1 = g_clip_x1;
    *y1 = g_clip_y1;
    *x2 = g_clip_x2;
    *y2 = g_clip_y2;
}

void sw_set_draw_offset(int x, int y)
{
    (void)x;
    (void)y;
}

void sw_set_backdrop_gate(int (*gate)()) { s_backdrop_gate = gate; }

RasterTarget sw_target_1x()
{
    return RasterTarget{g_vram, SW_VRAM_W, SW_VRAM_H, 1, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2};
}

RasterTarget sw_target_hires()
{
    const int s = g_scale;
    // Clip ends are inclusive, so the last 1x pixel brings its whole block: at scale 2, columns
    // 10-19 become 20-39.
    return RasterTarget{g_hr,       g_hr_w,     g_hr_h,
                        s,          s * g_clip_x1, s * g_clip_y1,
                        s * g_clip_x2 + s - 1, s * g_clip_y2 + s - 1};
}

RasterTarget sw_target_wide()
{
    const int s = g_scale;
    // Columns run over the full surface, margins included, whatever the draw area's x bounds; only
    // its rows apply, scaled.
    return RasterTarget{g_wide_cur, s * g_wide_w, SW_VRAM_H * s, s, 0, s * g_clip_y1, s * g_wide_w - 1,
                        s * (g_clip_y2 + 1) - 1};
}

bool sw_backdrop_stretch_applies()
{
    if (!g_ws_bd_stretch_on || g_wide_w <= 0)
        return false;
    const bool backdrop = s_backdrop_gate != nullptr && s_backdrop_gate() != 0;
    // The width without margins must be positive because sw_backdrop_stretch_x divides by it.
    return backdrop && g_wide_w - 2 * g_wide_off > 0;
}

int sw_backdrop_stretch_x(int x)
{
    const int w = g_wide_w - 2 * g_wide_off;
    // A percentage below 1 selects the factor that fills the surface. With width 428, margin 54
    // and base 0, w is 320, k 1.3375 and c 160, so x 0 maps to -54 and x 320 to 374.
    const float k = g_ws_bd_stretch_pct >= 1 ? float(g_ws_bd_stretch_pct) / float(PERCENT)
                                             : float(g_wide_w) / float(w);
    const float c = float(g_wide_cur_base) + float(w) * 0.5f;
    const float xs = c + (float(x) - c) * k;
    // The cast truncates towards zero, so the half takes the sign of the value: -2.3 gives -2, not
    // -1.
    return xs >= 0.0f ? int(xs + 0.5f) : int(xs - 0.5f);
}

int sw_round_precise(int scale, int32_t v16)
{
    // Widened first, since a scaled 16.16 value can pass 32 bits.
    const int64_t p = int64_t(scale) * int64_t(v16);
    // Halves round away from zero, alike on both sides: 10.25 at scale 2 is 20.5 and gives 21,
    // -10.25 gives -21. Both branches shift a positive number.
    return p >= 0 ? int((p + FIXED_HALF) >> FIXED_SHIFT) : -int((FIXED_HALF - p) >> FIXED_SHIFT);
}
