/*
 * Turns elapsed guest time into sound. Each pump first judges from the output's fill whether its
 * sound will be heard, then takes the frames due and renders them in either case, so that the SPU
 * keeps up with the guest. Sound to be heard is shaped in place in sdl_audio_buf and goes to the
 * ring or the legacy queue. The per-vblank step steers this through the gate, the fade-in count
 * and the resync flag, while the audio thread shares the ring with it.
 */
#include "host/audio_pump.h"

#include <algorithm>

#include "host/audio_out_stats.h"
#include "host/host_osd.h"
#include "netplay/psx_netplay.h"
#include "platform/env_switch.h"
#include "platform/sdl_audio.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"

uint32_t sdl_audio_device = 0;
int16_t sdl_audio_buf[kAudioBufFrames * 2];
int sdl_audio_fadein_left = 0;
int g_audio_unmute_resync = 0;
int g_audio_cycle_resync = 0;
uint64_t g_turbo_audio_sink_frames = 0;
uint64_t g_legacy_underruns = 0;
int s_audio_gate = kAudioGateOpen;
int g_audio_host_rate = kSpuRate;
RabState s_drc;
std::atomic<bool> s_drc_ready{false};

namespace {

// The legacy queue's limit: 200 ms of 44,100 Hz stereo 16-bit.
inline constexpr uint32_t kLegacyQueueLimitBytes = 35280;
inline constexpr int kFrameBytes = 4;
inline constexpr int kFullVolume = 100;
// Marks an underrun event as the ring's; the legacy queue's events carry 0.
inline constexpr uint32_t kUnderrunRing = 1;

platform::EnvSwitch s_audio_legacy("CORVANE_AUDIO_LEGACY");

// prev_underruns is the ring's counter at the last pump, so that only new underruns are traced.
// had_audio is set by the first queued sound and keeps a queue that was never filled from counting
// as an underrun.
struct PumpState {
    uint64_t prev_underruns;
    bool had_audio;
};
PumpState s_pump = {0, false};

}  // namespace

bool audio_legacy_mode()
{
    // Read once, because sdl_audio_start picks the device's callback by this mode and the pump
    // must keep to the same path.
    static const bool legacy = s_audio_legacy.on_nonempty();
    return legacy;
}

int sdl_audio_render_due(int64_t frames, bool netplay, bool sink, uint32_t arg)
{
    // With 5000 frames due, normal play renders 2048 and drops 2952, while netplay renders 2048,
    // 2048 and 904 and returns 904.
    if (frames > kAudioBufFrames && !netplay) {
        spu_timing_drop_carry();
        frames = kAudioBufFrames;
    }
    audio_trace_event(kAudioEventRender, int32_t(frames), arg);
    int last = 0;
    while (frames > 0) {
        last = int(std::min<int64_t>(frames, kAudioBufFrames));
        spu_render(sdl_audio_buf, last);
        if (sink)
            audio_trace_event(kAudioEventSinkDrop, last, 0);
        frames -= last;
    }
    // Each chunk overwrites the one before it, so the buffer now holds just this many valid
    // frames.
    return last;
}

void sdl_audio_shape(int16_t* frames, int count)
{
    const int n = std::min(sdl_audio_fadein_left, count);
    if (n > 0) {
        // The gain runs on from buffer to buffer. With 1764 frames left and 735 in the buffer it
        // climbs from 0 to about 0.417, where the next buffer starts.
        const float g0 = 1.0f - float(sdl_audio_fadein_left) / kAudioFadeFrames;
        const float g1 = 1.0f - float(sdl_audio_fadein_left - n) / kAudioFadeFrames;
        for (int i = 0; i < n; ++i) {
            const float g = g0 + float(i) * (g1 - g0) / float(n);
            frames[2 * i] = int16_t(float(frames[2 * i]) * g);
            frames[2 * i + 1] = int16_t(float(frames[2 * i + 1]) * g);
        }
        sdl_audio_fadein_left -= n;
    }
    const int v = host_volume_get();
    if (v < kFullVolume) {
        for (int i = 0; i < count * 2; ++i)
            frames[i] = int16_t(float(frames[i]) * float(v) / float(kFullVolume));
    }
}

void sdl_audio_output(const int16_t* frames, int count)
{
    if (sdl_audio_device == 0)
        return;
    if (audio_legacy_mode()) {
        audio_trace_pcm(kAudioTapHost, frames, count);
        psx_sdl_audio_queue(sdl_audio_device, frames, uint32_t(count * kFrameBytes));
        s_pump.had_audio = true;
        return;
    }
    // The ring is a single-producer single-consumer queue: the push needs no lock against the
    // audio thread's pull.
    if (s_drc_ready.load(std::memory_order_acquire))
        rab_push(&s_drc, frames, count);
}

void sdl_audio_pump(bool sink)
{
    bool discard = false;
    uint32_t arg = 0;
    if (sink || sdl_audio_device == 0) {
        discard = true;
    } else if (audio_legacy_mode()) {
        const uint32_t q = psx_sdl_audio_queued_size();
        // Dropping this pump's sound lets the queue drain, which bounds the delay.
        if (q > kLegacyQueueLimitBytes) {
            audio_trace_event(kAudioEventSkip, int32_t(q), 0);
            discard = true;
        } else if (q == 0 && s_pump.had_audio) {
            ++g_legacy_underruns;
            g_audio_out_stats.legacy_underruns.store(g_legacy_underruns, std::memory_order_relaxed);
            audio_trace_event(kAudioEventUnderrun, 0, 0);
        }
        // Bytes to milliseconds: 35280 bytes at 44,100 Hz give 200 ms.
        g_audio_out_stats.fill_ms.store(double(q) * 1000.0 / (double(kFrameBytes) * g_audio_host_rate),
                                        std::memory_order_relaxed);
        arg = q;
    } else if (s_drc_ready.load(std::memory_order_acquire)) {
        const uint64_t under = s_drc.underruns.load(std::memory_order_relaxed);
        // Underruns gathered during a mute are expected, so they go untraced once. The counter is
        // still noted below, or the next pump would report them.
        if (g_audio_unmute_resync != 0) {
            g_audio_unmute_resync = 0;
        } else if (under > s_pump.prev_underruns) {
            audio_trace_event(kAudioEventUnderrun, int32_t(under - s_pump.prev_underruns), kUnderrunRing);
        }
        s_pump.prev_underruns = under;
        arg = uint32_t(s_drc.last_fill_ms.load(std::memory_order_relaxed));
    } else {
        // The device is open but its ring could not be set up.
        discard = true;
    }

    // After a load the host's queue holds sound of the state before it; the SPU's sample clock
    // came back with the loaded machine, so the frames due still follow guest time.
    if (g_audio_cycle_resync != 0) {
        g_audio_cycle_resync = 0;
        // The legacy queue can be emptied at once. The ring is left to play out, and the next pump
        // passes over its underruns.
        if (audio_legacy_mode() && sdl_audio_device != 0)
            psx_sdl_audio_clear();
        else
            g_audio_unmute_resync = 1;
    }
    // Taken even when the sound will be discarded. At 768 cycles a frame, 564,480 cycles make 735
    // frames.
    const uint64_t frames = spu_timing_take_due(psx_cycles_committed());
    if (frames == 0)
        return;
    const int chunk = sdl_audio_render_due(int64_t(frames), psx_netplay_active() != 0, sink, arg);
    if (sink)
        g_turbo_audio_sink_frames += uint64_t(chunk > 0 ? chunk : 0);
    if (discard || sdl_audio_device == 0)
        return;
    sdl_audio_shape(sdl_audio_buf, chunk);
    sdl_audio_output(sdl_audio_buf, chunk);
}

void sdl_audio_pump_midframe()
{
    if (s_audio_gate == kAudioGateFmvMute)
        return;
    sdl_audio_pump(s_audio_gate == kAudioGateSink);
}
