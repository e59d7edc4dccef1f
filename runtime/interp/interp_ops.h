// The decoder's rows: for every primary opcode, SPECIAL function and REGIMM rt, the operation that
// performs the instruction and the register fields whose load overlap its cycle step ends. The
// instruction step (interp_exec.cpp) looks a word's row up once and jumps to its operation.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/interp/interp_decode.h"

// Performs one instruction after its fetch and cycle step; result as for exec_one_fetched.
using InterpOp = int (*)(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out);

struct InterpRow {
    InterpOp exec;
    // 31 where the cycle step ends the overlap of that field's register, else 0: entry 0 is the
    // sink of a register loaded twice in a row and keeps its value, so clearing it is no clearing.
    uint8_t rs_mask;
    uint8_t rt_mask;
    uint8_t rd_mask;
    uint8_t ra;  // kPsxRegRa for JAL, BLTZAL and BGEZAL, else 0
    // Widescreen site kinds whose configuration makes a plain row call into the engine.
    uint16_t ws_sites;
    bool load;  // LB to LWR: the timed load makes the cycle step itself
    // While none of ws_sites is configured, the operation changes only general registers, HI, LO,
    // the multiply/divide ready cycle and PGXP's shadow values, and always continues sequentially.
    bool plain;
};

inline constexpr uint32_t kInterpRowSpecial = 64;  // then the SPECIAL rows by function
inline constexpr uint32_t kInterpRowRegimm = 128;  // then the REGIMM rows by rt
inline constexpr uint32_t kInterpRowCount = 160;

extern const std::array<InterpRow, kInterpRowCount> g_interp_rows;

inline const InterpRow& interp_row(uint32_t word)
{
    const uint32_t op = insn_op(word);
    uint32_t index = op;
    if (op == kOpSpecial)
        index = kInterpRowSpecial + insn_funct(word);
    else if (op == kOpRegimm)
        index = kInterpRowRegimm + insn_rt(word);
    return g_interp_rows[index];
}
