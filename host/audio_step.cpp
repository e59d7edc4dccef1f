/*
 * Decides once per vblank whether sound is heard, muted or thrown away, and runs the pump
 * accordingly. A skipped FMV takes priority over the turbo sink. The gate it sets also governs the
 * mid-frame pumps until the next step, and leaving either state starts a fade-in that the pump's
 * shaping carries out.
 */
#include "host/audio_step.h"

#include "host/audio_step_internal.h"
#include "host/audio_pump.h"
#include "host/host_osd.h"
#include "runtime/core/debug_words.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"

int g_turbo_audio_sink_enabled = 0;

namespace {

// Vblanks that stay muted after the last FMV-skip frame.
inline constexpr int kFmvHangoverVblanks = 8;
inline constexpr uint32_t kMuteFmv = 0;
inline constexpr uint32_t kMuteSink = 2;
inline constexpr float kFullVolume = 100.0f;

// hangover is refilled by each skipped frame, so it counts vblanks since the last one.
struct StepState {
    uint64_t steps;
    bool muted;
    int hangover;
    bool sink_was_active;
};
StepState s_step = {0, false, 0, false};

// Renders 40 ms of sound outside the pump's cycle accounting and fades it out from where the
// fade-in stood, so the mute never clicks.
void fade_out_tail()
{
    spu_render(sdl_audio_buf, kAudioFadeFrames);
    // Includes the volume because this tail bypasses sdl_audio_shape. With 882 fade-in frames left
    // and volume 50, the fade-out starts at 0.5 * 0.5 = 0.25.
    const float start = (1.0f - float(sdl_audio_fadein_left) / kAudioFadeFrames) * float(host_volume_get()) / kFullVolume;
    const float drop = start / kAudioFadeFrames;
    float g = start;
    for (int i = 0; i < kAudioFadeFrames; ++i, g -= drop) {
        sdl_audio_buf[2 * i] = int16_t(float(sdl_audio_buf[2 * i]) * g);
        sdl_audio_buf[2 * i + 1] = int16_t(float(sdl_audio_buf[2 * i + 1]) * g);
    }
    sdl_audio_fadein_left = 0;
    audio_trace_event(kAudioEventMute, kAudioFadeFrames, kMuteFmv);
    sdl_audio_output(sdl_audio_buf, kAudioFadeFrames);
}

void unmute(uint32_t reason)
{
    sdl_audio_fadein_left = kAudioFadeFrames;
    audio_trace_event(kAudioEventUnmute, kAudioFadeFrames, reason);
    // Keeps the pump from tracing the underruns that the silence caused.
    g_audio_unmute_resync = 1;
}

}  // namespace

int turbo_audio_sink_enabled() { return g_turbo_audio_sink_enabled; }

void set_turbo_audio_sink_enabled(int on) { g_turbo_audio_sink_enabled = on; }

void sdl_audio_update(bool fmv_skip, bool turbo)
{
    ++s_step.steps;
    audio_trace_note_frame(uint32_t(debug_frame_count()));
    if (fmv_skip) {
        // The tail is rendered once, on the first skipped frame; the later ones leave the SPU
        // alone.
        if (!s_step.muted) {
            fade_out_tail();
            s_step.muted = true;
        }
        s_audio_gate = kAudioGateFmvMute;
        s_step.hangover = kFmvHangoverVblanks;
        return;
    }
    if (s_step.muted) {
        // Eight steps count down with the gate still muted, and the ninth unmutes and goes on to
        // pump in the same call.
        if (s_step.hangover > 0) {
            --s_step.hangover;
            return;
        }
        s_step.muted = false;
        unmute(kMuteFmv);
    }
    if (!turbo || g_turbo_audio_sink_enabled == 0) {
        if (s_step.sink_was_active) {
            s_step.sink_was_active = false;
            unmute(kMuteSink);
        }
        s_audio_gate = kAudioGateOpen;
        sdl_audio_pump(false);
        return;
    }
    if (!s_step.sink_was_active) {
        s_step.sink_was_active = true;
        // Carries 0 frames because the sink starts without a fade-out tail.
        audio_trace_event(kAudioEventMute, 0, kMuteSink);
    }
    // Set before pumping, so that mid-frame pumps discard their sound as well.
    s_audio_gate = kAudioGateSink;
    sdl_audio_pump(true);
}

uint64_t sdl_audio_update_count() { return s_step.steps; }

int turbo_audio_sink_active() { return s_step.sink_was_active ? 1 : 0; }
