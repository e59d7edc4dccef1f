// The per-vblank audio step as the frame loop calls it, and the audio output's figures the
// diagnostics read. The step mutes while FMVs are skipped (with a hangover of 8 vblanks and a fade
// back in) and discards the sound during accelerated disc loads when the sink is enabled.
#pragma once

#include <atomic>
#include <cstdint>

void sdl_audio_update(bool fmv_skip, bool turbo);
// Audio steps run so far: the frame number of the audio events.
uint64_t sdl_audio_update_count();

// The turbo-load sink: sound is rendered and thrown away while an accelerated load runs (off unless
// the shell enables it from the load settings).
extern int g_turbo_audio_sink_enabled;
// SPU frames rendered and thrown away by the sink, and whether it is discarding now.
extern uint64_t g_turbo_audio_sink_frames;
int turbo_audio_sink_active();

// Figures of the audio output. The SDL audio thread updates the ring's fill and its counters while
// the main thread reads them for the diagnostics, so every field is atomic.
struct AudioOutStats {
    std::atomic<bool> ring_ready{false};   // the resampling ring is in use
    std::atomic<bool> device_open{false};
    std::atomic<int> host_rate{0};
    std::atomic<double> fill_ms{0.0};      // ring: last fill; legacy: queued audio
    std::atomic<double> target_ms{0.0};
    std::atomic<double> adjust{0.0};       // the ring's current ratio adjustment
    std::atomic<uint64_t> underruns{0};
    std::atomic<uint64_t> overruns{0};
    std::atomic<uint64_t> legacy_underruns{0};
};
extern AudioOutStats g_audio_out_stats;
