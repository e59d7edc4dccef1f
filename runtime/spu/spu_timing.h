// The SPU's sample clock against the guest cycle count.
#pragma once

#include <cstdint>

// The sample clock: one stereo sample per 768 guest cycles, counted from the cycle the clock last
// moved to; the cycles short of a whole sample carry over. It is machine state (a snapshot keeps
// it), so a restored machine renders its samples at the same guest cycles as the one that saved.
inline constexpr uint32_t kSpuCyclesPerSample = 768;
// Whole samples due at guest cycle `now`; the clock moves to now and keeps the remainder. The first
// call after spu_init, and a call with a cycle count behind the clock, start it at now with none due.
uint64_t spu_timing_take_due(uint64_t now);
// Forgets the carried remainder (a backlog the host dropped).
void spu_timing_drop_carry();
// Cycles counted toward the next sample at `now`, carry included.
uint64_t spu_timing_pending(uint64_t now);
// The clock stands at `now` with `pending` cycles counted.
void spu_timing_restore(uint64_t now, uint64_t pending);
// The clock not yet started, as spu_init leaves it; 1 once a call has started it.
void spu_timing_reset();
int spu_timing_started();
