// The instruction sites that the widescreen engine treats specially, from the [widescreen] tables.
#pragma once

#include <cstdint>

namespace CorvaneV4 {

struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // a LUI
};

struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // SLT, SLTU, SLTI or SLTIU
    int32_t result = 0;     // the value the comparison yields here: 0 or 1
};

struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // ADDI/ADDIU rt, zero, imm with imm in 1..1023
};

struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // signed SLTI, or SLT
    int32_t cosine_threshold = 0;
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    bool queue_guard = true;
};

}  // namespace CorvaneV4
