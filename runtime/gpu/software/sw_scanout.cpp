// Scan-out of the software rasteriser: the 1x VRAM, the hi-res buffer and native-wide surfaces
// turned into ARGB8888 host images.
#include <cstdint>

#include "runtime/gpu/software/sw_internal.h"
#include "runtime/gpu/software/sw_scanout.h"
#include "runtime/gpu/software/sw_surfaces.h"

namespace {

constexpr uint32_t OPAQUE = 0xFF000000u;
constexpr int HOST_R_SHIFT = 16;
constexpr int HOST_G_SHIFT = 8;

// 5-bit channels widened to 8 bits as (c << 3) | (c >> 2).
inline uint32_t widen(int c) { return uint32_t((c << 3) | (c >> 2)); }

// Alpha is forced to 255, and widening maps 0 to 0, 16 to 132 and 31 to 255.
inline uint32_t to_host(uint16_t p)
{
    return OPAQUE | widen(sw_r(p)) << HOST_R_SHIFT | widen(sw_g(p)) << HOST_G_SHIFT | widen(sw_b(p));
}

// The pitch counts bytes, not pixels, hence the step through a byte pointer.
inline uint32_t* out_row(uint32_t* dst, int pitch, int i)
{
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + int64_t(pitch) * i);
}

}  // namespace

// Source columns and rows wrap at the VRAM edges. Returns the number of pixels written, 0 for an
// empty area.
int sw_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return 0;
    for (int i = 0; i < h; ++i) {
        const uint16_t* src = g_vram + ((y + i) & SW_VRAM_Y_MASK) * SW_VRAM_W;
        uint32_t* out = out_row(dst, pitch, i);
        for (int j = 0; j < w; ++j)
            out[j] = to_host(src[(x + j) & SW_VRAM_X_MASK]);
    }
    return w * h;
}

int sw_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h)
{
    const int s = g_scale;
    // The fallback writes an unscaled w x h image, so callers can tell the size from the returned
    // pixel count.
    if (!g_hr || s <= 1)
        return sw_render_display(dst, pitch, x, y, w, h);
    if (w <= 0 || h <= 0)
        return 0;
    const int64_t rows = int64_t(h) * s, cols = int64_t(w) * s;
    for (int64_t i = 0; i < rows; ++i) {
        // The remainder of a negative number is negative in C++, so g_hr_h is added and reduced
        // again: y = -1 at scale 2 starts at row g_hr_h - 2.
        const uint16_t* src = g_hr + ((int64_t(s) * y + i) % g_hr_h + g_hr_h) % g_hr_h * g_hr_w;
        uint32_t* out = out_row(dst, pitch, int(i));
        for (int64_t j = 0; j < cols; ++j)
            out[j] = to_host(src[((int64_t(s) * x + j) % g_hr_w + g_hr_w) % g_hr_w]);
    }
    return int(cols * rows);
}

// Writes the full surface width, s * g_wide_w pixels per row, and returns 0 without touching dst
// when the key has no surface.
int sw_render_wide_display(uint32_t* dst, int pitch, int key, int y, int h)
{
    const uint16_t* surf = sw_wide_find(key);
    if (!surf || g_wide_w <= 0 || h <= 0)
        return 0;
    const int s = g_scale, width = s * g_wide_w, last_row = SW_VRAM_H * s - 1;
    for (int i = 0; i < h * s; ++i) {
        int64_t r = int64_t(s) * y + i;
        // Rows beyond the surface repeat its first or last row here, instead of wrapping as in the
        // other displays.
        r = r < 0 ? 0 : (r > last_row ? last_row : r);
        const uint16_t* src = surf + r * width;
        uint32_t* out = out_row(dst, pitch, i);
        for (int j = 0; j < width; ++j)
            out[j] = to_host(src[j]);
    }
    return h * s * width;
}

// Rows are packed without a pitch and capacity counts pixels. If it is too small, dst, width and
// height stay untouched; width and height may be null.
int sw_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int key)
{
    const uint16_t* surf = sw_wide_find(key);
    if (!surf || g_wide_w <= 0)
        return 0;
    const int s = g_scale, w = s * g_wide_w, h = SW_VRAM_H * s;
    const int64_t n = int64_t(w) * h;
    if (capacity < n)
        return 0;
    for (int64_t i = 0; i < n; ++i)
        dst[i] = to_host(surf[i]);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return int(n);
}
