// The per-vblank audio step as the frame loop calls it. The step mutes while FMVs are skipped
// (with a hangover of 8 vblanks and a fade back in) and discards the sound during accelerated disc
// loads when the sink is enabled.
#pragma once

#include <cstdint>

void sdl_audio_update(bool fmv_skip, bool turbo);
// Audio steps run so far (the audio events carry the host frame counter).
uint64_t sdl_audio_update_count();

// The turbo-load sink: sound is rendered and thrown away while an accelerated load runs (off unless
// the shell enables it from the load settings).
int turbo_audio_sink_enabled();
void set_turbo_audio_sink_enabled(int on);
// Whether the sink is discarding now.
int turbo_audio_sink_active();
