// The presenter thread "psx-gl-present". While the host paces frames by the wall clock (no swap
// interval), the VRAM and native-wide presents hand it a copy of the presented picture and return:
// the thread, on a context of its own that shares objects with the main one, waits for the copy,
// draws the letterboxed frame with its bezel and overlays, and swaps. A software rasteriser does the
// frame's drawing and the window's copy inside the swap, so the main thread no longer waits there
// for the whole frame. One mutex and one condition guard the hand-over; a frame that is still
// waiting when the next one comes is replaced by it. The main thread drains the thread before it
// draws into the window itself.
#include <SDL.h>

#include <utility>

#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_overlays.h"

namespace glr {
namespace {

// One slot the thread draws from, one the main thread copies the next frame into.
constexpr int kSlots = 2;
// A copy that has not landed after this long is drawn anyway rather than stalling the window.
constexpr GLuint64 kCopyWaitNs = 1000000000;

struct PresentJob {
    int slot = -1;
    GLsync copied = nullptr;
    PresentFrame frame{};
    PublishedOverlays overlays;
};

SDL_mutex* s_pt_mutex = nullptr;
SDL_cond* s_pt_cond = nullptr;
SDL_GLContext s_pt_ctx = nullptr;
SDL_Thread* s_pt_thread = nullptr;
bool s_pt_failed = false;  // main thread: the thread could not be started, present on the main thread
// Under the mutex.
bool s_pt_stop = false;
int s_pt_started = 0;  // 1 once the thread's context is current, -1 when it could not be made current
bool s_pt_waiting = false;
int s_pt_busy_slot = -1;  // the slot the thread is drawing, -1 when idle
PresentJob s_pt_job;
// Main thread: the slots' textures and framebuffers (made on the main context) and their sizes.
GLuint s_pt_tex[kSlots] = {}, s_pt_fbo[kSlots] = {};
int s_pt_tw[kSlots] = {}, s_pt_th[kSlots] = {};
// The thread's own vertex array (vertex arrays are not shared between contexts).
GLuint s_pt_vao = 0;

void draw_job(PresentJob& job)
{
    if (job.copied != nullptr) {
        p_glClientWaitSync(job.copied, GL_SYNC_FLUSH_COMMANDS_BIT, kCopyWaitNs);
        p_glDeleteSync(job.copied);
        job.copied = nullptr;
    }
    const PresentFrame& f = job.frame;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    if (f.bars) {
        glViewport(0, 0, f.window_w, f.window_h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (f.bezel && s_bezel_tex != 0)
        draw_window_quad(s_bezel_tex, 0, 0, 1, 1, true, Viewport{0, 0, f.window_w, f.window_h}, s_pt_vao);
    // Addressed in VRAM pixels, as the target it was copied from: the same samples as a present on
    // the main thread.
    present_target_quad(s_pt_tex[job.slot], f.w, f.h, 0, 0, f.w, f.h, f.linear != 0, f.viewport, true, s_pt_vao);
    draw_overlays(overlays_view(job.overlays), f.window_w, f.window_h, s_pt_vao);
    SDL_GL_SwapWindow(s_win);
}

int present_thread_main(void*)
{
    const bool current = SDL_GL_MakeCurrent(s_win, s_pt_ctx) == 0;
    if (current) {
        SDL_GL_SetSwapInterval(0);
        p_glGenVertexArrays(1, &s_pt_vao);
    }
    SDL_LockMutex(s_pt_mutex);
    s_pt_started = current ? 1 : -1;
    SDL_CondBroadcast(s_pt_cond);
    while (current && !s_pt_stop) {
        if (!s_pt_waiting) {
            SDL_CondWait(s_pt_cond, s_pt_mutex);
            continue;
        }
        PresentJob job = std::move(s_pt_job);
        s_pt_job = PresentJob{};
        s_pt_waiting = false;
        s_pt_busy_slot = job.slot;
        SDL_UnlockMutex(s_pt_mutex);
        draw_job(job);
        SDL_LockMutex(s_pt_mutex);
        s_pt_busy_slot = -1;
        SDL_CondBroadcast(s_pt_cond);
    }
    SDL_UnlockMutex(s_pt_mutex);
    if (current) {
        p_glBindVertexArray(0);
        SDL_GL_MakeCurrent(s_win, nullptr);
    }
    return 0;
}

void destroy_thread_context()
{
    if (s_pt_ctx != nullptr)
        SDL_GL_DeleteContext(s_pt_ctx);
    s_pt_ctx = nullptr;
    if (s_ctx != nullptr && s_win != nullptr)
        SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
}

bool start_thread()
{
    s_pt_mutex = SDL_CreateMutex();
    s_pt_cond = SDL_CreateCond();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_pt_ctx = SDL_GL_CreateContext(s_win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
    if (s_pt_mutex != nullptr && s_pt_cond != nullptr && s_pt_ctx != nullptr) {
        s_pt_stop = false;
        s_pt_started = 0;
        s_pt_thread = SDL_CreateThread(present_thread_main, "psx-gl-present", nullptr);
    }
    if (s_pt_thread != nullptr) {
        SDL_LockMutex(s_pt_mutex);
        while (s_pt_started == 0)
            SDL_CondWait(s_pt_cond, s_pt_mutex);
        const bool ok = s_pt_started == 1;
        SDL_UnlockMutex(s_pt_mutex);
        if (ok)
            return true;
    }
    present_thread_shutdown();
    return false;
}

bool thread_usable()
{
    if (s_pt_thread != nullptr)
        return true;
    if (s_pt_failed || s_ctx == nullptr || s_win == nullptr || p_glClientWaitSync == nullptr)
        return false;
    s_pt_failed = !start_thread();
    return !s_pt_failed;
}

// The slot's texture and framebuffer at w x h target pixels.
bool ensure_slot(int slot, int w, int h)
{
    if (s_pt_tex[slot] == 0) {
        s_pt_tex[slot] = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, false);
        if (s_pt_tex[slot] == 0 || !make_fbo(&s_pt_fbo[slot], s_pt_tex[slot], 0))
            return false;
    } else if (s_pt_tw[slot] != w || s_pt_th[slot] != h) {
        glBindTexture(GL_TEXTURE_2D, s_pt_tex[slot]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    s_pt_tw[slot] = w;
    s_pt_th[slot] = h;
    return true;
}

}  // namespace

bool present_thread_handover(GLuint source_fbo, int x, int y, const PresentFrame& frame)
{
    if (s_swap_interval != 0 || frame.w <= 0 || frame.h <= 0 || present_probes_on() || !thread_usable())
        return false;
    PublishedOverlays overlays = overlays_publish();
    const int S = s_scale;
    SDL_LockMutex(s_pt_mutex);
    // The slot the thread is not drawing; a frame still waiting there is replaced by this one.
    const int slot = s_pt_busy_slot == 0 ? 1 : 0;
    if (s_pt_waiting && s_pt_job.copied != nullptr)
        p_glDeleteSync(s_pt_job.copied);
    s_pt_waiting = false;
    if (!ensure_slot(slot, frame.w * S, frame.h * S)) {
        SDL_UnlockMutex(s_pt_mutex);
        return false;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, source_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_pt_fbo[slot]);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(x * S, y * S, (x + frame.w) * S, (y + frame.h) * S, 0, 0, frame.w * S, frame.h * S,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_pt_job.slot = slot;
    s_pt_job.copied = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    s_pt_job.frame = frame;
    s_pt_job.overlays = std::move(overlays);
    s_pt_waiting = true;
    SDL_CondBroadcast(s_pt_cond);
    SDL_UnlockMutex(s_pt_mutex);
    osd_present_done();
    return true;
}

void present_thread_drain()
{
    if (s_pt_thread == nullptr)
        return;
    SDL_LockMutex(s_pt_mutex);
    while (s_pt_waiting || s_pt_busy_slot >= 0)
        SDL_CondWait(s_pt_cond, s_pt_mutex);
    SDL_UnlockMutex(s_pt_mutex);
}

void present_thread_shutdown()
{
    if (s_pt_thread != nullptr) {
        SDL_LockMutex(s_pt_mutex);
        s_pt_stop = true;
        SDL_CondBroadcast(s_pt_cond);
        SDL_UnlockMutex(s_pt_mutex);
        SDL_WaitThread(s_pt_thread, nullptr);
        s_pt_thread = nullptr;
    }
    destroy_thread_context();
    if (s_pt_job.copied != nullptr && p_glDeleteSync != nullptr)
        p_glDeleteSync(s_pt_job.copied);
    s_pt_job = PresentJob{};
    s_pt_waiting = false;
    s_pt_busy_slot = -1;
    if (s_pt_cond != nullptr)
        SDL_DestroyCond(s_pt_cond);
    if (s_pt_mutex != nullptr)
        SDL_DestroyMutex(s_pt_mutex);
    s_pt_cond = nullptr;
    s_pt_mutex = nullptr;
    for (int i = 0; i < kSlots; ++i) {
        s_pt_tex[i] = s_pt_fbo[i] = 0;
        s_pt_tw[i] = s_pt_th[i] = 0;
    }
    s_pt_vao = 0;
    s_pt_failed = false;
}

}  // namespace glr
