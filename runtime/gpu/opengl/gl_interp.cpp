// Frame interpolation: each presented game frame is captured into a texture, and the presenter
// thread "psx-gl-interp", on a context of its own that shares objects with the main one, draws at
// the target rate a blend of the previous and the current capture weighted by the time since the
// current one, and swaps. One mutex guards all shared state and every use of the shared textures;
// fences order the GPU work of the two contexts.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/env_switch.h"
#include "runtime/core/host_time.h"
#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_overlays.h"
#include "runtime/gpu/opengl/gl_renderer.h"

namespace glr {
namespace {

constexpr int kSlots = 3;
// The lowest explicit rate that is taken as asked. It is also the pace at which the presenter
// thread idles while interpolation is off, when the target is 0.
constexpr double kMinTarget = 60.0;
constexpr double kSlowDisplay = 50.0;
constexpr double kCadenceSeconds = 5.0;
// A presenter later than this many periods drops its schedule and starts again from the present
// moment, so a long stall is not followed by a burst of catch-up frames.
constexpr int kReanchorPeriods = 5;
constexpr int kMinDurationDivisor = 240;
constexpr int kMaxDurationDivisor = 10;
// Follows the path numbers 0 to 3 that gl_present.cpp gives its own kinds of present, so the
// records of the two presenters can be told apart.
constexpr int kPathInterp = 4;
constexpr int kBlendAdaptive = 1;

SDL_mutex* s_interp_mutex = nullptr;
SDL_GLContext s_interp_ctx = nullptr;
SDL_Thread* s_interp_thread = nullptr;
std::atomic<int> s_interp_thread_run{0};
GLuint s_interp_thread_vao = 0;
int s_interp_enabled = 0, s_interp_suspended = 0;
double s_interp_host_hz = 0, s_interp_target_hz = 0;
int s_interp_blend_mode = 0;
int s_interp_diag = 0;
GLuint s_interp_tex[kSlots] = {};
GLsync s_interp_fence[kSlots] = {};
int s_interp_w = 0, s_interp_h = 0;
int s_interp_cur = 0, s_interp_prev = 0;
// Counts usable captures up to a pair: 0 none, 1 a single capture, 2 a previous and a current one.
// The presenter draws at 2, and below that the main thread presents its frames itself.
int s_interp_valid = 0;
// All in performance-counter ticks. The duration is the divisor of the blend weight, so it starts
// at 1 and not 0.
uint64_t s_interp_start = 0, s_interp_last_capture = 0, s_interp_duration = 1;
int s_interp_linear = 0, s_interp_force_4_3 = 0, s_interp_source_path = -1;
// Signalled once the presenter's last draw has finished reading the capture textures; the next
// capture waits on it before overwriting one.
GLsync s_interp_draw_fence = nullptr;
uint64_t s_interp_captures = 0, s_interp_swaps = 0;
// The overlays as the main thread last published them for the presenter thread.
PublishedOverlays s_interp_overlays;

platform::EnvSwitch s_interp_diag_switch("PSX_GL_INTERP_DIAG");

// Forgets the captured pair but leaves the textures and fences in place. The zero size and the
// path of -1 cannot match a real capture, so the next one reallocates and starts again from slot
// 0. Call it with the lock held, or once the presenter thread is gone.
void reset_captures()
{
    s_interp_valid = 0;
    s_interp_w = s_interp_h = 0;
    s_interp_last_capture = 0;
    s_interp_start = 0;
    s_interp_duration = 1;
    s_interp_source_path = -1;
}

void delete_fence(GLsync& f)
{
    if (f != nullptr)
        p_glDeleteSync(f);
    f = nullptr;
}

void allocate_capture_textures(int w, int h)
{
    for (GLuint& t : s_interp_tex) {
        if (t == 0) {
            t = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, false);
        } else {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
}

// Draws and swaps one blended frame on the presenter's context. It needs the lock held, a valid
// pair, and a start before now, as the unsigned difference would wrap otherwise. Half an interval
// after the current capture, alpha is 0.5; past the full interval it stays at 1, so a late game
// frame leaves the current capture standing.
void draw_pair(uint64_t now)
{
    const float alpha = float(std::min(1.0, double(now - s_interp_start) / double(s_interp_duration)));
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(s_win, &W, &H);
    const GlLetterbox lb = gl_letterbox(W, H, s_aspect_num, s_aspect_den, s_interp_force_4_3);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    if (lb.bars) {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Makes the GPU, not this thread, wait until the main context's copies into both textures are
    // done. Without it the draw could sample a half-written capture.
    for (GLsync f : {s_interp_fence[s_interp_prev], s_interp_fence[s_interp_cur]})
        if (f != nullptr)
            p_glWaitSync(f, 0, GL_TIMEOUT_IGNORED);
    glViewport(lb.x, lb.y, lb.w, lb.h);
    const GLuint textures[2] = {s_interp_tex[s_interp_prev], s_interp_tex[s_interp_cur]};
    for (int i = 0; i < 2; ++i) {
        p_glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        // Filtering belongs to the texture object, which both contexts share, and the setting may
        // change with each capture, so it is set again for every draw.
        const GLint f = s_interp_linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    }
    p_glUseProgram(s_interp_prog);
    p_glUniform1i(s_interp_u.prev, 0);
    p_glUniform1i(s_interp_u.curr, 1);
    p_glUniform1f(s_interp_u.alpha, alpha);
    p_glUniform1i(s_interp_u.blend_mode, s_interp_blend_mode);
    p_glUniform4f(s_interp_u.uv_rect, 0, 0, 1, 1);
    p_glBindVertexArray(s_interp_thread_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Counting down leaves unit 0 active, the unit that single-texture drawing binds to.
    for (int i = 1; i >= 0; --i) {
        p_glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    p_glUseProgram(0);
    // The fence is placed before the overlays, since just the blend above reads the capture
    // textures. The flush sends it to the GPU; a wait from the main context might otherwise never
    // end.
    delete_fence(s_interp_draw_fence);
    s_interp_draw_fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    pres_record(PresentRecord{kPathInterp, 0, 0, s_interp_w, s_interp_h, lb.x, lb.y, lb.w, lb.h});
    draw_overlays(overlays_view(s_interp_overlays), W, H, s_interp_thread_vao);
    SDL_GL_SwapWindow(s_win);
    ++s_interp_swaps;
}

int interp_thread_main(void*)
{
    if (SDL_GL_MakeCurrent(s_win, s_interp_ctx) != 0)
        return -1;
    // The swap happens with the mutex held, so it must not block for the display's refresh. The
    // deadlines below set the pace instead.
    SDL_GL_SetSwapInterval(0);
    // Vertex arrays are not shared between contexts, so this one needs its own.
    p_glGenVertexArrays(1, &s_interp_thread_vao);
    const uint64_t f = SDL_GetPerformanceFrequency();
    uint64_t last_deadline = 0;
    uint64_t report_at = SDL_GetPerformanceCounter();
    uint64_t report_captures = 0, report_swaps = 0;
    while (s_interp_thread_run.load()) {
        SDL_LockMutex(s_interp_mutex);
        const double target = s_interp_target_hz;
        SDL_UnlockMutex(s_interp_mutex);
        if (target >= 0) {
            // A target of 0 means off, and the loop then wakes at 60 Hz to look for changes. A
            // negative target is uncapped and skips the timing altogether.
            const double rate = target < kSlowDisplay ? kMinTarget : target;
            const uint64_t period = std::max<uint64_t>(1, uint64_t(double(f) / rate));
            uint64_t now = SDL_GetPerformanceCounter();
            // Each deadline is counted from the one before and not from the time of waking, so
            // oversleeping in one round does not add up over many.
            uint64_t deadline = last_deadline + period;
            if (last_deadline == 0 || now > last_deadline + kReanchorPeriods * period)
                deadline = now + period;
            last_deadline = deadline;
            while ((now = SDL_GetPerformanceCounter()) < deadline) {
                // Sleeps to about a millisecond short of the deadline and spins for the rest. With
                // 16.6 ms left, ms is 16 and the thread sleeps 15; with 1.6 ms left, ms is 1 and
                // it spins, because a sleep could overrun.
                const uint64_t ms = (deadline - now) * 1000 / f;
                if (ms > 1)
                    psx_host_sleep_ms(uint32_t(ms - 1));
            }
        }
        bool drew = false;
        SDL_LockMutex(s_interp_mutex);
        // The clock is read after the lock is taken, since a capture may have moved the start time
        // while this thread waited. The run flag is tested again for the same reason: shutdown may
        // have begun meanwhile.
        const uint64_t now = SDL_GetPerformanceCounter();
        if (s_interp_thread_run.load() && s_interp_enabled && s_ctx != nullptr && !s_interp_suspended &&
            s_interp_valid == 2 && s_interp_start < now && s_interp_duration != 0) {
            draw_pair(now);
            drew = true;
        }
        // Copied under the lock so that the printing below does not hold up the main thread.
        const uint64_t captures = s_interp_captures, swaps = s_interp_swaps;
        const int diag = s_interp_diag;
        SDL_UnlockMutex(s_interp_mutex);
        const uint64_t t = SDL_GetPerformanceCounter();
        if (diag && double(t - report_at) >= kCadenceSeconds * double(f)) {
            const double span = double(t - report_at) / double(f);
            std::printf("corvane: GL interpolation cadence: %.2f captures/s, %.2f presents/s\n",
                        double(captures - report_captures) / span, double(swaps - report_swaps) / span);
            std::fflush(stdout);
            report_at = t;
            report_captures = captures;
            report_swaps = swaps;
        }
        // An uncapped loop has no deadline to wait for, so without this it would spin while there
        // is nothing to draw.
        if (!drew && target < 0)
            psx_host_sleep_ms(1);
    }
    p_glBindVertexArray(0);
    // Releases the context, so that interp_shutdown can delete it from the main thread after the
    // join.
    SDL_GL_MakeCurrent(s_win, nullptr);
    return 0;
}

// Creates the shared context and the thread. The main context must be current on the calling
// thread, as sharing is with the current context. On failure the new context is deleted and its
// pointer cleared, which lets a later enable try again; the mutex is kept for that attempt.
bool start_thread()
{
    if (s_interp_mutex == nullptr)
        s_interp_mutex = SDL_CreateMutex();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_interp_ctx = SDL_GL_CreateContext(s_win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Creating a context makes it current here, and a context can be current on one thread at a
    // time. The main one is therefore restored before the presenter thread starts and claims the
    // new one.
    SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
    SDL_GL_SetSwapInterval(0);
    if (s_interp_ctx != nullptr && s_interp_mutex != nullptr) {
        // Set before the thread exists, or its loop could see 0 and end at once.
        s_interp_thread_run.store(1);
        s_interp_thread = SDL_CreateThread(interp_thread_main, "psx-gl-interp", nullptr);
    }
    if (s_interp_thread == nullptr) {
        s_interp_thread_run.store(0);
        if (s_interp_ctx != nullptr)
            SDL_GL_DeleteContext(s_interp_ctx);
        s_interp_ctx = nullptr;
        return false;
    }
    return true;
}

}  // namespace

// Does nothing without a mutex. That is enough, because the mutex is created before the presenter
// thread starts and destroyed after it has been joined.
void interp_lock()
{
    if (s_interp_mutex != nullptr)
        SDL_LockMutex(s_interp_mutex);
}

void interp_unlock()
{
    if (s_interp_mutex != nullptr)
        SDL_UnlockMutex(s_interp_mutex);
}

void interp_reset_locked()
{
    interp_lock();
    reset_captures();
    interp_unlock();
}

bool interp_active()
{
    interp_lock();
    const bool on = s_interp_enabled && !s_interp_suspended && s_interp_thread != nullptr;
    interp_unlock();
    return on;
}

// Copies the given rectangle of the source, in unscaled pixels, into a capture texture. It returns
// 1 when a pair exists and the presenter will show the frame, and 0 for the first capture after a
// reset, which the caller must draw and swap itself.
int interp_capture(GLuint source_fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path)
{
    // Gathered before locking, since it calls the providers and copies images; just the move needs
    // the mutex.
    PublishedOverlays overlays = overlays_publish();
    interp_lock();
    s_interp_overlays = std::move(overlays);
    if (s_interp_draw_fence != nullptr) {
        p_glWaitSync(s_interp_draw_fence, 0, GL_TIMEOUT_IGNORED);
        delete_fence(s_interp_draw_fence);
    }
    const int S = s_scale, cw = w * S, ch = h * S;
    // Both captures of a pair are drawn with one size and one letterbox, so a change of size, path
    // or aspect starts a new pair. A change of filter does not, as it is applied at draw time.
    if (cw != s_interp_w || ch != s_interp_h || source_path != s_interp_source_path ||
        force_4_3 != s_interp_force_4_3) {
        s_interp_w = cw;
        s_interp_h = ch;
        s_interp_valid = s_interp_cur = s_interp_prev = 0;
        allocate_capture_textures(cw, ch);
    }
    // The first capture goes to slot 0 and the second to the other slot. From then on the older
    // picture is overwritten: with prev 0 and cur 1, slot 0 is filled, and the pair becomes prev 1
    // and cur 0.
    const int slot = s_interp_valid == 0 ? 0 : (s_interp_valid == 1 ? 1 - s_interp_cur : s_interp_prev);
    delete_fence(s_interp_fence[slot]);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, source_fbo);
    glBindTexture(GL_TEXTURE_2D, s_interp_tex[slot]);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * S, y * S, cw, ch);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_interp_fence[slot] = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const uint64_t now = SDL_GetPerformanceCounter();
    int pair = 0;
    if (s_interp_valid == 0) {
        s_interp_last_capture = s_interp_start = now;
        s_interp_valid = 1;
    } else {
        // The last gap between captures is taken as the length of the coming blend, so the picture
        // on screen trails the game by about one capture.
        if (s_interp_last_capture != 0 && s_interp_last_capture < now)
            s_interp_duration = gl_interp_duration(s_interp_last_capture, now, SDL_GetPerformanceFrequency());
        s_interp_last_capture = s_interp_start = now;
        s_interp_prev = s_interp_cur;
        s_interp_valid = 2;
        pair = 1;
    }
    ++s_interp_captures;
    s_interp_linear = linear;
    s_interp_force_4_3 = force_4_3;
    s_interp_source_path = source_path;
    s_interp_cur = slot;
    interp_unlock();
    return pair;
}

// The order matters: the thread is stopped and joined first, then its context, the fences and the
// mutex go. The caller must not hold the lock, because the thread takes it on every round and the
// join would not return.
void interp_shutdown()
{
    if (s_interp_thread != nullptr) {
        s_interp_thread_run.store(0);
        SDL_WaitThread(s_interp_thread, nullptr);
        s_interp_thread = nullptr;
    }
    if (s_interp_ctx != nullptr)
        SDL_GL_DeleteContext(s_interp_ctx);
    s_interp_ctx = nullptr;
    if (s_ctx != nullptr && s_win != nullptr)
        SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
    // The entry point is null if the GL functions were not loaded or have been cleared.
    if (p_glDeleteSync != nullptr) {
        for (GLsync& f : s_interp_fence)
            delete_fence(f);
        delete_fence(s_interp_draw_fence);
    }
    for (GLuint& t : s_interp_tex)
        t = 0;
    s_interp_thread_vao = 0;
    if (s_interp_mutex != nullptr)
        SDL_DestroyMutex(s_interp_mutex);
    s_interp_mutex = nullptr;
    s_interp_enabled = s_interp_suspended = 0;
    s_interp_overlays = PublishedOverlays{};
    reset_captures();
}

}  // namespace glr

using namespace glr;

// Returns 0 for off, a negative value for uncapped, or a rate in Hz. An explicit target below 60
// falls back to the display's rate: a target of 30 on a 144 Hz display gives 144, while on a 40 Hz
// display it gives 0.
double gl_interp_target_rate(int enable, double host_hz, double target_fps)
{
    if (!enable)
        return 0;
    if (target_fps < 0)
        return -1;
    if (target_fps >= kMinTarget)
        return target_fps;
    if (host_hz < 0 || host_hz >= kSlowDisplay)
        return host_hz;
    return 0;
}

// Limits the gap to between 1/240 and 1/10 of a second. At a frequency of 10,000,000 that is
// 41,666 to 1,000,000 ticks, so a pause of 3,000,000 ticks still blends over 1,000,000. The caller
// must pass a last that is not after now.
uint64_t gl_interp_duration(uint64_t last, uint64_t now, uint64_t frequency)
{
    const uint64_t lo = frequency / kMinDurationDivisor, hi = frequency / kMaxDurationDivisor;
    const uint64_t d = now - last;
    return d < lo ? lo : (d > hi ? hi : d);
}

// Starts the presenter thread on the first successful enable. Disabling leaves it running idle, so
// enabling again is cheap. Where the thread cannot be started, or there is no usable context, the
// request is treated as off.
void gl_renderer_set_interpolation(int enable, double host_hz, double target_fps, int blend)
{
    double target = gl_interp_target_rate(enable, host_hz, target_fps);
    bool on = target != 0;
    s_interp_diag_switch.reload();
    s_interp_diag = s_interp_diag_switch.on_nonempty();
    if (on && s_interp_ctx == nullptr && s_ctx != nullptr && s_raster_ok && !start_thread()) {
        on = false;
        target = 0;
    }
    if (on && s_interp_thread == nullptr) {
        on = false;
        target = 0;
    }
    interp_lock();
    // Captures from before the switch are dropped, so that enabling does not blend from an old
    // picture. A mere change of rate or blend keeps the pair.
    if (int(on) != s_interp_enabled)
        reset_captures();
    s_interp_enabled = on;
    s_interp_host_hz = host_hz;
    const char* blend_name = blend == kBlendAdaptive ? "motion-adaptive" : "linear";
    if (!on) {
        s_interp_target_hz = 0;
        s_interp_blend_mode = blend == kBlendAdaptive ? 1 : 0;
        std::printf("corvane: GL frame interpolation disabled (host %.1f Hz)\n", host_hz);
    } else {
        s_interp_blend_mode = blend == kBlendAdaptive ? 1 : 0;
        s_interp_target_hz = target;
        if (target < 0)
            std::printf("corvane: GL frame interpolation enabled: uncapped target on %.1f Hz display (%s blend)\n",
                        host_hz, blend_name);
        else
            std::printf("corvane: GL frame interpolation enabled: %.1f FPS target on %.1f Hz display (%s blend)\n",
                        target, host_hz, blend_name);
    }
    std::fflush(stdout);
    interp_unlock();
}

void gl_renderer_set_interpolation_suspended(int on)
{
    interp_lock();
    if ((on != 0) != (s_interp_suspended != 0))
        reset_captures();
    s_interp_suspended = on != 0;
    interp_unlock();
}

// Takes one consistent snapshot under the lock; null outputs are skipped. The two rates are
// doubles whose bits are copied unchanged into the integers, so a caller must copy them back into
// a double and not convert the number.
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, uint64_t* host_hz, uint64_t* target_hz,
                                    uint64_t* swaps)
{
    interp_lock();
    if (enabled != nullptr)
        *enabled = s_interp_enabled;
    if (suspended != nullptr)
        *suspended = s_interp_suspended;
    if (valid != nullptr)
        *valid = s_interp_valid;
    if (host_hz != nullptr)
        std::memcpy(host_hz, &s_interp_host_hz, sizeof *host_hz);
    if (target_hz != nullptr)
        std::memcpy(target_hz, &s_interp_target_hz, sizeof *target_hz);
    if (swaps != nullptr)
        *swaps = s_interp_swaps;
    interp_unlock();
}
