// Figures of the audio output, which the diagnostics read. The SDL audio thread updates the
// ring's fill and its counters while the main thread reads them, so every field is atomic.
#pragma once

#include <atomic>
#include <cstdint>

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
