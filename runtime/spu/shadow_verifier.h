// The shadow verifier: compares the shadow mix with the canonical mix over windows of 65,536
// frames (1,024 samples, one every 64th frame) and decides whether the shadow may replace it.
#pragma once

#include <cstdint>

inline constexpr int kVerifierWindow = 1024;
inline constexpr int kVerifierCalibrationSlots = 6;
inline constexpr int kVerifierMessageChars = 160;

struct ShadowVerifier {
    double mag[4];                       // smoothed magnitudes: canonical l, r, shadow l, r
    float window[4][kVerifierWindow];    // the same four series, sampled
    int filled;
    uint32_t frame;                      // frames seen, for the sampling
    float gain;
    int calibrated;
    int active;
    int good_count;
    int good_needed;
    int bad_marks;
    uint32_t degrades;
    uint32_t windows;                    // windows judged
    float ratios[kVerifierCalibrationSlots];
    int ratio_count;
    char message[kVerifierMessageChars];  // the last degrade
};

inline constexpr int kVerifierUndecided = 0, kVerifierGood = 1, kVerifierBad = 2;

void shadow_verifier_init(ShadowVerifier* state);
// One frame (samples as fractions of full scale): 0 no decision yet, 1 window good, 2 window bad.
int shadow_verifier_judge(ShadowVerifier* state, float canon_l, float canon_r, float shadow_l, float shadow_r);
