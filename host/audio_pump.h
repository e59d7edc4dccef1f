// The audio pump: renders exactly as many SPU frames as guest time has advanced (one stereo frame
// per 768 CPU cycles), applies the fade-in and the host volume and hands them to the output: the
// resampling ring that the audio device drains, or (legacy) the device's queue. Main thread,
// except sdl_drc_callback, which runs on the audio thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/rab.h"

inline constexpr int kAudioBufFrames = 2048;
inline constexpr int kSpuRate = 44100;
// The fade-in after a mute or a sink: 40 ms at 44,100 Hz.
inline constexpr int kAudioFadeFrames = 1764;

// The audio gate of the mid-frame pump.
inline constexpr int kAudioGateOpen = 0;
inline constexpr int kAudioGateFmvMute = 1;
inline constexpr int kAudioGateSink = 2;

extern uint32_t sdl_audio_device;           // 0: no audio output
extern int16_t sdl_audio_buf[kAudioBufFrames * 2];
extern int sdl_audio_fadein_left;
extern int g_audio_unmute_resync;
// Tells the pump to re-base its cycle count (after a savestate or rollback load).
extern int g_audio_cycle_resync;
// SPU frames rendered and thrown away by the turbo-load sink.
extern uint64_t g_turbo_audio_sink_frames;
extern uint64_t g_legacy_underruns;
extern int s_audio_gate;
extern int g_audio_host_rate;
extern RabState s_drc;
extern std::atomic<bool> s_drc_ready;

bool audio_legacy_mode();
void sdl_audio_pump(bool sink);
void sdl_audio_pump_midframe();
// Renders `frames` due frames into sdl_audio_buf in chunks of at most 2048 and returns the size of
// the last chunk (the one that reaches the output). Outside netplay more than 2048 due frames
// render one chunk and the rest is dropped; in netplay every frame reaches the SPU.
int sdl_audio_render_due(int64_t frames, bool netplay, bool sink, uint32_t arg);
// Fade-in and host volume over the first `count` frames of the buffer.
void sdl_audio_shape(int16_t* frames, int count);
// Hands `count` frames of the buffer to the open output.
void sdl_audio_output(const int16_t* frames, int count);

// The ring path's device callback (audio thread).
void sdl_drc_callback(void* userdata, uint8_t* buffer, int bytes);

// Start-up: opens the audio output (nothing when headless; a machine without a working device
// runs muted) and registers the mid-frame pump. `rate` is the configured output rate.
void sdl_audio_start(bool headless, int rate);
// Shutdown: closes the device and frees the ring.
void sdl_audio_shutdown();
