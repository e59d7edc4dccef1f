// The load-delay scoreboard of CPUState as an instruction step works it: the fields a step reads,
// the absorption of an own cycle by a running load overlap, the step that commits the previous
// instruction's load, and the quiet scoreboard that lets steps be made at once. Plain operations on
// CPUState alone, shared by the runtime's cycle accounting and the native code it loads, so every
// copy of the step works the scoreboard alike.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "runtime/core/cpu_state.h"

// The load-delay scoreboard fields an instruction step reads, taken before any of them is written
// (byte stores would otherwise force every later field to be read again).
struct PsxLdView {
    uint8_t slot;
    uint8_t pending_target;
    uint8_t pending_delay;
};

inline PsxLdView psx_ld_view(const CPUState* cpu)
{
    return {cpu->ld_slot, cpu->ld_pending_target, uint8_t(cpu->ld_pending_delay)};
}

// An instruction's own cycle against a running load overlap: true when the overlap absorbed it
// (one cycle less to wait), false when it is to be charged.
inline bool psx_ld_absorb_own_cycle(CPUState* cpu, uint8_t slot)
{
    const uint8_t countdown = cpu->ld_countdown[slot];
    if (countdown == 0)
        return false;
    cpu->ld_countdown[slot] = uint8_t(countdown - 1);
    return true;
}

// Ends the overlap of every register in mask, from register first_reg on.
inline void psx_ld_clear_named(CPUState* cpu, uint32_t mask, uint32_t first_reg)
{
    for (uint32_t m = mask & ~((1u << first_reg) - 1); m != 0; m &= m - 1)
        cpu->ld_countdown[__builtin_ctz(m)] = 0;
}

// The scoreboard step of an instruction whose fields were viewed before its cycle: a named register
// ends its overlap, and the load the previous instruction issued is committed.
inline void psx_ld_step_viewed(CPUState* cpu, uint32_t mask, PsxLdView v)
{
    psx_ld_clear_named(cpu, mask, 1);
    cpu->ld_countdown[v.pending_target] = v.pending_delay;
    cpu->ld_last_target = v.pending_target;
    cpu->ld_pending_target = kPsxLdNoRegister;
    cpu->ld_slot = uint8_t((v.pending_target & (kPsxGprCount - 1)) | v.slot);
}

// The scoreboard step alone (the cycle already accounted for).
inline void psx_ld_step(CPUState* cpu, uint32_t mask) { psx_ld_step_viewed(cpu, mask, psx_ld_view(cpu)); }

// No register has an overlap running (entries 0 to 31 are 0, whatever the slot) and no load waits
// for its commit: an instruction then pays its own cycle, naming registers ends nothing, and the
// scoreboard step only writes the sink entry and the last target.
[[gnu::always_inline]] inline bool psx_ld_quiet(const CPUState* cpu)
{
    // Entries 0 to 31 as two 16-byte lanes: one OR and one compare with zero.
    const auto* entries = reinterpret_cast<const __m128i*>(cpu->ld_countdown);
    const __m128i any = _mm_or_si128(_mm_loadu_si128(entries), _mm_loadu_si128(entries + 1));
    const int zero_bytes = _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128()));
    return cpu->ld_pending_target == kPsxLdNoRegister && zero_bytes == 0xFFFF;
}

// The scoreboard step of a quiet scoreboard (the commit of "no register").
[[gnu::always_inline]] inline void psx_ld_quiet_step(CPUState* cpu)
{
    cpu->ld_countdown[kPsxLdNoRegister] = uint8_t(cpu->ld_pending_delay);
    cpu->ld_last_target = kPsxLdNoRegister;
}
