// The GTE's perspective division: the unsigned Newton-Raphson (UNR) quotient of H by SZ3.
#pragma once

#include <cstdint>

namespace Corvane::GTE {

inline constexpr int kDivTableSize = 257;
inline constexpr uint32_t kDivMax = 0x1FFFF;  // the quotient's limit, also its overflow value

// The reciprocal seed table, built on the first division and kept for the life of the process.
extern uint8_t s_gte_div_table[kDivTableSize];
extern bool s_gte_div_table_init;

// H / SZ3 in 1.16 fixed point, limited to kDivMax. The caller has checked H < 2 * SZ3.
uint32_t unr_divide(uint32_t h, uint32_t sz3);

}  // namespace Corvane::GTE
