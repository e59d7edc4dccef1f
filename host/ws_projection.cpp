/*
 * Chooses between three projection modes and pushes the choice to the GTE and the GPU. The setters
 * store their values, and refresh_widescreen_projection compares the result with the last pushed
 * mode and aspect, so calling it each frame costs little. Nothing is pushed until widescreen is
 * engaged.
 */
#include "host/ws_projection.h"

#include "host/host_settings.h"
#include "netplay/psx_netplay.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gte/gte_widescreen.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_split.h"
#include "runtime/widescreen/ws_viewport.h"

// The mode and aspect last pushed; a mode of -1 matches none and forces the next push.
int g_ws_projection_mode = -1;
int g_ws_projection_num = 0;
int g_ws_projection_den = 0;

namespace {

enum ProjectionMode { kProjectionNative43 = 0, kProjectionGte = 1, kProjectionNativeWide = 2 };

bool s_engaged = false;
int s_native_wide = 0;
uint32_t s_anchor_addr = 0;
uint8_t s_hud_sprt = 0;

}  // namespace

bool ws_engaged() { return s_engaged; }

void ws_set_engaged(bool engaged) { s_engaged = engaged; }

void ws_set_game_config(uint32_t anchor_addr, uint8_t hud_sprt)
{
    // Neither value is part of the refresh's change test, so they reach the GPU with the next
    // push.
    s_anchor_addr = anchor_addr;
    s_hud_sprt = hud_sprt;
}

void ws_set_game_native_wide(int native_wide) { s_native_wide = native_wide != 0 ? 1 : 0; }

uint32_t ws_anchor_addr() { return s_anchor_addr; }

uint8_t ws_hud_sprt() { return s_hud_sprt; }

void psx_ws_set_native_wide(int on)
{
    g_ws_projection_mode = -1;
    s_native_wide = on != 0 ? 1 : 0;
    refresh_widescreen_projection();
}

unsigned psx_ws_get_native_wide() { return unsigned(s_native_wide); }

void refresh_widescreen_projection()
{
    if (!s_engaged)
        return;
    const HostSettings& hs = host_settings();
    const int num = hs.video_aspect_num, den = hs.video_aspect_den;
    // Cross-multiplied to avoid rounding: 640:480 gives 1920 on both sides.
    const bool is43 = 3 * num == 4 * den;
    int mode = kProjectionGte;
    // A vertical split screen in this viewport setting goes native wide without the game's
    // request.
    if (hs.netplay_local_viewport == 1 && psx_netplay_active() && gpu_last_frame_vertical_split_screen())
        mode = is43 ? kProjectionNative43 : kProjectionNativeWide;
    else if (is43)
        mode = kProjectionNative43;
    else if (hs.netplay_local_viewport != 1 && s_native_wide != 0)
        mode = kProjectionNativeWide;
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den)
        return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    // Only the GTE mode gives the GTE the display aspect; the others keep it at 4:3, while the GPU
    // gets the real aspect in every mode.
    if (mode == kProjectionGte)
        gte_set_display_aspect(num, den);
    else
        gte_set_display_aspect(kAspect4x3.num, kAspect4x3.den);
    gpu_ws_configure(num, den, s_anchor_addr, s_hud_sprt, mode);
}
