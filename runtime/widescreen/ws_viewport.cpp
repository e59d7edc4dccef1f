/*
 * Works out how much wider than 4:3 the picture is drawn and aims the native-wide renderer at the
 * matching part of video memory. A valid local half viewport takes precedence over the full
 * display when widths and margins are chosen; otherwise they come from the display info. The
 * configuration calls store the shared mode, aspect and viewport settings and end by syncing the
 * target, so the renderer follows them. Layouts are computed from the current display and split
 * ages rather than cached, so the same query can answer differently later.
 */
#include "runtime/widescreen/ws_viewport.h"

#include <algorithm>
#include <numeric>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/widescreen/ws_gate.h"
#include "runtime/widescreen/ws_internal.h"

int32_t ws_local_viewport_cfg = 0;
int32_t ws_local_viewport_slot = 0;

namespace {

inline constexpr int32_t kDefaultNum = 4, kDefaultDen = 3;
inline constexpr int kSplitRecentAge = 8;
inline constexpr int kMaxViewportHeight = 512;

// Cross-multiplied to stay in integers: 16:9 gives 36 < 48, while exactly 4:3 gives 12 < 12 and
// does not count as wider.
bool wider_than_4_3() { return ws_cfg_den * 4 < ws_cfg_num * 3; }

bool fb_known(uint32_t x) { return std::find(ws_fb_base, ws_fb_base + ws_fb_n, x) != ws_fb_base + ws_fb_n; }

// The drawing area's right and bottom edges are inclusive, while x + w and y + h are one past the
// end, hence the mix of >= and <.
bool draw_overlaps(int x, int w, int y, int h)
{
    return int(g_gpu.draw_area_right) >= x && int(g_gpu.draw_area_left) < x + w &&
           int(g_gpu.draw_area_bottom) >= y && int(g_gpu.draw_area_top) < y + h;
}

}  // namespace

int ws_disp_w()
{
    int half = 0;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr))
        return half;
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width;
}

int32_t ws_display_h()
{
    GPUDisplayInfo d;
    const int h = gpu_get_display_info(&d);
    return h != 0 ? h : kWsDefaultDisplayH;
}

// Returns 0 with the outputs untouched unless both split ages are at most 8 and the display has an
// even width to halve. At 16:9 a 640x240 display gives h2 = 320, target = 427, extra = 107, m = 53
// and w = 426.
int ws_local_viewport_layout(int* x, int* half, int* width, int* margin)
{
    if (!ws_local_viewport_cfg || ws_mode != 2 || !wider_than_4_3())
        return 0;
    int left_age = 0, right_age = 0;
    ws_split_ages(&left_age, &right_age);
    if (left_age > kSplitRecentAge || right_age > kSplitRecentAge)
        return 0;
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.disabled || d.depth24 || (d.width & 1) || d.width <= 1 || d.height == 0)
        return 0;
    const int h2 = d.width / 2;
    const int target = (ws_cfg_num * d.height + ws_cfg_den / 2) / ws_cfg_den;
    const int extra = std::max(target, h2) - h2;
    const int m = extra / 2;
    const int w = h2 + 2 * m;
    // An extra of 1 would halve to a margin of 0, leaving nothing widened.
    if (!(h2 < w && extra > 1))
        return 0;
    if (x)
        *x = d.start_x + (ws_local_viewport_slot == 1 ? h2 : 0);
    if (half)
        *half = h2;
    if (width)
        *width = w;
    if (margin)
        *margin = m;
    return 1;
}

int ws_viewport_base()
{
    int x = 0;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}

int gpu_ws_netplay_local_viewport_width()
{
    int w = 0;
    return ws_local_viewport_layout(nullptr, nullptr, &w, nullptr) ? w : 0;
}

int gpu_ws_netplay_local_viewport_base_x() { return ws_viewport_base(); }

int ws_local_viewport_draw_target(int* x)
{
    int vx = 0, half = 0;
    if (!ws_local_viewport_layout(&vx, &half, nullptr, nullptr))
        return 0;
    // The height is capped before the overlap test, so a drawing area starting 512 or more lines
    // below the display's top does not count.
    const int h = std::min(ws_display_h(), int32_t(kMaxViewportHeight));
    if (!draw_overlaps(vx, half, int(g_gpu.display_area_y), h))
        return 0;
    if (x)
        *x = vx;
    return 1;
}

int ws_display_viewport_draw_target(int* x)
{
    if (!ws_native_wide_active())
        return 0;
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.disabled || d.depth24 || d.width <= 0 || d.height <= 0)
        return 0;
    if (!draw_overlaps(d.start_x, d.width, d.start_y, d.height))
        return 0;
    if (x)
        *x = d.start_x;
    return 1;
}

// Half the added width, rounded to nearest by the 4 * den term, which is half the divisor: 16:9
// with W = 320 gives 3876 / 72 = 53. The products are formed in 64 bits.
int32_t ws_nw_margin_for(int32_t W)
{
    if (!wider_than_4_3())
        return 0;
    const int64_t den = ws_cfg_den, num = ws_cfg_num;
    return int32_t((4 * den + (3 * num - 4 * den) * W) / (8 * den));
}

int psx_ws_x_margin()
{
    // An override is returned as it stands, with no guard pixels added; a negative value means
    // there is none.
    if (ws_margin_override >= 0)
        return ws_margin_override;
    if (ws_mode == 2 && wider_than_4_3()) {
        int m = 0;
        if (!ws_local_viewport_layout(nullptr, nullptr, nullptr, &m))
            m = ws_nw_margin_for(ws_disp_w());
        return m + ws_cull_guard_pixels;
    }
    if (ws_xnum == ws_xden || gpu_ws_present_native_43())
        return 0;
    // At 16:9 in mode 1 the ratio is 3/4, so this is (160 + 1) / 3 = 53 plus the guard.
    return ((ws_xden - ws_xnum) * kWsHalfScreenW + ws_xnum / 2) / ws_xnum + ws_cull_guard_pixels;
}

int ws_nw_offset()
{
    if (!ws_native_wide_active())
        return 0;
    int m = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &m))
        return m;
    return ws_nw_margin_for(ws_disp_w());
}

int ws_nw_extra() { return 2 * ws_nw_offset(); }

int ws_nw_present_width()
{
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    const int w = d.width != 0 ? d.width : kWsScreenW;
    return ws_mode == 2 ? w + ws_nw_extra() : w;
}

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode)
{
    ws_mode = mode;
    ws_cfg_num = num > 0 ? num : kDefaultNum;
    ws_cfg_den = den > 0 ? den : kDefaultDen;
    if (mode == 1) {
        // The squeeze ratio is 4:3 divided by the aspect, in lowest terms: 16:9 gives 36/48,
        // stored as 3/4.
        const int32_t a = 4 * ws_cfg_den, b = 3 * ws_cfg_num;
        const int32_t g = std::gcd(a, b);
        ws_xnum = a / g;
        ws_xden = b / g;
    } else {
        ws_xnum = ws_xden = 1;
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    ws_nw_sync_target();
}

void gpu_ws_set_netplay_local_viewport(int enable, int slot)
{
    ws_local_viewport_cfg = enable ? 1 : 0;
    ws_local_viewport_slot = slot == 1 ? 1 : 0;
    ws_nw_sync_target();
}

int ws_draw_area_is_wide_target()
{
    if (!ws_native_wide_active())
        return 0;
    return ws_local_viewport_draw_target(nullptr) || ws_display_viewport_draw_target(nullptr) ||
                   fb_known(g_gpu.draw_area_left)
               ? 1
               : 0;
}

// The width and margin are configured before the target's x is set. With a local viewport
// configured, the display and the known framebuffer bases are not tried: if that viewport is
// invalid or not being drawn to, the target is disabled.
void ws_nw_sync_target()
{
    if (!ws_native_wide_active()) {
        gr_wide_disable_target();
        return;
    }
    const int m = ws_nw_offset();
    int width = 0;
    if (!ws_local_viewport_layout(nullptr, nullptr, &width, nullptr))
        width = ws_disp_w() + 2 * m;
    gr_wide_configure(width, m);
    int x = 0;
    if (ws_local_viewport_draw_target(&x))
        gr_wide_set_target(x);
    else if (!ws_local_viewport_cfg && ws_display_viewport_draw_target(&x))
        gr_wide_set_target(x);
    else if (!ws_local_viewport_cfg && fb_known(g_gpu.draw_area_left))
        gr_wide_set_target(int(g_gpu.draw_area_left));
    else
        gr_wide_disable_target();
}

void draw_area_host_x_bounds(int32_t* left, int32_t* right)
{
    *left = int32_t(g_gpu.draw_area_left);
    *right = int32_t(g_gpu.draw_area_right);
    if (ws_mode != 2)
        return;
    const int m = ws_nw_offset();
    if (m <= 0 || !ws_draw_area_is_wide_target())
        return;
    int half = 0;
    int v = 0;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) {
        v = half;
    } else {
        GPUDisplayInfo d;
        gpu_get_display_info(&d);
        v = d.width != 0 ? d.width : kWsScreenW;
    }
    // The right bound is inclusive: dl = 0, m = 53 and v = 320 give -53..372. Taking min and max
    // means the bounds can only grow.
    const int32_t dl = int32_t(g_gpu.draw_area_left);
    *left = std::min(*left, dl - m);
    *right = std::max(*right, dl + m + v - 1);
}
