// The debug server's phase sampler: per-second counts of where the emulation thread stands, and the
// hot-address tables of native overlay calls and static function entries.
#pragma once

#include <cstdint>

inline constexpr int kPhaseSlots = 64;
inline constexpr uint32_t kPhaseHotSlots = 4096;

struct PhaseSlot {
    uint64_t sec;
    uint32_t total, interp, native, stat, gpu, exc;
};
struct PhaseSampler {
    PhaseSlot slots[kPhaseSlots];
    uint64_t samples_all, interp_all;
    uint32_t native_addr[kPhaseHotSlots];
    uint64_t native_cnt[kPhaseHotSlots];
    uint64_t native_total, native_drops;
    uint32_t static_addr[kPhaseHotSlots];
    uint64_t static_cnt[kPhaseHotSlots];
    uint64_t static_total, static_drops;
};
extern PhaseSampler g_phase;

// The sampler's clock: milliseconds of the monotonic clock.
uint64_t dbg_phase_now_ms();
// One sample into p (the thread's body, on g_phase; exposed for tests).
void dbg_phase_sample_once(PhaseSampler& p, uint64_t now_ms, int phase, uint32_t fn_entry, bool in_exception);
// Starts the sampler thread, once per process; it runs until the process ends.
void dbg_phase_sampler_start();
