// What the debug commands read of the host frame loop and of the hardware renderers above the
// runtime: the host sets this table when it starts, so the runtime reads the host's audio output,
// movie-skip settings, load transitions, load turbo, present ring and native-wide switch, and the
// renderers' switches and diagnostics, without depending on them. Before that (and in tests without
// a host) the commands report zeros and the renderer commands answer as under the software renderer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gpu/opengl/gl_renderer.h"

struct DebugLoadEdge {
    uint32_t frame;
    uint32_t host_ms;
    uint32_t load_run;
    uint8_t read, load, turbo;
};
struct DebugAudioOut {
    int active, legacy, host_rate;
    double fill_ms, target_ms, correction;
    uint64_t underruns, overflow_drops;
};
struct DebugGlInterp {
    int enabled, suspended, history;
    double host_hz, target_hz;
    uint64_t swaps;
};
// One host present, in the order the present ring prints it.
struct DebugPresentRecord {
    uint32_t counter;
    uint8_t path;
    uint16_t wide_w, disp_w, disp_h;
    uint8_t flag0, flag1, zero;
    int32_t diff;
    uint16_t offset, value0, value1;
};
inline constexpr int kDebugGlCohBytes = 16;
inline constexpr int kDebugGlPresBytes = 36;
inline constexpr int kDebugGlPerfBytes = 144;
struct DebugHostView {
    void (*audio_out)(DebugAudioOut* out);
    void (*fmv_config)(int* auto_skip, uint32_t* total_table, uint32_t* movie_id, int* no_xa_hold,
                       const char** config_path);
    uint64_t (*load_transition_total)();
    int (*load_transition_get)(uint64_t seq, DebugLoadEdge* out);  // 0 when no longer kept
    // The host's switches and counters (set from the debug server on the emulation thread).
    int* turbo_loads_enabled;
    uint64_t* turbo_loads_frames;
    int* turbo_audio_sink_enabled;
    int (*turbo_audio_sink_active)();
    uint64_t* turbo_audio_sink_frames;
    // The host's native-wide switch and present ring, and its JSON writers.
    void (*set_native_wide)(int on);
    unsigned (*get_native_wide)();
    uint64_t (*present_total)();
    int (*present_get)(uint64_t seq, DebugPresentRecord* out);  // 0 when no longer held
    int (*stack_profile_json)(char* buf, int size);
    int (*game_options_json)(char* buf, int size);
    int (*xlate_json)(const char* sub, char* buf, int size);
    // The OpenGL renderer's switches and diagnostics (records in its byte layouts).
    void (*gl_set_wide_fast)(int on);
    int (*gl_get_wide_fast)();
    void (*gl_interp)(DebugGlInterp* out);
    void (*gl_set_ws_ablate)(int mode);
    int (*gl_get_ws_ablate)();
    void (*gl_gate)(DebugGlGate* out);
    void (*gl_sync_cpu)();
    void (*vk_sync_cpu)();
    uint64_t (*gl_coh_total)();
    int (*gl_coh_get)(uint64_t seq, uint8_t out[kDebugGlCohBytes]);
    uint64_t (*gl_pres_total)();
    int (*gl_pres_get)(uint64_t seq, uint8_t out[kDebugGlPresBytes]);
    void (*gl_diag)(int* dirty, int uploads[5], int pack[5]);
    int (*gl_fbo_peek)(int x, int y, int w, int h, uint16_t* out);
    int (*gl_vram_diff)(int* count, int bbox[4], int points[16], uint32_t values[8]);
    int (*gl_perf_aggregate)(int mode, uint8_t out[kDebugGlPerfBytes]);
    uint64_t (*gl_prim_split)(double* ratio);
    uint64_t (*gl_batch_diag)(uint64_t out[8]);
    int (*vk_perf_json)(char* buf, size_t size, int max_frames);
};
void debug_server_set_host_view(const DebugHostView* view);
const DebugHostView* debug_server_host_view();
