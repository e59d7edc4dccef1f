// The scaled surfaces of the software rasteriser: the hi-res buffer (the whole VRAM at scale 2-4)
// and up to four native-wide surfaces, each one game framebuffer widened by a margin on each side.
#include <cstdlib>

#include "runtime/gpu/software/sw_internal.h"
#include "runtime/gpu/software/sw_surfaces.h"

// Owns the scaled pixel buffers and the globals that describe them. Wide surfaces are found by key
// and allocated on first use by setting a target or clearing, so a width must be configured first.
// Their size depends on both scale and width; a change of width, or any call that sets the scale,
// frees them and drops the current target, which must then be set again.
int g_scale = 1;
uint16_t* g_hr = nullptr;
int g_hr_w = SW_VRAM_W, g_hr_h = SW_VRAM_H;
int g_wide_w = 0, g_wide_off = 0;
uint16_t* g_wide_surf[SW_WIDE_SLOTS] = {nullptr, nullptr, nullptr, nullptr};
// A key counts only while the slot's surface pointer is non-null.
int g_wide_base[SW_WIDE_SLOTS] = {-1, -1, -1, -1};
uint16_t* g_wide_cur = nullptr;
int g_wide_cur_base = 0;

namespace {

constexpr int RELEASED_KEY = -1;
constexpr int MARGIN_LEFT = 1;
constexpr int MARGIN_RIGHT = 2;

void release_wide_surfaces()
{
    for (int i = 0; i < SW_WIDE_SLOTS; ++i) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = RELEASED_KEY;
    }
    // The current target points into one of the freed slots, so it has to go with them.
    g_wide_cur = nullptr;
}

size_t wide_pixels() { return size_t(g_scale) * size_t(g_wide_w) * size_t(SW_VRAM_H) * size_t(g_scale); }

// wide_surf_for: the surface for key, created in the lowest free slot when needed.
uint16_t* wide_surf_for(int key)
{
    if (g_wide_w <= 0)
        return nullptr;
    if (uint16_t* found = sw_wide_find(key))
        return found;
    for (int i = 0; i < SW_WIDE_SLOTS; ++i) {
        if (g_wide_surf[i])
            continue;
        g_wide_surf[i] = static_cast<uint16_t*>(std::calloc(wide_pixels(), sizeof(uint16_t)));
        // The key is stored only after the allocation succeeds; a failure leaves the slot free for
        // a later try.
        if (!g_wide_surf[i])
            return nullptr;
        g_wide_base[i] = key;
        return g_wide_surf[i];
    }
    // All slots are taken by other keys: none is evicted, and the caller gets null.
    return nullptr;
}

// Fills columns [c0, c1) of the surface rows that cover 1x rows y .. y + h - 1.
void fill_wide_rows(uint16_t* surf, int y, int h, int c0, int c1, uint16_t colour)
{
    const int s = g_scale, width = s * g_wide_w;
    // Rows are computed in 64 bits, then cut to the surface rather than wrapped: at scale 2, y 10
    // and h 5 give rows 20-29.
    int64_t r0 = int64_t(s) * y, r1 = int64_t(s) * (int64_t(y) + h);
    if (r0 < 0)
        r0 = 0;
    if (r1 > int64_t(SW_VRAM_H) * s)
        r1 = int64_t(SW_VRAM_H) * s;
    for (int64_t r = r0; r < r1; ++r) {
        uint16_t* row = surf + r * width;
        for (int c = c0; c < c1; ++c)
            row[c] = colour;
    }
}

}  // namespace

uint16_t* sw_wide_find(int key)
{
    for (int i = 0; i < SW_WIDE_SLOTS; ++i)
        if (g_wide_surf[i] && g_wide_base[i] == key)
            return g_wide_surf[i];
    return nullptr;
}

void sw_renderer_set_scale(int scale)
{
    std::free(g_hr);
    g_hr = nullptr;
    // Surfaces sized for the old scale cannot serve the new one. Even an unchanged scale discards
    // all contents.
    release_wide_surfaces();
    const int s = scale <= 0 ? 1 : (scale > SW_MAX_SCALE ? SW_MAX_SCALE : scale);
    g_scale = s;
    g_hr_w = SW_VRAM_W;
    g_hr_h = SW_VRAM_H;
    if (s > 1) {
        g_hr = static_cast<uint16_t*>(std::calloc(size_t(SW_VRAM_W * s) * size_t(SW_VRAM_H * s), sizeof(uint16_t)));
        if (g_hr) {
            g_hr_w = SW_VRAM_W * s;
            g_hr_h = SW_VRAM_H * s;
        } else {
            // Without memory for the buffer, drawing falls back to 1x; the sizes set above already
            // match.
            g_scale = 1;
        }
    }
}

int sw_renderer_scale() { return g_scale; }

void sw_wide_configure(int width, int margin)
{
    if (width <= 0) {
        release_wide_surfaces();
        g_wide_w = 0;
        g_wide_off = 0;
        return;
    }
    // A new margin alone keeps the surfaces, since their size does not depend on it.
    if (width != g_wide_w)
        release_wide_surfaces();
    g_wide_w = width;
    g_wide_off = margin;
}

int sw_wide_set_target(int key)
{
    g_wide_cur = wide_surf_for(key);
    // The base is recorded even when no surface could be had; the null pointer marks that case.
    g_wide_cur_base = key;
    return g_wide_cur ? 1 : 0;
}

int sw_wide_disable_target()
{
    g_wide_cur = nullptr;
    return 0;
}

int sw_wide_clear(int key, int y, int h, uint16_t colour)
{
    uint16_t* surf = wide_surf_for(key);
    if (!surf)
        return 0;
    fill_wide_rows(surf, y, h, 0, g_scale * g_wide_w, colour);
    return 1;
}

void sw_wide_clear_margins(int key, int y, int h, uint16_t colour, int flags)
{
    const int m = g_scale * g_wide_off, width = g_scale * g_wide_w;
    // Margins that meet or overlap would leave no picture between them, so nothing is cleared. At
    // scale 2, width 428 and margin 54, m is 108 of 856 columns.
    if (m <= 0 || 2 * m >= width)
        return;
    uint16_t* surf = wide_surf_for(key);
    if (!surf)
        return;
    // The flags are independent bits, so 3 clears both sides.
    if (flags & MARGIN_LEFT)
        fill_wide_rows(surf, y, h, 0, m, colour);
    if (flags & MARGIN_RIGHT)
        fill_wide_rows(surf, y, h, width - m, width, colour);
}

int sw_wide_width() { return g_wide_w; }
