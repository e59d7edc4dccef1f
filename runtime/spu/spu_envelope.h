// The envelope step shared by the ADSR phases and the volume sweeps. It runs for every voice and
// sample, so it is inline.
#pragma once

#include "runtime/spu/spu_internal.h"

struct SpuEnvStep {
    uint32_t rate;       // 7 bits
    bool decrease;
    bool exponential;
    uint32_t max_rate;   // the phase's maximum rate, whose counter increment may stay 0
};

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

inline int32_t raise_to_one(int32_t increment, const SpuEnvStep& p)
{
    return increment == 0 && p.rate != p.max_rate ? 1 : increment;
}

}  // namespace spu_env

// One envelope step on (level, counter).
inline void spu_env_step(const SpuEnvStep& p, int32_t* level, int32_t* counter)
{
    using namespace spu_env;
    const uint32_t shift = p.rate >> 2;
    const int32_t step_bits = int32_t(p.rate & 3);
    int32_t step = p.decrease ? step_bits - 8 : 7 - step_bits;
    int32_t increment = kCounterFull;
    if (shift < kShiftSlow)
        step *= 1 << (kShiftSlow - shift);
    else
        increment = raise_to_one(kCounterFull >> (shift - kShiftSlow), p);

    if (p.exponential && p.decrease) {
        step = (step * *level) >> 15;
    } else if (p.exponential && *level > kExpSlowLevel) {
        if (shift < kShiftExpHalf) {
            step >>= 2;
        } else if (shift == kShiftExpHalf) {
            step >>= 1;
            increment = kCounterHalf;
        } else {
            increment = raise_to_one(increment >> 2, p);
        }
    }

    *counter += increment;
    if ((*counter & kCounterFired) == 0)
        return;
    *counter = 0;
    *level = std::clamp(*level + step, 0, kSpuEnvMax);
}

// One step of a voice's ADSR envelope.
inline void spu_adsr_step(SpuVoice* v, uint16_t lo, uint16_t hi)
{
    using namespace spu_env;
    int32_t level = v->env_level;
    if (v->env_phase == kEnvAttack && level == kSpuEnvMax)
        v->env_phase = kEnvDecay;

    SpuEnvStep p;
    switch (v->env_phase) {
    case kEnvAttack:
        p = {uint32_t(lo >> 8) & 0x7F, false, (lo & 0x8000) != 0, kMaxRate};
        break;
    case kEnvDecay:
        p = {((uint32_t(lo) >> 4) & 0xF) * 4, true, true, kMaxRate};
        break;
    case kEnvSustain:
        p = {uint32_t(hi >> 6) & 0x7F, (hi & 0x4000) != 0, (hi & 0x8000) != 0, kMaxRate};
        break;
    default:
        p = {(uint32_t(hi) & 0x1F) * 4, true, (hi & 0x20) != 0, kMaxReleaseRate};
        break;
    }
    const int32_t before = level;
    spu_env_step(p, &level, &v->env_counter);
    v->env_level = uint16_t(level);

    if (v->env_phase == kEnvDecay && level != before && level < ((lo & 0xF) + 1) * kSustainStep)
        v->env_phase = kEnvSustain;
    else if (v->env_phase == kEnvRelease && level == 0)
        v->on = 0;
}

// One step of a volume sweep, when its register is in sweep mode: bits 0-6 the rate, bit 14
// exponential, bit 13 decrease, bit 12 inverted phase (the level stays negative: the step works on
// its magnitude).
inline void spu_sweep_step(uint16_t reg, SpuSweep* sweep)
{
    if ((reg & kVolSweepMode) == 0)
        return;
    const SpuEnvStep p{uint32_t(reg & kVolSweepRate), (reg & kVolSweepDec) != 0, (reg & kVolSweepExp) != 0,
                       spu_env::kMaxRate};
    int32_t magnitude = std::min<int32_t>(sweep->level < 0 ? -int32_t(sweep->level) : sweep->level, kSpuEnvMax);
    spu_env_step(p, &magnitude, &sweep->counter);
    sweep->level = int16_t((reg & kVolSweepInvert) != 0 ? -magnitude : magnitude);
}
