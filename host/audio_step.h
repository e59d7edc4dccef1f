// The per-vblank audio step as the frame loop calls it. The audio pump and its output are not
// built yet: the step only counts the frames it was given (fmv_skip and turbo are for the pump's
// muting and its turbo-load sink).
#pragma once

#include <cstdint>

void sdl_audio_update(bool fmv_skip, bool turbo);
uint64_t sdl_audio_update_count();
