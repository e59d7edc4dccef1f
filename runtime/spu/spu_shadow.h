// The shadow mixer: an optional floating-point re-mix of the voices with cubic interpolation. The
// mixer records, per frame, the samples around each voice's position (the shadow tap); afterwards
// the shadow mix replaces the canonical output only while the verifier trusts it.
#pragma once

#include <cstdint>

#include "runtime/spu/spu_layout.h"

inline constexpr int kShadowTapFrames = 2048;

struct ShadowVoiceRecord {
    int16_t s[4];          // block samples around the position
    float t;               // phase / 4096
    uint16_t env;
    int16_t vol_l, vol_r;  // current volumes / 2
    uint8_t valid;         // the voice is playing
};

struct ShadowFrame {
    ShadowVoiceRecord voices[kSpuVoices];
    int16_t main_l, main_r;  // current main volumes / 2
    int32_t enabled;         // SPUCNT bit 15
};

inline constexpr int kShadowReasonChars = 160;

struct SpuShadowInfo {
    int32_t enabled;
    int32_t verifier_active;
    uint32_t windows;
    uint32_t degrades;
    float gain;
    char reason[kShadowReasonChars];
};

// PSX_AUDIO_SHADOW when set (on for "1" or text beginning with O, T, Y, o, t, y), else the
// configured flag; evaluated once and cached until the flag is set again.
void spu_shadow_set_enabled(int flag);
int spu_shadow_enabled();
// Reads PSX_AUDIO_SHADOW again (tests change the environment).
void spu_shadow_reload_switch();
// Verifier reset, information cleared, the switch evaluated again.
void spu_shadow_reset();
// Called at the end of spu_render with the canonical frames.
void spu_shadow_process(int16_t* frames, int count);
void spu_shadow_get_info(SpuShadowInfo* out);

// The mixer's tap for the current call.
ShadowFrame* spu_shadow_tap_buffer();
int spu_shadow_tap_count();
void spu_shadow_tap_set_count(int frames);
