// PGXP's shadow banks and the elementary steps shared by its GTE, GPU and interpreter sides.
#pragma once

#include <cstdint>

#include "runtime/gte/pgxp_types.h"

namespace Corvane::GTE {

inline constexpr uint32_t kPgxpRamWords = 524288;  // 2 MiB of RAM
inline constexpr uint32_t kPgxpScratchWords = 256;  // 1 KiB scratchpad
inline constexpr int kPgxpGprCount = 34;
inline constexpr int kPgxpHi = 32;
inline constexpr int kPgxpLo = 33;
inline constexpr int kPgxpGteCount = 32;

extern PGXPValue* s_ram;
extern PGXPValue s_scratch[kPgxpScratchWords];
extern PGXPValue s_gpr[kPgxpGprCount];
extern PGXPValue s_gte[kPgxpGteCount];
extern uint32_t s_gen;
extern int s_cpu_mode;
extern uint64_t s_stats[kPgxpStatCount];

inline bool pgxp_current(const PGXPValue& s) { return s.gen == s_gen; }

// The memory shadow of a guest address; the four RAM mirrors share one. Null when none.
inline PGXPValue* pgxp_mem_shadow(uint32_t a)
{
    if ((a & 0x1F800000u) == 0)
        return s_ram ? &s_ram[((a & 0x1FFFFFFFu) >> 2) & (kPgxpRamWords - 1)] : nullptr;
    if ((a & 0x1FFFFC00u) == 0x1F800000u)
        return &s_scratch[(a >> 2) & (kPgxpScratchWords - 1)];
    return nullptr;
}

// Drops whichever half no longer matches the word v, then records v as the word described.
inline void pgxp_validate(PGXPValue& s, uint32_t v)
{
    if ((s.flags & kPgxpValidX) && ((s.raw ^ v) & 0xFFFFu))
        s.flags &= uint16_t(~(kPgxpValidX | kPgxpValidZ));
    if ((s.flags & kPgxpValidY) && ((s.raw ^ v) >> 16))
        s.flags &= uint16_t(~(kPgxpValidY | kPgxpValidZ));
    s.raw = v;
}

// The word is known, nothing about it is precise.
inline void pgxp_reset(PGXPValue& s, uint32_t v) { s = PGXPValue{0, 0, 0, 0, v, s_gen}; }

inline bool pgxp_usable_low(const PGXPValue& s, uint32_t v)
{
    return pgxp_current(s) && (s.flags & kPgxpValidX) && ((s.raw ^ v) & 0xFFFFu) == 0;
}

inline bool pgxp_usable_high(const PGXPValue& s, uint32_t v)
{
    return pgxp_current(s) && (s.flags & kPgxpValidY) && ((s.raw ^ v) >> 16) == 0;
}

// Copies a current source (validated against v) into dst, or resets dst with v.
inline void pgxp_move(PGXPValue& dst, PGXPValue& src, uint32_t v)
{
    if (pgxp_current(src)) {
        pgxp_validate(src, v);
        dst = src;
    } else {
        pgxp_reset(dst, v);
    }
}

}  // namespace Corvane::GTE
