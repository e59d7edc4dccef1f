// The per-vblank audio step as the frame loop calls it, and the audio output's figures the
// diagnostics read. The audio pump and its output are not built yet: the step only counts the
// frames it was given (fmv_skip and turbo are for the pump's muting and its turbo-load sink), and
// no output publishes figures.
#pragma once

#include <atomic>
#include <cstdint>

void sdl_audio_update(bool fmv_skip, bool turbo);
uint64_t sdl_audio_update_count();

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
