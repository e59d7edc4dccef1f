// The UNR division. The seed table is computed once rather than stored: three Newton-Raphson steps
// on each 9-bit divisor give the same bytes as the hardware's table.
#include "runtime/gte/gte_divide.h"

namespace Corvane::GTE {

uint8_t s_gte_div_table[kDivTableSize];
bool s_gte_div_table_init = false;

namespace {

constexpr int kNewtonSteps = 3;

void build_div_table()
{
    for (uint32_t i = 0; i < kDivTableSize - 1; ++i) {
        const uint32_t e = 0x100u + i;
        uint32_t x = (0x400u - e) & 0x3FFFu;
        for (int step = 0; step < kNewtonSteps; ++step)
            x = ((0x80000u - x * e) * x) >> 18;
        s_gte_div_table[i] = uint8_t(((x + 1) >> 1) - 1);
    }
    s_gte_div_table[kDivTableSize - 1] = s_gte_div_table[kDivTableSize - 2];
    s_gte_div_table_init = true;
}

}  // namespace

uint32_t unr_divide(uint32_t h, uint32_t sz3)
{
    if (!s_gte_div_table_init)
        build_div_table();
    const int z = __builtin_clz(sz3 & 0xFFFFu) - 16;  // leading zeros as a 16-bit value
    uint32_t d = sz3 << z;
    const uint32_t u = s_gte_div_table[(d - 0x7FC0u) >> 7] + 0x101u;
    d = (0x2000080u - d * u) >> 8;
    d = (0x80u + d * u) >> 8;
    const uint64_t n = ((uint64_t(h) << z) * d + 0x8000u) >> 16;
    return n > kDivMax ? kDivMax : uint32_t(n);
}

}  // namespace Corvane::GTE
