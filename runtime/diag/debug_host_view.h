// What the debug commands read of the host frame loop: the host sets this table when it starts, so
// the runtime reads the host's audio output, movie-skip settings, load transitions and load turbo
// without depending on it. Before that (and in tests without a host) the commands report zeros.
#pragma once

#include <cstdint>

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
};
void debug_server_set_host_view(const DebugHostView* view);
const DebugHostView* debug_server_host_view();
