// The shadow mixer: re-mixes the recorded voice positions in floating point with Catmull-Rom
// interpolation and, while the verifier trusts it, replaces the canonical output with it.
#include "runtime/spu/spu_shadow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/env_switch.h"
#include "runtime/spu/shadow_verifier.h"

namespace {

platform::EnvSwitch s_switch("PSX_AUDIO_SHADOW");
int s_configured = 0;
// The cached answer of spu_shadow_enabled(); configuring, reloading the switch or resetting puts
// it back to -1 so that the next query evaluates it again.
int s_enabled = -1;  // -1 until evaluated

ShadowFrame s_tap[kShadowTapFrames];
int s_tap_count = 0;
ShadowVerifier s_verifier;
SpuShadowInfo s_info;
float s_shadow_l[kShadowTapFrames], s_shadow_r[kShadowTapFrames];

inline constexpr float kFullScale = 32768.0f;
inline constexpr float kVolumeScale = 16384.0f;  // halved volumes: 16384 is unity

bool switch_text_on(const std::string& text)
{
    if (text == "1")
        return true;
    return !text.empty() && std::strchr("OTYoty", text[0]) != nullptr;
}

// Cubic through four neighbouring samples: t = 0 gives s1 and t = 1 gives s2, while s0 and s3 only
// shape the slopes at those ends.
float catmull_rom(float s0, float s1, float s2, float s3, float t)
{
    return s1 + t * (s2 - s0) / 2 + t * t * (s0 - 2.5f * s1 + 2 * s2 - 0.5f * s3) +
           t * t * t * (1.5f * s1 - 0.5f * s0 - 1.5f * s2 + 0.5f * s3);
}

void shadow_frame(const ShadowFrame& f, float gain, float* out_l, float* out_r)
{
    *out_l = *out_r = 0;
    // A disabled frame yields silence, which the caller still passes to the verifier.
    if (f.enabled == 0)
        return;
    float sum_l = 0, sum_r = 0;
    for (const ShadowVoiceRecord& v : f.voices) {
        if (v.valid == 0)
            continue;
        float y = catmull_rom(v.s[0] / kFullScale, v.s[1] / kFullScale, v.s[2] / kFullScale, v.s[3] / kFullScale, v.t);
        y = y * v.env / kFullScale;
        // With vol_l at 8192 the voice enters the left sum at half amplitude.
        sum_l += y * v.vol_l / kVolumeScale;
        sum_r += y * v.vol_r / kVolumeScale;
    }
    *out_l = sum_l * f.main_l / kVolumeScale * gain;
    *out_r = sum_r * f.main_r / kVolumeScale * gain;
}

// Clamping comes before the cast because converting an out-of-range float to int16_t is undefined;
// 1.0 scales to 32768 and is held at 32767.
int16_t to_pcm(float x) { return int16_t(std::clamp(x * kFullScale, -32768.0f, 32767.0f)); }

}  // namespace

void spu_shadow_set_enabled(int flag)
{
    s_configured = flag != 0;
    s_enabled = -1;
}

int spu_shadow_enabled()
{
    // A set environment switch overrides the configured flag, in either direction.
    if (s_enabled < 0)
        s_enabled = s_switch.is_set() ? switch_text_on(s_switch.text()) : s_configured;
    return s_enabled;
}

void spu_shadow_reload_switch()
{
    s_switch.reload();
    s_enabled = -1;
}

void spu_shadow_reset()
{
    shadow_verifier_init(&s_verifier);
    s_info = SpuShadowInfo{};
    s_enabled = -1;
    s_info.enabled = spu_shadow_enabled();
    s_info.gain = s_verifier.gain;
    s_tap_count = 0;
}

void spu_shadow_process(int16_t* frames, int count)
{
    if (spu_shadow_enabled() == 0 || s_tap_count <= 0 || frames == nullptr || count <= 0)
        return;
    // Frames past the recorded ones have no shadow mix and keep their canonical samples.
    const int n = std::min(count, s_tap_count);
    // Taken before judging, so a degrade is reported only in the call where the verifier goes from
    // active to inactive.
    const bool was_active = s_verifier.active != 0;
    for (int f = 0; f < n; ++f) {
        shadow_frame(s_tap[f], s_verifier.gain, &s_shadow_l[f], &s_shadow_r[f]);
        // The verifier compares against the canonical samples, so the frames may be overwritten
        // only after this loop has finished.
        shadow_verifier_judge(&s_verifier, frames[2 * f] / kFullScale, frames[2 * f + 1] / kFullScale, s_shadow_l[f],
                              s_shadow_r[f]);
    }
    s_info.enabled = 1;
    s_info.verifier_active = s_verifier.active;
    s_info.gain = s_verifier.gain;
    s_info.windows = s_verifier.windows;
    s_info.degrades = s_verifier.degrades;
    if (was_active && s_verifier.active == 0) {
        std::snprintf(s_info.reason, sizeof s_info.reason, "%s", s_verifier.message);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", s_info.reason);
    }
    // The state after the last frame decides for the whole block: if trust is lost midway, even
    // the frames judged earlier stay canonical.
    if (s_verifier.active == 0)
        return;
    for (int f = 0; f < n; ++f) {
        frames[2 * f] = to_pcm(s_shadow_l[f]);
        frames[2 * f + 1] = to_pcm(s_shadow_r[f]);
    }
}

void spu_shadow_get_info(SpuShadowInfo* out)
{
    if (out != nullptr)
        *out = s_info;
}

ShadowFrame* spu_shadow_tap_buffer() { return s_tap; }
int spu_shadow_tap_count() { return s_tap_count; }
// The count must not exceed kShadowTapFrames, since spu_shadow_process() indexes the tap and both
// shadow buffers up to it without a further check.
void spu_shadow_tap_set_count(int frames) { s_tap_count = frames; }
