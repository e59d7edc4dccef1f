// The UNR division. The seed table is computed once rather than stored: three Newton-Raphson steps
// on each 9-bit divisor give the same bytes as the hardware's table.
#include "runtime/gte/gte_divide.h"

namespace Corvane::GTE {

uint8_t s_gte_div_table[kDivTableSize];
bool s_gte_div_table_init = false;

namespace {

constexpr int kNewtonSteps = 3;

}  // namespace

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

}  // namespace Corvane::GTE
