// The SPU's sample clock against the guest cycle count.
#include "runtime/spu/spu_timing.h"

namespace {

struct SpuClock {
    uint64_t at;       // the guest cycle the clock stands at; 0 before the first call
    uint64_t carry;    // cycles counted toward the next sample
};
SpuClock s_clock{};

}  // namespace

uint64_t spu_timing_take_due(uint64_t now)
{
    if (s_clock.at == 0 || now < s_clock.at) {
        s_clock = SpuClock{now, 0};
        return 0;
    }
    const uint64_t elapsed = s_clock.carry + (now - s_clock.at);
    s_clock.at = now;
    s_clock.carry = elapsed % kSpuCyclesPerSample;
    return elapsed / kSpuCyclesPerSample;
}

void spu_timing_drop_carry() { s_clock.carry = 0; }

uint64_t spu_timing_pending(uint64_t now)
{
    if (s_clock.at == 0 || now < s_clock.at)
        return 0;
    return s_clock.carry + (now - s_clock.at);
}

void spu_timing_restore(uint64_t now, uint64_t pending) { s_clock = SpuClock{now, pending}; }

void spu_timing_reset() { s_clock = SpuClock{}; }

int spu_timing_started() { return s_clock.at != 0 ? 1 : 0; }
