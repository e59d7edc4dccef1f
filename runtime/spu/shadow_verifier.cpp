// The shadow verifier: level ratio and best lagged correlation per window, a small calibration of
// the shadow's gain, and hysteresis between trusting the shadow and reverting to the canonical mix.
#include "runtime/spu/shadow_verifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Judges whether a shadow mix follows the canonical one closely enough to stand in for it. Frames
// enter one at a time, are thinned into four parallel series, and a full window is reduced to a
// level ratio and a correlation. Those two numbers may first set the gain once, and then move the
// counters that switch the active flag on or off. All state lives in the caller's ShadowVerifier,
// which must be initialised before the first frame. The gain is stored here but not applied to the
// incoming samples.
inline constexpr double kSmoothing = 0.0075;
inline constexpr uint32_t kSampleEvery = 64;
// The span plus the largest lag must not exceed the window: 968 + 56 = 1,024, so the shifted
// shadow series ends exactly at the last sample.
inline constexpr int kCorrelationSpan = 968;
inline constexpr int kMaxLag = 56;
inline constexpr double kSilentLevel = 0.002;
inline constexpr double kGoodRatioLow = 0.55, kGoodRatioHigh = 1.6, kGoodCorrelation = 0.5;
inline constexpr double kCalibrationCorrelation = 0.7;
inline constexpr double kUnityLow = 0.85, kUnityHigh = 1.15;
inline constexpr double kCalibratableLow = 0.2, kCalibratableHigh = 5.0;
inline constexpr double kCalibrationSpread = 0.10;
inline constexpr float kGainLow = 0.25f, kGainHigh = 4.0f;
inline constexpr int kBadMarksToDegrade = 3;
inline constexpr int kMaxGoodNeeded = 16;
inline constexpr double kSkippedVariance = 1e-12;
inline constexpr double kFlatVariance = 1e-10;
inline constexpr int kCanonL = 0, kCanonR = 1, kShadowL = 2, kShadowR = 3;

double mean_abs(const float* x)
{
    double sum = 0;
    for (int i = 0; i < kVerifierWindow; ++i)
        sum += std::fabs(x[i]);
    return sum / kVerifierWindow;
}

double variance(const float* x, int n)
{
    double mean = 0;
    for (int i = 0; i < n; ++i)
        mean += x[i];
    mean /= n;
    double v = 0;
    for (int i = 0; i < n; ++i)
        v += (x[i] - mean) * (x[i] - mean);
    return v / n;
}

// Normalised cross-correlation of canon[i] and shadow[i + lag] over the span; false when either
// series is too flat to tell.
bool correlate(const float* canon, const float* shadow, int lag, double* out)
{
    const float* s = shadow + lag;
    const double vc = variance(canon, kCorrelationSpan), vs = variance(s, kCorrelationSpan);
    if (vc <= kSkippedVariance || vs <= kSkippedVariance)
        return false;
    double mc = 0, ms = 0;
    for (int i = 0; i < kCorrelationSpan; ++i)
        mc += canon[i], ms += s[i];
    mc /= kCorrelationSpan;
    ms /= kCorrelationSpan;
    double cov = 0;
    for (int i = 0; i < kCorrelationSpan; ++i)
        cov += (canon[i] - mc) * (s[i] - ms);
    *out = cov / kCorrelationSpan / std::sqrt(vc * vs);
    return true;
}

// Averages the channels that can be measured at each lag and keeps the best average. A flat
// canonical window has no shape to compare, so it scores 1.0 and leaves the verdict to the level
// ratio; if no lag can be measured the result stays -1, which fails the correlation test.
double window_correlation(const ShadowVerifier& st)
{
    if (variance(st.window[kCanonL], kVerifierWindow) <= kFlatVariance &&
        variance(st.window[kCanonR], kVerifierWindow) <= kFlatVariance)
        return 1.0;
    double best = -1.0;
    // Lags are in stored samples, 64 frames apart, and shift the shadow one way, so it may trail
    // the canonical mix by up to 56 * 64 = 3,584 frames but is not searched for running ahead.
    for (int lag = kMaxLag; lag >= 0; lag -= 2) {
        double sum = 0, c = 0;
        int channels = 0;
        if (correlate(st.window[kCanonL], st.window[kShadowL], lag, &c))
            sum += c, ++channels;
        if (correlate(st.window[kCanonR], st.window[kShadowR], lag, &c))
            sum += c, ++channels;
        if (channels > 0)
            best = std::max(best, sum / channels);
    }
    return best;
}

// Collects a ratio before calibration; true when the last three agree and the gain was set.
bool calibrate(ShadowVerifier* st, double ratio)
{
    // The caller must have checked that a slot is free, since nothing here bounds the index.
    st->ratios[st->ratio_count++] = float(ratio);
    if (st->ratio_count < 3)
        return false;
    const float* last = st->ratios + st->ratio_count - 3;
    const double mean = (double(last[0]) + last[1] + last[2]) / 3.0;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(last[i] - mean) > kCalibrationSpread * mean)
            return false;
    // Ratios 0.50, 0.52 and 0.48 have a mean of 0.50 and lie within 0.05 of it, so a gain of 1.0
    // becomes 2.0.
    st->gain = std::clamp(float(st->gain / mean), kGainLow, kGainHigh);
    st->calibrated = 1;
    return true;
}

int judge_window(ShadowVerifier* st)
{
    const double canon = (mean_abs(st->window[kCanonL]) + mean_abs(st->window[kCanonR])) / 2;
    // Near silence the ratio would be meaningless and its divisor could be zero, so the window
    // leaves all counters as they were.
    if (canon < kSilentLevel)
        return kVerifierUndecided;
    ++st->windows;
    const double shadow = (mean_abs(st->window[kShadowL]) + mean_abs(st->window[kShadowR])) / 2;
    const double w = shadow / canon;
    const double c = window_correlation(*st);

    bool calibrated_now = false;
    const bool off_unity = w < kUnityLow || w > kUnityHigh;
    // Once the slots are used up without agreement, later windows skip calibration and are judged
    // at the existing gain.
    if (st->calibrated == 0 && c >= kCalibrationCorrelation && off_unity && w >= kCalibratableLow &&
        w <= kCalibratableHigh && st->ratio_count < kVerifierCalibrationSlots) {
        calibrated_now = calibrate(st, w);
        if (!calibrated_now)
            return kVerifierUndecided;
    }

    // The window that completes calibration was measured at the old gain, so its ratio may lie
    // outside the good range; it counts as good regardless.
    const bool good = calibrated_now || (w >= kGoodRatioLow && w <= kGoodRatioHigh && c >= kGoodCorrelation);
    if (good) {
        if (st->active != 0) {
            st->bad_marks = std::max(st->bad_marks - 1, 0);
        } else if (++st->good_count >= st->good_needed) {
            st->active = 1;
        }
        return kVerifierGood;
    }
    if (st->active != 0) {
        // Good windows pay off bad marks one by one: bad, bad, good, bad, bad counts 1, 2, 1, 2, 3
        // and degrades on the last.
        if (++st->bad_marks >= kBadMarksToDegrade) {
            std::snprintf(st->message, sizeof st->message,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", c, w);
            // Each degrade doubles the run of good windows needed to return, from 1 through 2, 4
            // and 8 to 16.
            st->good_needed = std::min(st->good_needed * 2, kMaxGoodNeeded);
            st->active = 0;
            st->good_count = 0;
            st->bad_marks = 0;
            ++st->degrades;
        }
    } else {
        st->good_count = 0;
    }
    return kVerifierBad;
}

}  // namespace

void shadow_verifier_init(ShadowVerifier* state)
{
    *state = ShadowVerifier{};
    state->gain = 1.0f;
    // Starting from zero would defeat the back-off, as doubling zero stays zero.
    state->good_needed = 1;
}

int shadow_verifier_judge(ShadowVerifier* st, float canon_l, float canon_r, float shadow_l, float shadow_r)
{
    const float x[4] = {canon_l, canon_r, shadow_l, shadow_r};
    for (int i = 0; i < 4; ++i)
        st->mag[i] += (std::fabs(x[i]) - st->mag[i]) * kSmoothing;
    if (st->frame++ % kSampleEvery != 0)
        return kVerifierUndecided;
    for (int i = 0; i < 4; ++i)
        st->window[i][st->filled] = x[i];
    if (++st->filled < kVerifierWindow)
        return kVerifierUndecided;
    st->filled = 0;
    return judge_window(st);
}
