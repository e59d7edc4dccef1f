/*
 * Turns window and picture sizes into destination rectangles by pure arithmetic, with no stored
 * state. Messages and the volume bar share one whole-number scale and margin taken from the
 * window's height, while the rewind strip scales continuously and the menus ignore picture size.
 */
#include "runtime/gpu/overlay_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kBaseLines = 480;
constexpr int kTopScale = 8;
constexpr int kMarginPerScale = 8;
constexpr int kRewindFullHeight = 3840;  // window lines x strip lines below which the strip keeps its height

}  // namespace

int overlay_scale(int window_h) { return std::clamp(window_h / kBaseLines, 1, kTopScale); }

int overlay_margin(int window_h) { return kMarginPerScale * overlay_scale(window_h); }

OverlayPlace overlay_message_place(int, int window_h, int w, int h)
{
    const int k = overlay_scale(window_h), m = overlay_margin(window_h);
    return OverlayPlace{m, m, k * w, k * h};
}

OverlayPlace overlay_volume_place(int window_w, int window_h, int w, int h)
{
    const int k = overlay_scale(window_h), m = overlay_margin(window_h);
    const int dw = k * w, dh = k * h;
    return OverlayPlace{std::max(m, window_w - dw - m), std::max(m, (window_h - dh) / 2), dw, dh};
}

OverlayPlace overlay_rewind_place(int window_w, int window_h, int /*w*/, int h, float slide)
{
    // The product is 64-bit to avoid overflow. Scaling is proportional, not in whole steps: 720
    // lines and h = 40 give 60, and slide 0.5 then puts the top at 690.
    const int rh = int64_t(window_h) * h < kRewindFullHeight ? h : int(int64_t(window_h) * h / kBaseLines);
    const int top = window_h - int(std::floor(float(rh) * slide + 0.5f));
    return OverlayPlace{0, top, window_w, rh};
}

OverlayPlace overlay_menu_place(int window_w, int window_h) { return OverlayPlace{0, 0, window_w, window_h}; }
