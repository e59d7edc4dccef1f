// The SPU's CD audio input, which the drive feeds.
#pragma once

#include <cstdint>

// The CD audio input: stereo frames of the drive appended to an 8-second ring that the mixer drains
// one frame per sample; reset empties it and zeroes its counters.
void spu_cd_audio_push(const int16_t* frames, int count);
void spu_cd_audio_reset();
