/*
 * Shows the guest's display area once per call. Each enabled frame first gets a plan (its kind,
 * width, netplay half and pillar flag); a GPU path is then tried, and if none applies the frame is
 * composed in sdl_pixel_buf, cut, smoothed or blended there, and handed to the OpenGL or the
 * software presenter. Composition may downgrade the plan, so sizes must be worked out after it.
 * The blank-frame flags, the movie cut-over counters and the previous frame of the blend live on
 * between calls. Vulkan failure is tested after the present and moves the following frames to the
 * software presenter.
 */
#include "host/present.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "host/host_diag.h"
#include "host/host_settings.h"
#include "host/netplay_presentation.h"
#include "host/netplay_timing.h"
#include "host/smooth_60.h"
#include "host/sw_present.h"
#include "host/ws_projection.h"
#include "netplay/psx_netplay.h"
#include "platform/env_switch.h"
#include "platform/sdl_shim.h"
#include "runtime/diag/latency_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/mdec/mdec.h"
#include "runtime/widescreen/ws_gate.h"
#include "runtime/widescreen/ws_split.h"
#include "runtime/widescreen/ws_viewport.h"

// Cleared by an enabled frame, and also when Vulkan is given up, so that the new presenter draws
// its own blank.
bool s_disabled_frame_presented = false;
// Lets one more blank through although the stretch already had one; the next frame handled, blank
// or enabled, clears it.
bool s_force_present_after_load = false;
// Whether the MDEC counted as active on the previous 24-bit frame; a cut-over starts only when
// this goes from 0 to 1.
int s_d24_prev_mdec = 0;
// Set by a frame that isn't 24-bit or by a long MDEC silence, and used up by the next cut-over.
int s_d24_saw_gap = 0;
// Frames still to be painted black; depth24_fix_trailing_margin counts it down.
int s_d24_cutover_blank = 0;

namespace {

inline constexpr uint32_t kOpaqueBlack = 0xFF000000u;
inline constexpr int kD24MarginColumns = 8;
inline constexpr int kD24CutoverBlankFrames = 2;
inline constexpr int kMdecCutoverFrames = 3;
inline constexpr int kMdecGapFrames = 30;
inline constexpr int kMdecInterpFrames = 2;
// The frame blend keeps one 640 x 512 frame.
inline constexpr int kBlendPixels = 327680;
inline constexpr int kBlendUnread = -1;

platform::EnvSwitch s_frame_blend_switch("PSX_FRAME_BLEND");
// Cached answer of the switch: kBlendUnread, 0 or 1.
int blend_cfg = kBlendUnread;
// Holds the previous frame as composed, before blending.
uint32_t prev_buf[kBlendPixels];
// Pixel count of the kept frame; 0 means there is nothing to blend with.
int prev_px = 0;

// The plan of one enabled frame.
struct FramePlan {
    int kind;
    // Width in guest pixels, before any render scale.
    int present_width;
    int local_half;       // -1 none, else the netplay slot whose half is shown
    // The wide picture is made for the local player's own viewport, so no half is cut from it
    // later.
    bool use_local_width;
    bool pillar;
};

bool software_presents() { return !host_settings().gl_active && !host_settings().vk_active; }

// Classifies the frame. Native wide adds ws_nw_extra() columns: with an extra of 100, a 320-column
// frame is presented 420 wide. The local netplay viewport brings its own width instead.
FramePlan plan_frame(const GPUDisplayInfo& info)
{
    FramePlan p{kPresentPlain, info.width, -1, false, true};
    const int slot = psx_netplay_local_slot();
    if (host_settings().netplay_local_viewport == 1 && psx_netplay_active() && gpu_last_frame_vertical_split_screen() &&
        (slot == 0 || slot == 1))
        p.local_half = slot;
    // Needs a local half as well as a working native-wide renderer; a viewport width of 0 falls
    // back to cutting the half.
    p.use_local_width = p.local_half >= 0 && ws_engaged() && ws_native_wide_active() && gr_wide_supported() &&
                        gpu_ws_netplay_local_viewport_width() > 0;
    const bool wide_view = !info.depth24 && ws_engaged() && !gpu_ws_present_native_43();
    // A half that must be cut from the shared screen can't use the widened picture, so such a
    // frame goes on as 4:3 in the wide view.
    if (wide_view && ws_native_wide_active() && gr_wide_supported() && (p.local_half < 0 || p.use_local_width)) {
        p.kind = kPresentNativeWide;
        p.present_width = p.use_local_width ? gpu_ws_netplay_local_viewport_width() : info.width + ws_nw_extra();
    } else if (wide_view) {
        p.kind = kPresentWideView43;
    }
    if (p.kind != kPresentPlain)
        p.pillar = psx_ws_get_native_wide() != 0;
    return p;
}

// Starts a short blanking when a movie begins. Say a non-24-bit frame set the gap flag: the first
// 24-bit frame with an active MDEC then sets two blank frames and clears the flag. A pause of ten
// frames lets a3 drop and rise again, but the flag is still 0, so no second blanking follows.
void track_depth24_cutover(const GPUDisplayInfo& info)
{
    if (!info.depth24) {
        s_d24_prev_mdec = 0;
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = 1;
        return;
    }
    const int a3 = mdec_recently_active(kMdecCutoverFrames) ? 1 : 0;
    int start = 0;
    if (!mdec_recently_active(kMdecGapFrames)) {
        s_d24_saw_gap = 1;
        start = a3;
    } else {
        start = a3 && s_d24_saw_gap;
    }
    // s_d24_prev_mdec limits this to the rising edge, so a running movie isn't blanked again on
    // each frame.
    if (start && s_d24_prev_mdec == 0) {
        s_d24_cutover_blank = kD24CutoverBlankFrames;
        s_d24_saw_gap = 0;
    }
    s_d24_prev_mdec = a3;
}

void present_disabled(const GPUDisplayInfo& info)
{
    smooth_60_reset();
    // Recorded for every disabled frame, also for those that return below without drawing.
    present_ring_commit(kPresentBlank, info.width, info.height, 0);
    // One blank stays on screen for the whole stretch, so later disabled frames draw nothing
    // unless a load forces one.
    if (s_disabled_frame_presented && !s_force_present_after_load)
        return;
    s_disabled_frame_presented = true;
    s_force_present_after_load = false;
    if (host_settings().gl_active)
        gl_renderer_present_blank();
    else if (host_settings().vk_active)
        vk_renderer_present_blank();
    else
        sw_present_blank();
}

// GPU presents straight from the renderers' VRAM; true when the frame was shown.
bool present_gpu_path(const GPUDisplayInfo& info, const FramePlan& plan)
{
    const HostSettings& hs = host_settings();
    // Movies and netplay halves need work on CPU pixels, so they skip the direct OpenGL present.
    if (hs.gl_active && hs.gl_fbo_present && !info.depth24 && plan.local_half < 0) {
        if (plan.kind != kPresentNativeWide) {
            gl_renderer_present_vram(info.start_x, info.start_y, plan.present_width, info.height, hs.video_aa,
                                     plan.pillar);
            netplay_note_present();
            return true;
        }
        if (gl_renderer_present_wide_fbo(info.start_x, info.start_y, info.height, hs.video_aa)) {
            netplay_note_present();
            return true;
        }
        // The wide present failed, so the caller composes the frame itself; the renderer is synced
        // first because the composition reads the picture on the CPU side.
        gl_renderer_sync_cpu();
        return false;
    }
    if (hs.gl_active) {
        if (!info.depth24)
            gl_renderer_sync_cpu();
        return false;
    }
    if (hs.vk_active && plan.local_half < 0) {
        if (info.depth24) {
            // Returning true here drops the frame: it ends the present without the caller trying
            // to compose the same oversized picture.
            if (!sw_staging_ensure() || !sw_present_frame_fits(info.width, info.height))
                return true;
            for (int r = 0; r < info.height; ++r)
                gpu_depth24_present_row(&info, r, sdl_pixel_buf + size_t(r) * size_t(info.width), info.width);
            depth24_fix_trailing_margin(sdl_pixel_buf, info.width, info.height, info.start_x);
            vk_renderer_present_cpu(sdl_pixel_buf, info.width, info.height, 0, 1);
        } else if (plan.kind == kPresentNativeWide) {
            if (!vk_renderer_present_wide(info.start_x, info.start_y, info.height, hs.video_aa))
                vk_renderer_present_vram(info.start_x, info.start_y, plan.present_width, info.height, hs.video_aa,
                                         plan.pillar);
        } else {
            vk_renderer_present_vram(info.start_x, info.start_y, plan.present_width, info.height, hs.video_aa,
                                     plan.pillar);
        }
        netplay_note_present();
        return true;
    }
    return false;
}

// The composed frame in the staging buffer.
struct Composed {
    // Buffer pixels per guest pixel, in both directions.
    int scale;
    bool pillar;
    // True only for a picture from gr_render_wide_display; the frame blend leaves it alone.
    bool renderer_drawn;
    // False means the frame didn't fit the buffer and must not be presented.
    bool ok;
};

// Rows are packed without padding, and the caller must have checked that width by height fits the
// buffer.
void compose_plain(const GPUDisplayInfo& info, int width)
{
    for (int row = 0; row < info.height; ++row) {
        uint32_t* out = sdl_pixel_buf + size_t(row) * size_t(width);
        for (int col = 0; col < width; ++col)
            out[col] = gpu_display_pixel_argb(&info, col, row);
    }
}

// Tries the native-wide render, then the scaled render, then a pixel-by-pixel copy at scale 1.
// 24-bit frames are converted at scale 1 straight away.
Composed compose_cpu(const GPUDisplayInfo& info, FramePlan& plan)
{
    if (info.depth24) {
        if (!sw_present_frame_fits(info.width, info.height))
            return Composed{1, true, false, false};
        for (int r = 0; r < info.height; ++r)
            gpu_depth24_present_row(&info, r, sdl_pixel_buf + size_t(r) * size_t(info.width), info.width);
        depth24_fix_trailing_margin(sdl_pixel_buf, info.width, info.height, info.start_x);
        return Composed{1, true, false, true};
    }
    if (plan.kind == kPresentNativeWide) {
        const int s = gr_scale();
        const int x0 = plan.use_local_width ? gpu_ws_netplay_local_viewport_base_x() : info.start_x;
        // A frame wider than the presenter's buffer is shown 4:3 instead of overflowing it.
        if (sw_present_frame_fits(s * plan.present_width, s * info.height) &&
            gr_render_wide_display(sdl_pixel_buf, s * plan.present_width * int(sizeof(uint32_t)), x0, info.start_y,
                                   info.height) > 0)
            return Composed{s, false, true, true};
        // The plan is rewritten and not just skipped, because the caller computes the final width
        // from plan.present_width: a stale wide width would misread the rows.
        present_ring_mark_fallback();
        plan.kind = kPresentWideView43;
        plan.present_width = info.width;
    }
    const int scale = host_settings().video_scale;
    // A scaled frame that is too large for the buffer isn't lost: it drops to the scale 1 copy
    // below.
    if (scale >= 2 && !netplay_presentation_flag_set() &&
        sw_present_frame_fits(scale * plan.present_width, scale * info.height)) {
        gr_render_display_hires(sdl_pixel_buf, plan.present_width * scale * int(sizeof(uint32_t)), info.start_x,
                                info.start_y, plan.present_width, info.height);
        const bool native_wide = psx_ws_get_native_wide() != 0;
        const bool pillar = plan.kind == kPresentPlain ? ws_engaged() && native_wide : native_wide;
        return Composed{scale, pillar, false, true};
    }
    if (!sw_present_frame_fits(plan.present_width, info.height))
        return Composed{1, plan.pillar, false, false};
    compose_plain(info, plan.present_width);
    return Composed{1, plan.pillar, false, true};
}

// Keeps one half of every row of a vertically split screen (left for slot 0, right for slot 1).
int keep_local_half(int w, int h, int slot)
{
    // With an odd width the spare column belongs to neither side: 641 gives halves of 320, slot 1
    // starts at column 321 and column 320 is dropped.
    const int half = w / 2;
    const int offset = slot == 1 ? w - half : 0;
    // Rows are packed in place from the top. A row's target never reaches the source of a later
    // row, but it can overlap its own source, hence memmove.
    for (int r = 0; r < h; ++r)
        std::memmove(sdl_pixel_buf + size_t(r) * size_t(half), sdl_pixel_buf + size_t(r) * size_t(w) + offset,
                     size_t(half) * sizeof(uint32_t));
    return half;
}

void frame_blend(uint32_t* buf, int n)
{
    // A larger frame is shown unblended and leaves the kept frame as it was.
    if (n > kBlendPixels)
        return;
    // Only a frame with the same pixel count is blended; otherwise it is just stored and blending
    // starts with the next one.
    if (n == prev_px && n > 0) {
        for (int i = 0; i < n; ++i) {
            const uint32_t fresh = buf[i];
            buf[i] = blend_pixels_half(fresh, prev_buf[i]);
            // Keeps the unblended pixel, so each output mixes two frames at most and leaves no
            // growing trail.
            prev_buf[i] = fresh;
        }
        return;
    }
    std::copy(buf, buf + n, prev_buf);
    prev_px = n;
}

bool frame_blend_enabled()
{
    // The switch is parsed once and cached until present_reload_switches. Any text that begins
    // with 1 turns the blend on.
    if (blend_cfg == kBlendUnread)
        blend_cfg = s_frame_blend_switch.text().rfind('1', 0) == 0 ? 1 : 0;
    return blend_cfg == 1;
}

}  // namespace

void adaptive_display_aspect_tick()
{
    HostSettings& hs = host_settings_edit();
    int w = 0, h = 0;
    // A window without area has no shape to follow, so the last aspect stays.
    if (!hs.ws_adaptive_view || !platform::sdl_window_size(hs.window, &w, &h) || w <= 0 || h <= 0)
        return;
    int num = kAspect4x3.num, den = kAspect4x3.den;
    // Integer cross products compare the ratios without rounding. For 1920 x 1080, 5760 exceeds
    // 4320, so the window is wider than 4:3; below the maximum, the gcd of 120 reduces it to 16:9.
    // Narrower windows keep 4:3 and wider ones than the maximum are held at it.
    if (w * 3 > h * 4) {
        if (w * hs.ws_adaptive_max_den < h * hs.ws_adaptive_max_num) {
            const int g = std::gcd(w, h);
            num = w / g;
            den = h / g;
        } else {
            num = hs.ws_adaptive_max_num;
            den = hs.ws_adaptive_max_den;
        }
    }
    // This runs every vblank, so the projection is rebuilt only when the ratio changed.
    if (num == hs.video_aspect_num && den == hs.video_aspect_den)
        return;
    hs.video_aspect_num = num;
    hs.video_aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    if (sdl_renderer != nullptr)
        sw_present_set_logical_view(num, den);
    refresh_widescreen_projection();
}

void present_reload_switches()
{
    s_frame_blend_switch.reload();
    blend_cfg = kBlendUnread;
    // Drops the kept frame, so the first frame after a reload isn't mixed with an old one.
    prev_px = 0;
}

void depth24_fix_trailing_margin(uint32_t* p, int width, int height, int x)
{
    if (p == nullptr || width < kD24MarginColumns)
        return;
    // Each call uses up one blanked frame, so this must run once per 24-bit frame shown.
    if (s_d24_cutover_blank > 0) {
        --s_d24_cutover_blank;
        std::fill(p, p + size_t(width) * size_t(height), kOpaqueBlack);
        return;
    }
    // At least the last eight columns go black. With a width of 320, a limit of 300 starts the
    // black at column 300, but a limit of 316 still starts it at 312; a limit of 0 or beyond the
    // width also gives 312.
    int start = width - kD24MarginColumns;
    const int c = gpu_depth24_rgb_limit(x, width);
    if (c != 0 && c < width)
        start = std::min(c, width - kD24MarginColumns);
    for (int r = 0; r < height; ++r)
        std::fill(p + size_t(r) * size_t(width) + start, p + size_t(r + 1) * size_t(width), kOpaqueBlack);
}

namespace {

// A Vulkan context whose submit, present or frame wait failed shows nothing more: the software
// presenter takes the window over from the next frame on, as when the context cannot be made at
// start. The context itself is left alone: waiting on a device that stopped answering could hang.
void leave_failed_vulkan()
{
    std::fprintf(stderr, "corvane: Vulkan presentation failed; the software presenter shows the frames from now on\n");
    std::fflush(stderr);
    // Cleared first, so that the next frame is planned and presented along the software path.
    host_settings_edit().vk_active = false;
    gr_set_backend(GR_SOFTWARE);
    // The software backend may run at another scale than the setting asked for, so the setting
    // follows it, except while the netplay presentation flag is set.
    if (!netplay_presentation_flag_set())
        host_settings_edit().video_scale = gr_scale();
    latency_ring_set_backend("software");
    s_disabled_frame_presented = false;
}

int present_frame_once()
{
    const HostSettings& hs = host_settings();
    GPUDisplayInfo info{};
    gpu_get_display_info(&info);
    // Runs before the disabled test, so disabled frames also move the cut-over state.
    track_depth24_cutover(info);
    if (info.disabled || info.width == 0 || info.height == 0) {
        present_disabled(info);
        return 1;
    }
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    FramePlan plan = plan_frame(info);
    // Plain frames always suspend interpolation; wide ones do so only while the MDEC was active
    // within the last two frames.
    if (hs.gl_active)
        gl_renderer_set_interpolation_suspended(plan.kind == kPresentPlain ? 1 : mdec_recently_active(kMdecInterpFrames) != 0);
    present_ring_commit(plan.kind, info.width, info.height, plan.present_width);
    if (present_gpu_path(info, plan))
        return 1;

    // Vulkan gets this far only with a netplay half, which the software presenter then shows.
    const bool software = software_presents() || hs.vk_active;
    // The two calls report success in opposite ways: ensure_sw_sdl_present with 0,
    // sw_staging_ensure with true.
    if (software ? ensure_sw_sdl_present() != 0 : !sw_staging_ensure())
        return 1;
    Composed c = compose_cpu(info, plan);
    if (!c.ok)
        return 1;
    // Must follow compose_cpu, which may have reset present_width to the 4:3 width.
    int w = c.scale * plan.present_width;
    const int h = c.scale * info.height;
    bool pillar = c.pillar;
    if (!plan.use_local_width && plan.local_half >= 0 && w >= 2 && h >= 1) {
        w = keep_local_half(w, h, plan.local_half);
        pillar = false;
    }
    // Frames that aren't smoothed reset the history, so the smoother can't join two pictures
    // across a movie or a wide stretch.
    if (software && !info.depth24 && plan.kind == kPresentPlain && smooth_60_enabled())
        smooth_60_present(sdl_pixel_buf, w, h);
    else
        smooth_60_reset();
    // Blending is limited to unscaled frames composed on the CPU, and smoothing takes precedence
    // over it.
    if (software && !info.depth24 && !c.renderer_drawn && c.scale == 1 && !smooth_60_enabled() && frame_blend_enabled())
        frame_blend(sdl_pixel_buf, w * h);
    if (hs.gl_active) {
        gl_renderer_set_fmv_filter(hs.video_fmv_filter);
        gl_renderer_present(sdl_pixel_buf, w, h, hs.video_aa, pillar, 0);
        netplay_note_present();
    } else {
        sw_present_frame(w, h, pillar, info.height, info.depth24 != 0);
    }
    return 1;
}
}  // namespace

int present_displayed_frame()
{
    const int presented = present_frame_once();
    // Tested after the present, so a failing frame isn't repeated and the switch happens between
    // two frames.
    if (host_settings().vk_active && vk_renderer_failed() != 0)
        leave_failed_vulkan();
    return presented;
}
