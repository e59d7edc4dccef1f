// Shared set-up for the GTE tests: a zeroed CPU record and register helpers named as the guest
// would write them.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/gte/gte.h"
#include "runtime/gte/gte_state.h"

namespace gte_test {

using namespace Corvane::GTE;

inline uint32_t xy(int x, int y) { return (uint32_t(uint16_t(int16_t(y))) << 16) | uint16_t(int16_t(x)); }

struct Gte {
    CPUState cpu{};

    void data(uint32_t reg, uint32_t v) { gte_write_data(&cpu, reg, v); }
    void ctrl(uint32_t reg, uint32_t v) { gte_write_ctrl(&cpu, reg, v); }
    uint32_t data(uint32_t reg) { return gte_read_data(&cpu, reg); }
    uint32_t ctrl(uint32_t reg) { return gte_read_ctrl(&cpu, reg); }
    int32_t sdata(uint32_t reg) { return int32_t(data(reg)); }

    void vector(int i, int x, int y, int z)
    {
        data(kVXY0 + 2 * i, xy(x, y));
        data(kVZ0 + 2 * i, uint32_t(z));
    }
    // Matrix at control base 0 (RT), 8 (LLM) or 16 (LCM), row by row.
    void matrix(uint32_t base, const int16_t (&m)[9])
    {
        for (int i = 0; i < 4; ++i)
            ctrl(base + i, xy(m[2 * i], m[2 * i + 1]));
        ctrl(base + 4, uint32_t(int32_t(m[8])));
    }
    void identity_rotation() { matrix(kRT11RT12, {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000}); }
    void triple(uint32_t base, int32_t a, int32_t b, int32_t c)
    {
        ctrl(base, uint32_t(a));
        ctrl(base + 1, uint32_t(b));
        ctrl(base + 2, uint32_t(c));
    }
    // Runs a command through the register-level core (no cycle charge).
    void run(uint32_t word) { Corvane::GTE::execute(cpu.gte_data, cpu.gte_ctrl, word); }
    uint32_t flag() { return ctrl(kFLAG); }
};

// Command words: number | sf (bit 19) | lm (bit 10).
inline constexpr uint32_t kSf = 1u << 19;
inline constexpr uint32_t kLm = 1u << 10;
inline uint32_t mvmva_word(uint32_t mx, uint32_t v, uint32_t cv, bool sf, bool lm)
{
    return 0x12u | (sf ? kSf : 0) | (mx << 17) | (v << 15) | (cv << 13) | (lm ? kLm : 0);
}

}  // namespace gte_test
