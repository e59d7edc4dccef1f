/*
 * Shows software-rendered frames through an SDL renderer and streaming texture, and redraws the
 * last one while the game is held. Callers fill sdl_pixel_buf, then sw_present_frame uploads it,
 * places it in the logical view, draws the on-screen display and presents. The renderer, staging
 * buffer and texture are created on demand by ensure_sw_sdl_present and live until
 * sw_present_shutdown. The source and destination rectangles of the last frame are kept, so the
 * hold and rewind paths can draw the texture again without new pixels.
 */
#include "host/sw_present.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/netplay_presentation.h"
#include "host/netplay_timing.h"
#include "host/present_vsync.h"
#include "netplay/psx_netplay.h"
#include "runtime/core/host_time.h"
#include "runtime/diag/latency_ring.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/savestate/savestate.h"

SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
uint32_t* sdl_pixel_buf = nullptr;
int g_present_slow_count = 0;

namespace {

inline constexpr uint32_t kOpaqueBlack = 0xFF000000u;
inline constexpr int kBlackPadPixels = kSwPresentMaxWidth * kSwPresentMaxScale;
inline constexpr int kSmallDisplayLines = 240;
inline constexpr double kHoldRounding = 0.5;
inline constexpr uint64_t kHoldMinMs = 8;
inline constexpr uint64_t kHoldMaxMs = 33;
inline constexpr int kScaleModeUnset = -1;

int s_staging_scale = 0;     // scale the staging buffer was made for (0: none)
int s_texture_w = 0;
int s_texture_h = 0;
int s_sw_scale_nearest = kScaleModeUnset;
uint32_t s_black_pad[kBlackPadPixels];
bool s_black_pad_ready = false;
// Rectangles of the last presented frame. They go with the pixels still in sdl_texture and count
// only while s_sw_hold_valid is set.
platform::SdlRect s_sw_hold_src{};
platform::SdlRect s_sw_hold_dst{};
int s_sw_hold_valid = 0;
uint64_t s_hold_last_ms = 0;

bool vsync_wanted()
{
    const HostSettings& hs = host_settings();
    return hs.netplay_vsync_forced_off == 0 && !psx_netplay_active() && hs.frame_interpolation == 0 &&
           hs.frame_period_ms > 0.0 && present_vsync_owns_cadence() && hs.video_vsync != 0;
}

// Presents and measures how long the call blocked. A fast present does not lower the slow count,
// so slow ones add up even when they are far apart. The flag is set only if the driver accepts the
// switch; otherwise the next slow present tries again.
void present_timed()
{
    const uint64_t t0 = psx_host_mono_ms();
    platform::sdl_render_present(sdl_renderer);
    const uint64_t took = psx_host_mono_ms() - t0;
    if (took > uint64_t(kSwSlowPresentMs) && g_present_vsync_disabled == 0) {
        ++g_present_slow_count;
        if (g_present_slow_count > kSwSlowPresentsBeforeVsyncOff && platform::sdl_set_render_vsync(sdl_renderer, false))
            g_present_vsync_disabled = 1;
    }
}

// The caller must have checked the renderer, the texture and the hold flag.
void redraw_hold()
{
    platform::sdl_clear_black(sdl_renderer);
    platform::sdl_render_texture(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
    host_osd_draw_sdl(sdl_renderer);
    platform::sdl_render_present(sdl_renderer);
}

}  // namespace

int sw_present_scale()
{
    // Scale 1 is forced while the netplay presentation flag is set, whatever video_scale says.
    if (netplay_presentation_flag_set())
        return 1;
    return std::clamp(host_settings().video_scale, 1, kSwPresentMaxScale);
}

bool sw_staging_ensure()
{
    if (sdl_pixel_buf != nullptr)
        return true;
    const int s = sw_present_scale();
    const size_t pixels = size_t(kSwPresentMaxWidth) * kSwPresentMaxHeight * size_t(s) * size_t(s);
    sdl_pixel_buf = static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t)));
    if (sdl_pixel_buf == nullptr) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", s);
        return false;
    }
    // Later size checks and texture sizes use this recorded scale, not the setting: a changed
    // video_scale takes effect only once the buffer has been freed and made again.
    s_staging_scale = s;
    return true;
}

// Tells whether a w x h frame stays inside the staging buffer and, once it exists, the texture.
// Without a staging buffer nothing fits.
bool sw_present_frame_fits(int w, int h)
{
    if (w <= 0 || h <= 0 || sdl_pixel_buf == nullptr)
        return false;
    const int max_w = kSwPresentMaxWidth * s_staging_scale;
    const int max_h = kSwPresentMaxHeight * s_staging_scale;
    if (w > max_w || h > max_h)
        return false;
    return sdl_texture == nullptr || (w <= s_texture_w && h <= s_texture_h);
}

void sw_present_set_logical_view(int num, int den)
{
    HostSettings& hs = host_settings_edit();
    // An existing buffer's scale wins over the setting, so that the view matches the pixels
    // actually produced.
    const int s = s_staging_scale > 0 ? s_staging_scale : sw_present_scale();
    // Multiplying before dividing keeps the integer result from losing the fraction of num / den.
    const int w = den > 0 ? s * num * kSwViewHeight / den : 0;
    hs.logical_w = w > 0 ? w : kSwPictureWidth;
    if (sdl_renderer != nullptr)
        platform::sdl_set_logical_presentation(sdl_renderer, hs.logical_w, kSwViewHeight * s);
}

// Returns 0 when everything needed to present exists, otherwise -1. Each step creates only what is
// missing, so a call after a partial failure carries on from the parts already made.
int ensure_sw_sdl_present()
{
    const HostSettings& hs = host_settings();
    if (hs.window == nullptr)
        return -1;
    if (sdl_renderer == nullptr) {
        platform::sdl_set_hint("SDL_RENDER_DRIVER", "opengl");
        sdl_renderer = platform::sdl_create_renderer(hs.window);
        // A renderer of the second attempt gets no vsync: the first may have failed on it.
        const bool first_attempt = sdl_renderer != nullptr;
        if (sdl_renderer == nullptr)
            sdl_renderer = platform::sdl_create_renderer(hs.window);
        if (sdl_renderer == nullptr) {
            std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", platform::sdl_error());
            return -1;
        }
        if (first_attempt && vsync_wanted())
            platform::sdl_set_render_vsync(sdl_renderer, true);
        sw_present_set_logical_view(hs.video_aspect_num, hs.video_aspect_den);
    }
    if (!sw_staging_ensure())
        return -1;
    if (sdl_texture == nullptr) {
        const int w = kSwPresentMaxWidth * s_staging_scale;
        const int h = kSwPresentMaxHeight * s_staging_scale;
        sdl_texture = platform::sdl_create_streaming_texture(sdl_renderer, w, h);
        if (sdl_texture == nullptr) {
            std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", platform::sdl_error());
            return -1;
        }
        s_texture_w = w;
        s_texture_h = h;
        platform::sdl_set_texture_linear(sdl_texture, hs.video_aa != 0);
        // Remembers the filter the texture has now, so that sw_present_frame changes it only when
        // the wanted one differs.
        s_sw_scale_nearest = hs.video_aa != 0 ? 0 : 1;
    }
    return 0;
}

// Expects the rows packed w pixels apart at the start of sdl_pixel_buf. A frame that does not fit
// is dropped without a message, and the previous hold stays valid.
void sw_present_frame(int w, int h, bool pillar, int display_height, bool depth24)
{
    const HostSettings& hs = host_settings();
    if ((sdl_renderer == nullptr || sdl_texture == nullptr) && ensure_sw_sdl_present() != 0)
        return;
    if (!sw_present_frame_fits(w, h))
        return;
    const platform::SdlRect frame{0, 0, w, h};
    platform::sdl_update_texture(sdl_texture, &frame, sdl_pixel_buf, w * int(sizeof(uint32_t)));
    // A black row under the frame keeps linear filtering from sampling stale texels.
    if (h < s_texture_h) {
        if (!s_black_pad_ready) {
            std::fill(s_black_pad, s_black_pad + kBlackPadPixels, kOpaqueBlack);
            s_black_pad_ready = true;
        }
        const platform::SdlRect pad{0, h, std::min(w, kBlackPadPixels), 1};
        platform::sdl_update_texture(sdl_texture, &pad, s_black_pad, pad.w * int(sizeof(uint32_t)));
    }
    // 24-bit pictures are drawn with nearest sampling even when video_aa is on.
    const int nearest = depth24 || hs.video_aa == 0 ? 1 : 0;
    if (nearest != s_sw_scale_nearest) {
        platform::sdl_set_texture_linear(sdl_texture, nearest == 0);
        s_sw_scale_nearest = nearest;
    }
    const int s = s_staging_scale;
    platform::SdlRect dst{0, 0, hs.logical_w, kSwViewHeight * s};
    // Centres the picture at its own width instead of stretching it over the whole logical view.
    if (pillar) {
        dst = platform::SdlRect{(hs.logical_w - kSwPictureWidth * s) / 2, 0, kSwPictureWidth * s, kSwViewHeight * s};
        // A short display keeps its proportion: 200 lines take 200 / 240 of the view height, with
        // a twelfth of the view left black above and below. The minimum of 1 keeps the rectangle
        // from vanishing.
        if (display_height > 0 && display_height < kSmallDisplayLines) {
            dst.h = std::max(1, display_height * kSwViewHeight * s / kSmallDisplayLines);
            dst.y = (kSwViewHeight * s - dst.h) / 2;
        }
    }
    platform::sdl_clear_black(sdl_renderer);
    platform::sdl_render_texture(sdl_renderer, sdl_texture, &frame, &dst);
    host_osd_draw_sdl(sdl_renderer);
    s_sw_hold_src = frame;
    s_sw_hold_dst = dst;
    s_sw_hold_valid = 1;
    // The two marks enclose the present call, so the time it blocks can be told apart from the
    // drawing.
    latency_ring_mark(2);
    present_timed();
    latency_ring_mark(3);
    netplay_note_present();
}

// Leaves the texture and the hold rectangles alone, so the last picture can still be brought back
// afterwards.
void sw_present_blank()
{
    if (sdl_renderer == nullptr && ensure_sw_sdl_present() != 0)
        return;
    platform::sdl_clear_black(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    platform::sdl_render_present(sdl_renderer);
}

// Keeps the window alive while netplay waits. It may be called more often than the display needs,
// since calls within one frame interval of the last redraw do nothing.
void netplay_hold_last_present_tick()
{
    const HostSettings& hs = host_settings();
    // A period of 16.67 ms rounds to 17. The limits keep a zero period from redrawing without
    // pause and a long one from looking frozen.
    const uint64_t interval = std::clamp(uint64_t(hs.frame_period_ms + kHoldRounding), kHoldMinMs, kHoldMaxMs);
    const uint64_t now = psx_host_mono_ms();
    // 0 means that no hold has been drawn yet. The test against now comes before the subtraction,
    // which would wrap around if the stored time were later.
    if (s_hold_last_ms != 0 && s_hold_last_ms <= now && now - s_hold_last_ms < interval)
        return;
    if (hs.gl_active) {
        gl_renderer_set_interpolation_suspended(1);
        if (gl_renderer_present_hold_last()) {
            netplay_note_present();
            // Stamped only after the GL renderer did present, so a failed attempt is repeated at
            // the next call. A clock value of 0 is stored as 1 to stay distinct from the unset
            // state.
            s_hold_last_ms = now != 0 ? now : 1;
        }
        return;
    }
    // With Vulkan active no hold is redrawn, and neither the stamp nor the present note is
    // updated.
    if (hs.vk_active)
        return;
    if (sdl_renderer == nullptr || sdl_texture == nullptr || s_sw_hold_valid == 0)
        return;
    redraw_hold();
    netplay_note_present();
    s_hold_last_ms = now != 0 ? now : 1;
}

// Draws one picture of the paused rewind screen, without the rate limit of the netplay hold. GL
// shows its last frame again and Vulkan a blank one; the software path shows the held frame, or
// plain black if there is none, under the on-screen display.
void rewind_pause_present()
{
    psx_rewind_present_tick(platform::sdl_ticks_ms());
    if (host_settings().gl_active) {
        gl_renderer_set_interpolation_suspended(1);
        gl_renderer_present_hold_last();
        return;
    }
    if (host_settings().vk_active) {
        vk_renderer_present_blank();
        return;
    }
    if (sdl_renderer == nullptr)
        return;
    platform::sdl_clear_black(sdl_renderer);
    if (s_sw_hold_valid != 0 && sdl_texture != nullptr)
        platform::sdl_render_texture(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
    host_osd_draw_sdl(sdl_renderer);
    platform::sdl_render_present(sdl_renderer);
}

// On false the two outputs are left unwritten.
bool sw_present_hold_rects(platform::SdlRect* src, platform::SdlRect* dst)
{
    if (s_sw_hold_valid == 0)
        return false;
    *src = s_sw_hold_src;
    *dst = s_sw_hold_dst;
    return true;
}

void sw_present_forget_hold()
{
    s_sw_hold_valid = 0;
    // Clearing the time as well lets the next hold tick draw at once instead of waiting out the
    // interval.
    s_hold_last_ms = 0;
}

// Releases everything and returns to the state before the first present, so that
// ensure_sw_sdl_present can build it again, possibly at another scale. Safe to call when nothing
// was created.
void sw_present_shutdown()
{
    // The texture goes first because destroying an SDL renderer also frees its textures, which
    // would leave this pointer dangling. The on-screen display lets go of the renderer before it
    // is destroyed for the same reason.
    if (sdl_texture != nullptr)
        platform::sdl_destroy_texture(sdl_texture);
    if (sdl_renderer != nullptr) {
        host_osd_release_renderer(sdl_renderer);
        platform::sdl_destroy_renderer(sdl_renderer);
    }
    std::free(sdl_pixel_buf);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_pixel_buf = nullptr;
    s_staging_scale = 0;
    s_texture_w = s_texture_h = 0;
    s_sw_scale_nearest = kScaleModeUnset;
    sw_present_forget_hold();
    // Only the count starts over; g_present_vsync_disabled keeps its value, so a renderer made
    // later still goes without vsync.
    g_present_slow_count = 0;
}
