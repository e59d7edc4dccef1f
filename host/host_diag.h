// The host frame loop's developer instruments: periodic performance lines and a benchmark window
// (PSX_RUNTIME_PERF_DIAG, PSX_RUNTIME_PERF_DIAG_MS, PSX_BENCH_WINDOW), the FPS readout
// (PSX_FPS_TELEMETRY and the DisplayPerf hotkey), the rings of present decisions and loading
// transitions, the stack-usage profile, the audio output statistics and the post-load probe. Main
// thread only.
#pragma once

#include <cstdint>

// Performance diagnostics.
inline constexpr uint32_t kPerfIntervalDefaultMs = 5000;
inline constexpr uint32_t kPerfIntervalMinMs = 250;
inline constexpr uint32_t kPerfIntervalMaxMs = 600000;
// A decimal interval clamped to 250..600000; false when the text is not a number.
bool runtime_perf_parse_interval(const char* text, uint32_t* out);
// "start:end" with start >= 1 and end > start.
bool runtime_perf_parse_bench_window(const char* text, uint64_t* start, uint64_t* end);
bool runtime_perf_enabled();
uint32_t runtime_perf_interval_ms();
// Reads the switches again (tests).
void runtime_perf_reload();
// The vblank body's start (its diagnostics tick) and end stamps.
void runtime_perf_body_begin();
void runtime_perf_diag_tick();
void runtime_perf_body_end();
// Timing of a piece of the body: begin gives the counter (0 when diagnostics are off).
uint64_t runtime_perf_timer_begin();
void runtime_perf_add_pacer(uint64_t t0);
void runtime_perf_add_autocapture(uint64_t t0);
void runtime_perf_add_provider_poll(uint64_t t0);

// FPS readout.
void fps_readout_tick();
void fps_readout_toggle();
bool fps_readout_enabled();
void fps_readout_reset_reference();
// A new session's window: the saved title and the sampling bases are forgotten.
void fps_readout_reset_session();

// Stack-usage profile.
void stack_profile_sample();
int stack_profile_json(char* buf, int size);

// Loading transitions.
struct LoadTransitionEntry {
    uint32_t frame;
    uint32_t ticks;
    uint16_t load_run;
    uint8_t data_read;
    uint8_t loading;
    uint8_t turbo;
};
void load_transition_note(int data_read, int loading, int turbo, int load_run);
uint64_t load_transition_total();
int load_transition_get(uint64_t seq, LoadTransitionEntry* out);

// Present decisions.
struct PresentRingEntry {
    uint32_t gpu_frame;
    uint64_t sizes;  // display width 0-15, height 16-31, present width 32-47, widescreen state 48-63
    uint8_t kind;
    uint8_t fallback;
    uint8_t ws_state[2];
    int32_t frame_age;
    uint16_t ws_counters[2];
};
inline constexpr uint64_t kPresentRingEntries = 4096;
inline constexpr uint64_t kLoadTransitionEntries = 512;
void present_ring_commit(int kind, int width, int height, int present_width);
// The newest entry becomes kind 3 with the fallback flag (a native-wide render failed).
void present_ring_mark_fallback();
uint64_t present_ring_total();
int present_ring_get(uint64_t seq, PresentRingEntry* out);

int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overruns, double* adjust,
                        int* legacy, int* host_rate);
void debug_get_fmv_config(int* auto_skip, uint32_t* total_table, uint32_t* movie_id, int* no_xa_hold,
                          const char** config_path);
// The game file in use as text, for the FMV settings reply; the shell sets it (null: none). The
// text must outlive its use.
void set_active_config_path_text(const char* text);

// Post-load probe: armed after a savestate load when PSX_POST_LOAD_PROBE is "1".
inline constexpr int kPostLoadProbeVblanks = 300;
void post_load_probe_arm_if_requested();
void post_load_probe_on_vblank(int turbo, int presented);
int post_load_probe_remaining();
