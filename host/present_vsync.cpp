/*
 * Decides from the host settings and the slow-present flag whether driver vsync paces the
 * presents, and derives the swap interval from that answer.
 */
#include "host/present_vsync.h"

#include "host/host_settings.h"
#include "netplay/psx_netplay.h"
#include "runtime/gpu/gpu.h"

int g_present_vsync_disabled = 0;

namespace {

bool standard_allows_vsync()
{
    // PAL passes only with mod_native_vblank_rate set, because the refresh band tested below lies
    // around 60 Hz.
    return !gpu_video_standard_is_pal() || host_settings().mod_native_vblank_rate;
}

}  // namespace

int present_vsync_owns_cadence()
{
    const HostSettings& hs = host_settings();
    return hs.video_vsync != 0 && hs.frame_period_ms > 0.0 && g_present_vsync_disabled == 0 &&
           hs.frame_interpolation == 0 && hs.netplay_vsync_forced_off == 0 && !psx_netplay_active() &&
           standard_allows_vsync() && hs.host_refresh_hz >= kVsyncCadenceMinHz &&
           hs.host_refresh_hz <= kVsyncCadenceMaxHz;
}

int present_effective_swap_interval()
{
    if (host_settings().netplay_vsync_forced_off != 0)
        return 0;
    // Without cadence ownership the interval is 0, whatever video_vsync asks for.
    return present_vsync_owns_cadence() ? host_settings().video_vsync : 0;
}
