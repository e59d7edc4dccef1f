// PGXP's plain types: the shadow of one guest word, its validity flags and the order of the
// statistics. The public interface (pgxp.h) and the shadow banks (pgxp_internal.h) both build on them.
#pragma once

#include <cstdint>

struct PGXPValue {
    int32_t x;       // 16.16, precise value of the low half of the word
    int32_t y;       // 16.16, precise value of the high half
    uint16_t z;      // SZ3 of the projection that produced it, 0 when none
    uint16_t flags;  // kPgxpValidX | kPgxpValidY | kPgxpValidZ
    uint32_t raw;    // the guest word this shadow describes
    uint32_t gen;    // current when equal to the present generation
};
static_assert(sizeof(PGXPValue) == 20, "the RAM bank must stay at 10 MiB");

inline constexpr uint16_t kPgxpValidX = 1u << 0;
inline constexpr uint16_t kPgxpValidY = 1u << 1;
inline constexpr uint16_t kPgxpValidZ = 1u << 2;

// Statistics, in the order pgxp_get_stats copies them.
enum PgxpStat : int {
    kPgxpStatQueries = 0,
    kPgxpStatMemoryHits,
    kPgxpStatGeometryHits,
    kPgxpStatMisses,
    kPgxpStatShadowRefused,
    kPgxpStatIntegerMismatch,
    kPgxpStatToleranceRefused,
    kPgxpStatDepthHits,
    kPgxpStatGtePushes,
    kPgxpStatStores,
    kPgxpStatCount,
};
