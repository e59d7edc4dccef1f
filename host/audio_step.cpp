#include "host/audio_step.h"

AudioOutStats g_audio_out_stats;

namespace {
uint64_t s_steps = 0;
}

void sdl_audio_update(bool /*fmv_skip*/, bool /*turbo*/) { ++s_steps; }
uint64_t sdl_audio_update_count() { return s_steps; }
