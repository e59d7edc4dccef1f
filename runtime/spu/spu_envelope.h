// The envelope step shared by the ADSR phases and the volume sweeps. A rate (7 bits: shift = r >> 2,
// step bits = r & 3) and direction give a base step and counter increment, which a table holds;
// each render call describes every voice's phases and sweeps once, so the per-sample step is only
// the exponential adjustments, the counter and the clamp. It runs for every voice and sample, so it
// is inline.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/spu/spu_state.h"

namespace spu_env {

inline constexpr int32_t kCounterFull = 0x8000;
inline constexpr int32_t kCounterHalf = 0x4000;
inline constexpr int32_t kCounterFired = 0x8000;     // bit 15
inline constexpr uint32_t kShiftSlow = 11;           // from this shift on the counter slows down
inline constexpr uint32_t kShiftExpHalf = 10;
inline constexpr int32_t kExpSlowLevel = 0x5FFF;     // exponential increase slows above this level
inline constexpr uint32_t kMaxRate = 127;
inline constexpr uint32_t kMaxReleaseRate = 124;
inline constexpr int32_t kSustainStep = 0x800;
inline constexpr int kRates = 128;

// Step and counter increment of one rate; the "high" pair applies to an exponential increase
// above 0x5FFF.
struct Rate {
    int32_t step, increment;
    int32_t step_high, increment_high;
};

// Rate tables: increase, decrease, and the release's decrease (whose maximum rate is 124).
enum RateKind { kIncrease, kDecrease, kReleaseDecrease, kRateKinds };

constexpr int32_t raise_to_one(int32_t increment, uint32_t rate, uint32_t max_rate)
{
    return increment == 0 && rate != max_rate ? 1 : increment;
}

constexpr Rate make_rate(uint32_t rate, RateKind kind)
{
    const uint32_t max_rate = kind == kReleaseDecrease ? kMaxReleaseRate : kMaxRate;
    const uint32_t shift = rate >> 2;
    const int32_t step_bits = int32_t(rate & 3);
    Rate r{kind == kIncrease ? 7 - step_bits : step_bits - 8, kCounterFull, 0, 0};
    if (shift < kShiftSlow)
        r.step *= 1 << (kShiftSlow - shift);
    else
        r.increment = raise_to_one(kCounterFull >> (shift - kShiftSlow), rate, max_rate);
    r.step_high = r.step;
    r.increment_high = r.increment;
    if (shift < kShiftExpHalf) {
        r.step_high = r.step >> 2;
    } else if (shift == kShiftExpHalf) {
        r.step_high = r.step >> 1;
        r.increment_high = kCounterHalf;
    } else {
        r.increment_high = raise_to_one(r.increment >> 2, rate, max_rate);
    }
    return r;
}

constexpr std::array<std::array<Rate, kRates>, kRateKinds> make_rates()
{
    std::array<std::array<Rate, kRates>, kRateKinds> t{};
    for (int k = 0; k < kRateKinds; ++k)
        for (uint32_t r = 0; r < kRates; ++r)
            t[k][r] = make_rate(r, RateKind(k));
    return t;
}

inline constexpr std::array<std::array<Rate, kRates>, kRateKinds> kRateTable = make_rates();

}  // namespace spu_env

// One phase or sweep: its rate entry, direction and mode.
struct SpuEnvStep {
    const spu_env::Rate* rate;
    bool decrease;
    bool exponential;
};

inline SpuEnvStep spu_env_describe(uint32_t rate, bool decrease, bool exponential, bool release = false)
{
    using namespace spu_env;
    const RateKind kind = !decrease ? kIncrease : release ? kReleaseDecrease : kDecrease;
    return {&kRateTable[kind][rate & (kRates - 1)], decrease, exponential};
}

// One envelope step on (level, counter).
inline void spu_env_step(const SpuEnvStep& p, int32_t* level, int32_t* counter)
{
    using namespace spu_env;
    int32_t step = p.rate->step;
    int32_t increment = p.rate->increment;
    if (p.exponential) {
        if (p.decrease) {
            step = (step * *level) >> 15;
        } else if (*level > kExpSlowLevel) {
            step = p.rate->step_high;
            increment = p.rate->increment_high;
        }
    }
    *counter += increment;
    if ((*counter & kCounterFired) == 0)
        return;
    *counter = 0;
    *level = std::clamp(*level + step, 0, kSpuEnvMax);
}

// How many of the next steps from (level, counter) only add `*increment` to the counter: none
// fires, so the level stays; or, at a level the step's direction holds at its bound, every step
// fires from a counter of 0 back to 0 (an increment of 0 then keeps it). Counters outside a step's
// own range (only a damaged snapshot holds one) give none.
inline constexpr int32_t kSpuEnvForever = INT32_MAX;
inline int32_t spu_env_quiet_steps(const SpuEnvStep& p, int32_t level, int32_t counter, int32_t* increment)
{
    using namespace spu_env;
    const bool high = p.exponential && !p.decrease && level > kExpSlowLevel;
    *increment = high ? p.rate->increment_high : p.rate->increment;
    if (counter < 0 || counter >= kCounterFired)
        return 0;
    const bool held = p.decrease ? level == 0 : level == kSpuEnvMax;
    if (*increment == 0 || (held && counter == 0 && *increment == kCounterFired)) {
        *increment = 0;
        return kSpuEnvForever;
    }
    return (kCounterFired - 1 - counter) / *increment;
}

// A voice's four ADSR phases and its sustain level, from its ADSR words (low lo, high hi).
struct SpuAdsr {
    SpuEnvStep phase[4];
    int32_t sustain_level;
};

// ADSR register fields. Low word: bit 15 exponential attack, bits 8-14 attack rate, bits 4-7 decay
// rate / 4, bits 0-3 sustain level. High word: bit 15 exponential sustain, bit 14 sustain decreases,
// bits 6-12 sustain rate, bit 5 exponential release, bits 0-4 release rate / 4.
namespace spu_adsr {
inline constexpr uint16_t kAttackExp = 0x8000, kSustainExp = 0x8000, kSustainDec = 0x4000, kReleaseExp = 0x20;
inline constexpr uint32_t kRateMask = 0x7F, kAttackShift = 8, kSustainShift = 6;
inline constexpr uint32_t kDecayShift = 4, kDecayMask = 0xF, kSustainLevelMask = 0xF, kReleaseMask = 0x1F;
inline constexpr uint32_t kQuarterRateScale = 4;  // decay and release rates count in steps of 4
}  // namespace spu_adsr

inline SpuAdsr spu_adsr_describe(uint16_t lo, uint16_t hi)
{
    using namespace spu_adsr;
    SpuAdsr a;
    a.phase[kEnvAttack] = spu_env_describe((lo >> kAttackShift) & kRateMask, false, (lo & kAttackExp) != 0);
    a.phase[kEnvDecay] = spu_env_describe(((lo >> kDecayShift) & kDecayMask) * kQuarterRateScale, true, true);
    a.phase[kEnvSustain] =
        spu_env_describe((hi >> kSustainShift) & kRateMask, (hi & kSustainDec) != 0, (hi & kSustainExp) != 0);
    a.phase[kEnvRelease] = spu_env_describe((hi & kReleaseMask) * kQuarterRateScale, true, (hi & kReleaseExp) != 0, true);
    a.sustain_level = int32_t((lo & kSustainLevelMask) + 1) * spu_env::kSustainStep;
    return a;
}

// One step of a voice's ADSR envelope: attack leaves at 0x7FFF (a decay step is taken in the same
// sample), decay leaves below the sustain level after a change, release stops the voice at 0.
inline void spu_adsr_step(SpuVoice* v, const SpuAdsr& a)
{
    int32_t level = v->env_level;
    if (v->env_phase == kEnvAttack && level == kSpuEnvMax)
        v->env_phase = kEnvDecay;
    const int32_t before = level;
    spu_env_step(a.phase[v->env_phase], &level, &v->env_counter);
    v->env_level = uint16_t(level);
    if (v->env_phase == kEnvDecay && level != before && level < a.sustain_level)
        v->env_phase = kEnvSustain;
    else if (v->env_phase == kEnvRelease && level == 0)
        v->on = 0;
}

// How many of the next ADSR steps of the voice only add `*increment` to its counter: none fires,
// and none leaves the attack at its top or stops the voice.
inline int32_t spu_adsr_quiet_steps(const SpuVoice& v, const SpuAdsr& a, int32_t* increment)
{
    const int32_t level = v.env_level;
    if ((v.env_phase == kEnvAttack && level == kSpuEnvMax) || (v.env_phase == kEnvRelease && level == 0))
        return 0;
    return spu_env_quiet_steps(a.phase[v.env_phase], level, v.env_counter, increment);
}

// A volume register's sweep: bits 0-6 the rate, bit 14 exponential, bit 13 decrease, bit 12
// inverted phase (the level stays negative: the step works on its magnitude). Off for a fixed
// volume (bit 15 clear).
struct SpuSweepStep {
    SpuEnvStep env;
    bool on;
    bool invert;
    int16_t fixed;  // the level of a fixed volume (the register × 2)
};

inline SpuSweepStep spu_sweep_describe(uint16_t reg)
{
    return {spu_env_describe(reg & kVolSweepRate, (reg & kVolSweepDec) != 0, (reg & kVolSweepExp) != 0),
            (reg & kVolSweepMode) != 0, (reg & kVolSweepInvert) != 0, int16_t(uint16_t(reg << 1))};
}

// The volume in use: the sweep level in sweep mode, else the fixed level.
inline int32_t spu_sweep_volume(const SpuSweepStep& s, const SpuSweep& sweep) { return s.on ? sweep.level : s.fixed; }

inline void spu_sweep_step(const SpuSweepStep& s, SpuSweep* sweep)
{
    if (!s.on)
        return;
    int32_t magnitude = std::min<int32_t>(sweep->level < 0 ? -int32_t(sweep->level) : sweep->level, kSpuEnvMax);
    spu_env_step(s.env, &magnitude, &sweep->counter);
    sweep->level = int16_t(s.invert ? -magnitude : magnitude);
}

// How many of the next steps of a sweep only add `*increment` to its counter: none fires, and the
// level already has the sign and magnitude a step gives it.
inline int32_t spu_sweep_quiet_steps(const SpuSweepStep& s, const SpuSweep& sweep, int32_t* increment)
{
    const int32_t magnitude = std::min<int32_t>(sweep.level < 0 ? -int32_t(sweep.level) : sweep.level, kSpuEnvMax);
    if (!s.on || sweep.level != (s.invert ? -magnitude : magnitude))
        return 0;
    return spu_env_quiet_steps(s.env, magnitude, sweep.counter, increment);
}
