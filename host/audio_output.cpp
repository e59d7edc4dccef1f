// Opening and closing the audio output, and the device callback of the ring path.
#include <cstring>

#include "host/audio_out_stats.h"
#include "host/audio_pump.h"
#include "platform/sdl_audio.h"
#include "runtime/core/interrupts.h"
#include "runtime/spu/audio_trace.h"

namespace {

inline constexpr int kStereo = 2;
// Two channels of 16-bit samples make one frame.
inline constexpr int kFrameBytes = 4;

// The ring as the audio pump runs it: 180 ms of buffered sound, a 32-tap filter in 512 phases,
// and a proportional control loop within half a percent of the nominal ratio.
RabConfig ring_config(int out_rate)
{
    return RabConfig{kStereo, double(kSpuRate), double(out_rate), 32, 512, 180.0, 280.0, 0.02, 0.0, 0.005, 75.0,
                     0.75, 1.0};
}

// Copies the ring's own counters into the shared figures after each pull, on the audio thread.
// Relaxed order is enough because no other data depends on these values.
void publish_ring_stats()
{
    AudioOutStats& a = g_audio_out_stats;
    a.fill_ms.store(s_drc.last_fill_ms.load(std::memory_order_relaxed), std::memory_order_relaxed);
    a.adjust.store(s_drc.last_adjust.load(std::memory_order_relaxed), std::memory_order_relaxed);
    a.underruns.store(s_drc.underruns.load(std::memory_order_relaxed), std::memory_order_relaxed);
    a.overruns.store(s_drc.overruns.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace

void sdl_drc_callback(void* /*userdata*/, uint8_t* buffer, int bytes)
{
    // The acquire pairs with the release store in sdl_audio_start: a true flag means the ring's
    // set-up is visible on this thread. Until then the device gets silence.
    if (!s_drc_ready.load(std::memory_order_acquire)) {
        std::memset(buffer, 0, size_t(bytes));
        return;
    }
    // For example, 4096 bytes are 1024 stereo frames.
    const int frames = bytes / kFrameBytes;
    int16_t* out = reinterpret_cast<int16_t*>(buffer);
    rab_pull(&s_drc, out, frames);
    publish_ring_stats();
    audio_trace_pcm(kAudioTapHost, out, frames);
}

void sdl_audio_start(bool headless, int rate)
{
    audio_trace_init();
    if (!headless && psx_sdl_audio_init()) {
        const bool legacy = audio_legacy_mode();
        // A null callback puts the device in queue mode, where sdl_audio_output supplies the
        // sound; the ring path has the device pull instead.
        PsxAudioSpec want{rate, kPsxAudioS16LE, kStereo, legacy ? nullptr : sdl_drc_callback, nullptr};
        PsxAudioSpec have{};
        sdl_audio_device = psx_sdl_audio_open(&want, &have);
        if (sdl_audio_device != 0) {
            if (!legacy) {
                // The ring resamples to the rate the device opened with, which can differ from the
                // one asked for.
                const RabConfig cfg = ring_config(have.freq);
                // If this fails, s_drc_ready stays false: the callback plays silence and the pump
                // discards its frames.
                if (rab_init(&s_drc, &cfg) == kRabOk) {
                    g_audio_out_stats.target_ms.store(cfg.target_ms, std::memory_order_relaxed);
                    s_drc_ready.store(true, std::memory_order_release);
                    g_audio_out_stats.ring_ready.store(true, std::memory_order_release);
                }
            }
            g_audio_host_rate = have.freq;
            g_audio_out_stats.host_rate.store(have.freq, std::memory_order_relaxed);
            g_audio_out_stats.device_open.store(true, std::memory_order_release);
            audio_trace_set_tap_rate(kAudioTapHost, uint32_t(have.freq));
            // Resumed last, so the ring and the rates are in place before sound is asked for.
            psx_sdl_audio_resume(sdl_audio_device);
        }
    }
    // Registered without a device too, because the SPU must still be rendered in step with guest
    // time; the pump then throws the sound away.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    sdl_audio_pump_midframe();
}

void sdl_audio_shutdown()
{
    if (sdl_audio_device != 0) {
        psx_sdl_audio_clear();
        psx_sdl_audio_close(sdl_audio_device);
        sdl_audio_device = 0;
        g_audio_out_stats.device_open.store(false, std::memory_order_release);
    }
    // The device is closed, so the audio thread no longer pulls from the ring.
    if (s_drc_ready.load(std::memory_order_acquire)) {
        // The flag goes down before the memory goes, so a later pump or push on the main thread
        // leaves the freed ring alone.
        s_drc_ready.store(false, std::memory_order_release);
        g_audio_out_stats.ring_ready.store(false, std::memory_order_release);
        rab_free(&s_drc);
    }
}
