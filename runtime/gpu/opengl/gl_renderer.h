// The OpenGL renderer: the backend table GL_BACKEND ("opengl") that draws the GPU's commands on the
// host's graphics card at an internal scale of 1 to 4, keeps the CPU copy of VRAM coherent with the
// GPU copy, and presents the display area in the game window, native-wide or through the frame
// interpolation presenter "psx-gl-interp". Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/gpu/gpu_render.h"

struct SDL_Window;

// The backdrop gate's statistics of the last presented frame, as the debug commands report them.
struct DebugGlGate {
    uint64_t applied, prims;
    int cur, base, w, off;
};

// The table; the GPU's backend selection installs it.
const RenderBackend* gl_backend_get();

// ---- context ----------------------------------------------------------------------------------
// 1 when the context and every program and target are ready on the window (made with the OpenGL
// flag and its context attributes set); 0 leaves no context behind.
int gl_renderer_init_context(SDL_Window* window);
// Stores n; applies it when a context exists (an adaptive -1 the driver refuses becomes 1).
void gl_renderer_set_swap_interval(int n);
// Tears everything down; safe without a context.
void gl_renderer_shutdown();
// 1 while the pipeline is ready.
int gl_renderer_ready();

// ---- coherence ----------------------------------------------------------------------------------
void gl_renderer_flush_cpu_uploads();
void gl_renderer_sync_cpu();
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual();
void gl_renderer_restage_vram_after_savestate();
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
void gl_renderer_invalidate_present();

// ---- native-wide ------------------------------------------------------------------------------
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast();

// ---- presentation -----------------------------------------------------------------------------
void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
// 1 when presented or skipped; 0 when no native-wide target has this base.
int gl_renderer_present_wide_fbo(int base, int y, int h, int linear);
// ARGB pixels (B in the low byte); crop 1..w-1 shows only the left crop/w of the image.
void gl_renderer_present(const uint32_t* pixels, int w, int h, int filtered, int force_4_3, int crop);
void gl_renderer_present_blank();
int gl_renderer_present_hold_last();
void gl_renderer_set_fmv_filter(int v);
void gl_renderer_set_display_aspect(int num, int den);
// RGBA bytes; null or an empty size removes the bezel (1); 0 without a pipeline.
int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h);
int gl_renderer_has_bezel();
void gl_renderer_present_probe_reset();
void gl_renderer_present_probe_take(uint64_t* skip, uint64_t* swap, uint64_t* marks, int* forced);
void gl_swap_with_osd();
// Told with stage 2 just before and stage 3 just after each buffer swap of a present (the host's
// presentation latency marks); null tells nothing.
void gl_renderer_set_swap_marks(void (*mark)(int stage));

// The on-screen display the presenters draw, given by the host (null: none): the message line and
// volume bar, and the rewind strip and savestate menu (those three entries may be null: not shown).
struct GlOsdImage {
    const uint32_t* pixels;
    int width, height;
};
struct GlOsdProviders {
    int (*image)(const uint32_t** pixels, int* width, int* height);
    int (*volume_image)(const uint32_t** pixels, int* width, int* height);
    int (*needs_present)();
    int (*present_done)();
    // The pictures as last published, for the presenter thread; keep holds them alive and unchanged.
    void (*snapshot)(std::shared_ptr<const void>* keep, GlOsdImage* text, GlOsdImage* bar);
    int (*rewind_image)(const uint32_t** pixels, int* width, int* height);
    float (*rewind_slide)();
    int (*menu_image)(const uint32_t** pixels, int* width, int* height);
};
void gl_renderer_set_osd_providers(const GlOsdProviders* providers);

// Where a picture of the presentation aspect lands in a window of W x H pixels.
struct GlLetterbox {
    int x, y, w, h;  // GL viewport (origin bottom-left)
    bool bars;       // the picture does not cover the window
};
GlLetterbox gl_letterbox(int W, int H, int num, int den, int force_4_3);

// ---- frame interpolation ----------------------------------------------------------------------
void gl_renderer_set_interpolation(int enable, double host_hz, double target_fps, int blend);
void gl_renderer_set_interpolation_suspended(int on);
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, uint64_t* host_hz,
                                    uint64_t* target_hz, uint64_t* swaps);
// The target rate a request runs at: -1 uncapped, 0 off, else frames per second.
double gl_interp_target_rate(int enable, double host_hz, double target_fps);
// Frame duration from two capture times, clamped to 1/240 .. 1/10 of a second.
uint64_t gl_interp_duration(uint64_t last, uint64_t now, uint64_t frequency);

// ---- diagnostics ------------------------------------------------------------------------------
inline constexpr int kGlCohRecordBytes = 16;
inline constexpr int kGlPresRecordBytes = 36;
uint64_t gl_renderer_coh_total();
int gl_renderer_coh_get(uint64_t n, uint8_t out[kGlCohRecordBytes]);
uint64_t gl_renderer_pres_total();
int gl_renderer_pres_get(uint64_t n, uint8_t out[kGlPresRecordBytes]);
uint64_t gl_renderer_batch_diag(uint64_t out[8]);
void gl_renderer_runtime_diag(uint64_t out[6]);
// dirty: the stale flag; uploads: count then bounding x0, y0, x1, y1; pack: valid then rectangle.
void gl_renderer_diag(int* dirty, int uploads[5], int pack[5]);
uint64_t gl_renderer_perf_prim_split(double* ratio);
inline constexpr int kGlPerfAggregateBytes = 144;
int gl_renderer_perf_aggregate(int ignored, uint8_t out[kGlPerfAggregateBytes]);
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
// count, bbox (4 ints), points (8 x 2 ints), values (8 u32); returns samples + 1, 0 on failure.
int gl_renderer_vram_diff(int* count, int bbox[4], int points[16], uint32_t values[8]);
void gl_renderer_set_ws_ablate(int mode);
int gl_renderer_get_ws_ablate();
// The native-wide gate statistics of the last presented frame.
void gl_renderer_backdrop_gate(DebugGlGate* out);
