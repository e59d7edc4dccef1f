/*
 * Keeps the frame rate: it pushes the swap interval to the active presenters and waits on the wall
 * clock when driver vsync doesn't set the pace. The tracking call notices a change between NTSC
 * and PAL and applies the interval again. The waits share s_frame_pacer, whose deadline carries
 * over from frame to frame.
 */
#include "host/present_cadence.h"

#include <cstdio>

#include "host/host_diag.h"
#include "host/host_settings.h"
#include "host/sw_present.h"
#include "platform/sdl_shim.h"
#include "runtime/diag/latency_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"

FramePacer s_frame_pacer = {0};

namespace {

inline constexpr int kStandardUnknown = -1;
int s_last_pal = kStandardUnknown;

}  // namespace

void apply_present_cadence()
{
    const int interval = present_effective_swap_interval();
    if (host_settings().gl_active)
        gl_renderer_set_swap_interval(interval);
    if (host_settings().vk_active)
        vk_renderer_set_present_mode(interval);
    // Not tied to a backend flag: the SDL renderer is updated whenever it exists.
    if (sdl_renderer != nullptr)
        platform::sdl_set_render_vsync(sdl_renderer, interval != 0);
    latency_ring_set_present_mode(interval);
}

double present_wait_period_ms()
{
    if (gpu_video_standard_is_pal() && !host_settings().mod_native_vblank_rate)
        return kPalFramePeriodMs;
    return host_settings().frame_period_ms;
}

void present_track_video_standard()
{
    const HostSettings& hs = host_settings();
    const int pal = gpu_video_standard_is_pal() ? 1 : 0;
    // The first call has nothing to compare with, so it applies nothing.
    if (s_last_pal == kStandardUnknown) {
        s_last_pal = pal;
        return;
    }
    if (pal == s_last_pal)
        return;
    apply_present_cadence();
    // An uncapped run (period 0 or less) logs its own value, not the PAL period.
    const double period = hs.frame_period_ms > 0.0 ? present_wait_period_ms() : hs.frame_period_ms;
    std::printf("corvane: video standard now %s; present cadence %s (%.4f ms/frame)\n",
                pal ? "PAL (50 Hz)" : "NTSC (59.94 Hz)",
                present_vsync_owns_cadence() ? "driver vsync" : "wall-clock pacer", period);
    s_last_pal = pal;
}

namespace {

void timed_wait(double period_ms)
{
    const uint64_t t0 = runtime_perf_timer_begin();
    frame_pacer_wait(&s_frame_pacer, period_ms);
    runtime_perf_add_pacer(t0);
}

}  // namespace

void present_wall_clock_wait()
{
    if (host_settings().frame_period_ms > 0.0 && !present_vsync_owns_cadence())
        timed_wait(present_wait_period_ms());
}

void present_divided_wait(int divisor)
{
    // A PAL period of 20 ms with a divisor of 4 waits 5 ms; a divisor of 0 or less waits not at
    // all.
    if (host_settings().frame_period_ms > 0.0 && divisor > 0)
        timed_wait(present_wait_period_ms() / double(divisor));
}

void present_cadence_reset_tracking() { s_last_pal = kStandardUnknown; }
