// The GTE's perspective division: the unsigned Newton-Raphson (UNR) quotient of H by SZ3.
#pragma once

#include <cstdint>

namespace Corvane::GTE {

inline constexpr int kDivTableSize = 257;
inline constexpr uint32_t kDivMax = 0x1FFFF;  // the quotient's limit, also its overflow value

// The reciprocal seed table, built on the first division and kept for the life of the process.
// Hidden: the runtime is position-independent code, and a hidden symbol is reached without a
// look-up through the global offset table on every division.
[[gnu::visibility("hidden")]] extern uint8_t s_gte_div_table[kDivTableSize];
[[gnu::visibility("hidden")]] extern bool s_gte_div_table_init;

// Builds the seed table (once, on the first division).
void build_div_table();

inline void ensure_div_table()
{
    if (!s_gte_div_table_init) [[unlikely]]
        build_div_table();
}

// H / SZ3 in 1.16 fixed point, limited to kDivMax. The caller has checked H < 2 * SZ3 (so SZ3 > 0)
// and built the table. Inline: it sits in the middle of every projected vertex.
inline uint32_t unr_divide(uint32_t h, uint32_t sz3)
{
    const int z = __builtin_clz(sz3 & 0xFFFFu) - 16;  // leading zeros as a 16-bit value
    uint32_t d = sz3 << z;
    const uint32_t u = s_gte_div_table[(d - 0x7FC0u) >> 7] + 0x101u;
    d = (0x2000080u - d * u) >> 8;
    d = (0x80u + d * u) >> 8;
    const uint64_t n = ((uint64_t(h) << z) * d + 0x8000u) >> 16;
    return n > kDivMax ? kDivMax : uint32_t(n);
}

}  // namespace Corvane::GTE
