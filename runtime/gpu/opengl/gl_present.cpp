// Presentation: the displayed VRAM area from the scaled target, a native-wide target, a CPU image,
// a black frame or the held last frame, each letterboxed to the presentation aspect, with the
// on-screen-display images on top. Unchanged frames are not presented again.
#include <SDL.h>

#include <algorithm>

#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_overlays.h"
#include "runtime/gpu/opengl/gl_renderer.h"

namespace glr {

// The kind of the last present, or -1 when it must not be used to judge a frame unchanged.
int s_last_present_path = -1;
// While this is above 0, frames are presented even if nothing changed; each completed present
// lowers it by one.
int s_force_present_remaining = 0;

namespace {

constexpr int kPathVram = 0;
constexpr int kPathWide = 1;
constexpr int kPathCpu = 2;
constexpr int kPathBlank = 3;
constexpr int kHoldNone = 0;
constexpr int kHoldWindow = 1;
constexpr int kHoldSource = 2;
constexpr int kShortImageMax = 191;
constexpr int kFrameLines = 240;
constexpr int kLatencySwapBegin = 2;
constexpr int kLatencySwapEnd = 3;

void (*s_swap_mark)(int stage) = nullptr;

void mark_swap(int stage)
{
    if (s_swap_mark != nullptr)
        s_swap_mark(stage);
}
constexpr int kFilterModes = 4;
constexpr int kForcedPresents = 8;

// The rectangle of the last VRAM or wide present, compared to find repeats. For a wide present the
// x value holds the base.
int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
int s_fmv_filter_cfg = 0;
GLuint s_bezel_tex = 0;
GLuint s_hold_tex = 0, s_hold_fbo = 0;
int s_hold_tw = 0, s_hold_th = 0;
// A window hold is the finished back buffer, bars included. A source hold is the bare picture at
// the internal scale, which is letterboxed anew when it is shown again.
int s_hold_kind = kHoldNone;
int s_hold_force_4_3 = 0, s_hold_linear = 0;
int s_hold_bezel = 0;  // a kind-2 hold of the VRAM path that drew the bezel in its bars

struct Viewport {
    int x, y, w, h;
};

// False without a window or when its drawable area is empty; in the second case the sizes are
// still written.
bool window_size(int* W, int* H)
{
    if (s_win == nullptr)
        return false;
    SDL_GL_GetDrawableSize(s_win, W, H);
    return *W > 0 && *H > 0;
}

void clear_black()
{
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test would limit the clear, so it goes off first.
    glDisable(GL_SCISSOR_TEST);
    int W = 0, H = 0;
    if (window_size(&W, &H))
        glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void draw_quad(GLuint texture, float u0, float top, float u1, float bottom, bool linear, const Viewport& vp)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glViewport(vp.x, vp.y, vp.w, vp.h);
    p_glActiveTexture(GL_TEXTURE0);
    set_texture_filter_mode(texture, linear);
    glBindTexture(GL_TEXTURE_2D, texture);
    p_glUseProgram(s_copy_prog);
    p_glUniform1i(s_copy_u.tex, 0);
    p_glUniform4f(s_copy_u.uv_rect, u0, top, u1, bottom);
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glUseProgram(0);
}

// Draws a rectangle given in the units of tex_w and tex_h, pulled in by half a unit on each side
// so that filtering does not reach past its edges: x 0 and width 320 of 1024 sample from 0.5/1024
// to 319.5/1024. With flip, the lowest row goes to the top of the viewport, as for targets that
// store the top line first; window copies are stored bottom first and go without it.
void present_target_quad(GLuint texture, int tex_w, int tex_h, int sx, int sy, int sw, int sh, bool linear,
                         const Viewport& vp, bool flip)
{
    const float u0 = (float(sx) + 0.5f) / float(tex_w), u1 = (float(sx + sw) - 0.5f) / float(tex_w);
    const float a = (float(sy) + 0.5f) / float(tex_h), b = (float(sy + sh) - 0.5f) / float(tex_h);
    draw_quad(texture, u0, flip ? a : b, u1, flip ? b : a, linear, vp);
}

Viewport letterbox_viewport(int force_4_3, bool* bars)
{
    int W = 0, H = 0;
    window_size(&W, &H);
    const GlLetterbox lb = gl_letterbox(W, H, s_aspect_num, s_aspect_den, force_4_3);
    *bars = lb.bars;
    return Viewport{lb.x, lb.y, lb.w, lb.h};
}

// Resizing keeps the texture name, so the framebuffer made for it stays attached. The old contents
// are lost, which is why callers fill it straight away.
void ensure_hold(int w, int h)
{
    if (s_hold_tex != 0 && s_hold_tw == w && s_hold_th == h)
        return;
    if (s_hold_tex == 0) {
        s_hold_tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, false);
        make_fbo(&s_hold_fbo, s_hold_tex, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, s_hold_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    s_hold_tw = w;
    s_hold_th = h;
}

// Must run before the swap, after which the back buffer's contents are undefined. As the overlays
// are added during the swap step, the held picture does not contain them, and a repeat gets the
// current ones.
void hold_capture_drawable()
{
    int W = 0, H = 0;
    if (!window_size(&W, &H))
        return;
    ensure_hold(W, H);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, W, H);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_hold_kind = kHoldWindow;
    s_hold_force_4_3 = 0;
    s_hold_linear = 0;
    s_hold_bezel = 0;
}

void hold_capture_native_fbo(GLuint source, int x, int y, int w, int h, int force_4_3, int linear)
{
    const int S = s_scale;
    ensure_hold(w * S, h * S);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    glDisable(GL_SCISSOR_TEST);
    // Source and destination have the same size, so this is an exact copy that keeps the row order
    // of the source.
    p_glBlitFramebuffer(x * S, y * S, (x + w) * S, (y + h) * S, 0, 0, w * S, h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = kHoldSource;
    s_hold_force_4_3 = force_4_3;
    s_hold_linear = linear;
    s_hold_bezel = 0;
}

// The held frame of a present from a target: its source rectangle, which is drawn again exactly as
// it was presented, costs a copy of the picture at the internal scale rather than of the whole window.
void hold_presented_source(GLuint source, int x, int y, int w, int h, int force_4_3, int linear)
{
    if (w > 0 && h > 0)
        hold_capture_native_fbo(source, x, y, w, h, force_4_3, linear);
    else
        hold_capture_drawable();
}

void lower_forced()
{
    if (s_force_present_remaining > 0)
        --s_force_present_remaining;
}

// The marks enclose the overlay drawing, the wait for the interpolation lock and the swap itself,
// not just the swap.
void swap_marked()
{
    mark_swap(kLatencySwapBegin);
    gl_swap_with_osd();
    mark_swap(kLatencySwapEnd);
    ++s_probe_swap;
}

void window_record(int path, int sw, int sh)
{
    int W = 0, H = 0;
    window_size(&W, &H);
    pres_record(PresentRecord{path, 0, 0, sw, sh, 0, 0, W, H});
}

void draw_bezel()
{
    int W = 0, H = 0;
    window_size(&W, &H);
    draw_quad(s_bezel_tex, 0, 0, 1, 1, true, Viewport{0, 0, W, H});
}

// A frame may be skipped if it repeats the last VRAM present: no forced presents left, the same
// rectangle, nothing in it dirty, and no overlay asking to be shown.
bool skip_vram(int x, int y, int w, int h)
{
    if (s_force_present_remaining != 0 || s_last_present_path != kPathVram)
        return false;
    if (x != s_last_dx || y != s_last_dy || w != s_last_dw || h != s_last_dh)
        return false;
    if (gl_renderer_present_rect_dirty(x, y, w, h))
        return false;
    return osd_needs_present() == 0;
}

}  // namespace

void drop_hold() { s_hold_kind = kHoldNone; }

void forget_last_present() { s_last_present_path = -1; }

// Drops everything that could let an old picture stand: the skip test's memory, the held frame and
// the interpolation pair. The next few frames are then presented even when unchanged.
void force_fresh_presents()
{
    forget_last_present();
    s_force_present_remaining = kForcedPresents;
    drop_hold();
    present_dirty_set_all();
    interp_reset_locked();
}

}  // namespace glr

using namespace glr;

void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3)
{
    if (s_ctx == nullptr || !s_raster_ok)
        return;
    // Queued drawing and uploads must reach the target before it is tested for changes and read.
    flush_batches();
    flush_pending_uploads();
    if (skip_vram(x, y, w, h)) {
        ++s_probe_skip;
        gl_perf_present_enter();
        return;
    }
    gl_perf_present_enter();
    bool bars = false;
    const Viewport vp = letterbox_viewport(force_4_3, &bars);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (bars)
        clear_black();
    // Shared by the interpolated and the direct route, so that both count as the last present. The
    // dirty area is given by inclusive corners, hence the minus one.
    const auto remember = [&] {
        present_dirty_clear(x, y, x + w - 1, y + h - 1);
        lower_forced();
        s_last_dx = x;
        s_last_dy = y;
        s_last_dw = w;
        s_last_dh = h;
        s_last_present_path = kPathVram;
    };
    // Once a pair exists, the presenter thread shows the frame and this one must not swap. The
    // frame is still held, so it can be repeated later. When the capture returns 0, the frame is
    // drawn directly below.
    if (interp_active() && w > 0 && h > 0 && interp_capture(s_hr_fbo, x, y, w, h, linear, force_4_3, kPathVram)) {
        hold_capture_native_fbo(s_hr_fbo, x, y, w, h, force_4_3, linear);
        remember();
        return;
    }
    const bool bezel = s_bezel_tex != 0 && bars;
    // Drawn over the whole window before the picture, which then covers its middle.
    if (bezel)
        draw_bezel();
    present_target_quad(s_hr_tex, kVramW, kVramH, x, y, w, h, linear != 0, vp, true);
    pres_record(PresentRecord{kPathVram, x, y, w, h, vp.x, vp.y, vp.w, vp.h});
    // Comes before the swap because an empty rectangle falls back to copying the back buffer.
    hold_presented_source(s_hr_fbo, x, y, w, h, force_4_3, linear);
    // Taking the hold clears this flag, so it is set afterwards.
    s_hold_bezel = bezel;
    swap_marked();
    remember();
    coh_record(kCohPresent, x, y, x + w - 1, y + h - 1);
}

// Returns 0 if there is no usable context or no wide target for this base, and the caller must
// then present in another way. It returns 1 when the frame was swapped, handed to the presenter
// thread or skipped as unchanged.
int gl_renderer_present_wide_fbo(int base, int y, int h, int linear)
{
    if (s_ctx == nullptr || !s_raster_ok)
        return 0;
    const int slot = wide_slot_for(base);
    if (slot < 0)
        return 0;
    flush_batches();
    flush_pending_uploads();
    const int W = g_wide_w;
    const bool same = s_last_present_path == kPathWide && s_last_dx == base && s_last_dy == y && s_last_dw == W &&
                      s_last_dh == h;
    // Changes are tested by whole rows, as the wide picture is not tied to one VRAM rectangle.
    if (s_force_present_remaining == 0 && same && !present_dirty_rows_any(y, y + h - 1) &&
        osd_needs_present() == 0) {
        ++s_probe_skip;
        gl_perf_present_enter();
        return 1;
    }
    gl_perf_present_enter();
    bool bars = false;
    const Viewport vp = letterbox_viewport(0, &bars);
    wide_blit_center(slot, base);
    if (bars)
        clear_black();
    bool swapped = false;
    if (interp_active() && h > 0 && interp_capture(s_wide_fbo[slot], 0, y, W, h, linear, 0, kPathWide)) {
        hold_capture_native_fbo(s_wide_fbo[slot], 0, y, W, h, 0, linear);
    } else {
        present_target_quad(s_wide_tex[slot], W, kVramH, 0, y, W, h, linear != 0, vp, true);
        pres_record(PresentRecord{kPathWide, base, y, W, h, vp.x, vp.y, vp.w, vp.h});
        hold_presented_source(s_wide_fbo[slot], 0, y, W, h, 0, linear);
        swap_marked();
        swapped = true;
    }
    present_dirty_clear_rows(y, y + h - 1);
    lower_forced();
    s_last_dx = base;
    s_last_dy = y;
    s_last_dw = W;
    s_last_dh = h;
    s_last_present_path = kPathWide;
    if (swapped)
        coh_record(kCohPresent, 0, y, W - 1, y + h - 1);
    return 1;
}

void gl_renderer_present(const uint32_t* pixels, int w, int h, int filtered, int force_4_3, int crop)
{
    if (s_ctx == nullptr || s_present_prog == 0)
        return;
    // Without a pair the presenter thread stops drawing, so it cannot cover this image with a
    // blend of older frames.
    interp_reset_locked();
    clear_black();
    bool bars = false;
    Viewport vp = letterbox_viewport(force_4_3, &bars);
    // A short image keeps its line height instead of being stretched to the full picture: 160
    // lines in a viewport 960 high become 160 * 960 / 240 = 640 rows, moved in by 160 to stay
    // centred.
    if (h >= 1 && h <= kShortImageMax) {
        const int ph = std::max(1, h * vp.h / kFrameLines);
        vp.y += (vp.h - ph) / 2;
        vp.h = ph;
    }
    float c = 1.0f;
    // Shows the first crop columns in a viewport narrowed to match. With 256 of 320 columns and a
    // width of 1280, the viewport becomes 1024 wide and c is 0.8, so the columns keep their scale.
    if (crop >= 1 && crop < w) {
        vp.w = std::max(1, crop * vp.w / w);
        c = float(crop) / float(w);
    }
    // Setting 0 means nearest sampling even for a filtered image, 1 means plain linear, and 2 and
    // 3 mean linear with sharpness 1 and 2.
    const bool linear = filtered && s_fmv_filter_cfg > 0;
    const int sharp = linear ? s_fmv_filter_cfg - 1 : 0;
    // Without pixels the upload is left out and the texture's earlier contents are drawn again.
    if (pixels != nullptr && w > 0 && h > 0) {
        glBindTexture(GL_TEXTURE_2D, s_present_tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (w == s_present_w && h == s_present_h) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            s_present_w = w;
            s_present_h = h;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (w >= 1 && h > 0) {
        u0 = 0.5f / float(w);
        v0 = 0.5f / float(h);
        u1 = c - 0.5f / float(w);
        v1 = 1.0f - 0.5f / float(h);
    }
    // The image's first row is its top: the top of the viewport samples v0.
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(vp.x, vp.y, vp.w, vp.h);
    p_glActiveTexture(GL_TEXTURE0);
    set_texture_filter_mode(s_present_tex, linear);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    // A negative location means the program has no such uniform. The plain copy program then
    // serves, as it does when no sharpening is asked for.
    if (s_present_u.sharp >= 0 && sharp > 0 && w >= 1 && h > 0) {
        p_glUseProgram(s_present_prog);
        p_glUniform1i(s_present_u.tex, 0);
        p_glUniform1i(s_present_u.sharp, sharp);
        p_glUniform2f(s_present_u.tex_size, float(w), float(h));
        p_glUniform2f(s_present_u.sharp_scale, float(vp.w) / float(w), float(vp.h) / float(h));
        p_glUniform4f(s_present_u.uv_rect, u0, v0, u1, v1);
    } else {
        p_glUseProgram(s_copy_prog);
        p_glUniform1i(s_copy_u.tex, 0);
        p_glUniform4f(s_copy_u.uv_rect, u0, v0, u1, v1);
    }
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glUseProgram(0);
    pres_record(PresentRecord{kPathCpu, 0, 0, w, h, vp.x, vp.y, vp.w, vp.h});
    hold_capture_drawable();
    swap_marked();
    lower_forced();
    s_last_present_path = kPathCpu;
}

void gl_renderer_present_blank()
{
    if (s_ctx == nullptr)
        return;
    interp_reset_locked();
    clear_black();
    window_record(kPathBlank, 0, 0);
    hold_capture_drawable();
    swap_marked();
    lower_forced();
    s_last_present_path = kPathBlank;
}

// Shows the held frame again with the current overlays. Without a held frame it presents black and
// still returns 1; it returns 0 if there is no context or the window has no area.
int gl_renderer_present_hold_last()
{
    int W = 0, H = 0;
    if (s_ctx == nullptr || !window_size(&W, &H))
        return 0;
    clear_black();
    if (s_hold_kind == kHoldWindow) {
        Viewport vp{0, 0, W, H};
        const int64_t tw = s_hold_tw, th = s_hold_th;
        // The window may have been resized since the copy, so the picture is fitted by
        // cross-multiplied aspects. A 640 x 480 copy in a 1280 x 720 window compares 460,800 with
        // 614,400, so it is narrowed to 960 columns and starts at 160.
        if (tw * H != th * W) {
            if (tw * H < th * W) {
                vp.w = int(std::max<int64_t>(1, tw * H / th));
                vp.x = (W - vp.w) / 2;
            } else {
                vp.h = int(std::max<int64_t>(1, th * W / tw));
                vp.y = (H - vp.h) / 2;
            }
        }
        present_target_quad(s_hold_tex, s_hold_tw, s_hold_th, 0, 0, s_hold_tw, s_hold_th, false, vp, false);
    } else if (s_hold_kind == kHoldSource) {
        bool bars = false;
        const Viewport vp = letterbox_viewport(s_hold_force_4_3, &bars);
        if (s_hold_bezel && s_bezel_tex != 0 && bars)
            draw_bezel();
        // Addressed in VRAM pixels, as the target it was copied from: the same samples again.
        const int w = s_hold_tw / s_scale, h = s_hold_th / s_scale;
        present_target_quad(s_hold_tex, w, h, 0, 0, w, h, s_hold_linear != 0, vp, true);
        // Turns the source hold into a window hold, so further repeats reuse the finished picture,
        // bars and bezel included.
        hold_capture_drawable();
    }
    swap_marked();
    return 1;
}

void gl_renderer_invalidate_present() { force_fresh_presents(); }

void gl_renderer_set_swap_marks(void (*mark)(int stage)) { s_swap_mark = mark; }

// Values outside 0 to 3 are ignored and the earlier setting stays.
void gl_renderer_set_fmv_filter(int v)
{
    if (v >= 0 && v < kFilterModes)
        s_fmv_filter_cfg = v;
}

void gl_renderer_set_display_aspect(int num, int den)
{
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    s_aspect_num = num;
    s_aspect_den = den;
}

// Replaces the bezel. A null or empty image just removes it and counts as success; 0 means that a
// new one could not be stored, and the old one is gone in that case too.
int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h)
{
    if (s_bezel_tex != 0 && s_ctx != nullptr)
        glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    if (rgba == nullptr || w <= 0 || h <= 0)
        return 1;
    if (s_ctx == nullptr || !s_raster_ok)
        return 0;
    s_bezel_tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, true);
    if (s_bezel_tex == 0)
        return 0;
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

int gl_renderer_has_bezel() { return s_bezel_tex != 0; }

void gl_renderer_present_probe_reset() { s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0; }

// Reads each requested counter and sets it back to 0, so successive calls give the counts in
// between. A counter whose pointer is null keeps running, and the forced count is read without
// being changed.
void gl_renderer_present_probe_take(uint64_t* skip, uint64_t* swap, uint64_t* marks, int* forced)
{
    if (skip != nullptr) {
        *skip = s_probe_skip;
        s_probe_skip = 0;
    }
    if (swap != nullptr) {
        *swap = s_probe_swap;
        s_probe_swap = 0;
    }
    if (marks != nullptr) {
        *marks = s_probe_dirty_marks;
        s_probe_dirty_marks = 0;
    }
    if (forced != nullptr)
        *forced = s_force_present_remaining;
}

// Returns without swapping if the present program, the context or a window area is missing.
void gl_swap_with_osd()
{
    int W = 0, H = 0;
    if (s_present_prog == 0 || s_ctx == nullptr || !window_size(&W, &H))
        return;
    // Providers belong to the main thread and need no lock, so they are asked before it is taken.
    // That keeps the presenter thread waiting for the drawing and the swap alone.
    const Overlays o = overlays_from_providers();
    // The presenter thread draws the OSD through the same shared texture and swaps the same window.
    interp_lock();
    draw_overlays(o, W, H, s_present_vao);
    SDL_GL_SwapWindow(s_win);
    interp_unlock();
    osd_present_done();
}
