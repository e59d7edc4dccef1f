// The decoder's rows: for every primary opcode, SPECIAL function and REGIMM rt, the operation that
// performs the instruction and the register fields whose load overlap its cycle step ends. The
// instruction step (interp_step.h) looks a word's row up once and jumps to its operation; the run
// loop's steady steps (interp_steady.h) run a plain row, a load from RAM, and a branch or jump
// without link with a plain delay slot, themselves.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interp_decode.h"

// Performs one instruction after its fetch and cycle step; result as for exec_one_fetched.
using InterpOp = int (*)(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out);

// What the instruction step may do with a row without calling its operation.
enum InterpRowKind : uint8_t {
    kInterpRowOther = 0,
    // While none of the row's ws_sites is configured, the operation changes only general registers,
    // HI, LO, the multiply/divide ready cycle and PGXP's shadow values, and always continues
    // sequentially.
    kInterpRowPlain,
    // The loads LB to LWR, whose operations have no hook but LW's (while none of its ws_sites is
    // configured).
    kInterpRowLb,
    kInterpRowLbu,
    kInterpRowLh,
    kInterpRowLhu,
    kInterpRowLw,
    kInterpRowLwl,
    kInterpRowLwr,
    // The stores SB to SWR: while none of the row's ws_sites is configured and PGXP is off, the
    // operation stores through the bus, notes its PC as the last store's and continues sequentially
    // unless the address is misaligned.
    kInterpRowStore,
    // MFHI and MFLO: the operation waits for the multiply/divide result, then changes only its
    // destination register (and PGXP's shadow value).
    kInterpRowMfhilo,
    // JAL: r31 gets the return address, the delay slot runs, then the call is made.
    kInterpRowJal,
    // The conditional branches without link: the condition reads rs and rt only (BLTZ while none of
    // the row's ws_sites is configured).
    kInterpRowBeq,
    kInterpRowBne,
    kInterpRowBlez,
    kInterpRowBgtz,
    kInterpRowBltz,
    kInterpRowBgez,
    // J, and JR (whose target is rs, an address error when not word-aligned).
    kInterpRowJ,
    kInterpRowJr,
};

struct InterpRow {
    InterpOp exec;
    // The operation of a plain row while none of its ws_sites is configured and PGXP is off, with
    // no hook to test (exec itself where the operation has none).
    InterpOp plain;
    // 31 where the cycle step ends the overlap of that field's register, else 0: entry 0 is the
    // sink of a register loaded twice in a row and keeps its value, so clearing it is no clearing.
    uint8_t rs_mask;
    uint8_t rt_mask;
    uint8_t rd_mask;
    uint8_t ra;  // kPsxRegRa for JAL, BLTZAL and BGEZAL, else 0
    // Widescreen site kinds whose configuration makes a plain row or a branch call into the engine.
    uint16_t ws_sites;
    bool load;  // LB to LWR: the timed load makes the cycle step itself
    InterpRowKind kind;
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

// The operation of a plain row none of whose site kinds is configured.
inline InterpOp interp_plain_op(const InterpRow& row, int pgxp_active) { return pgxp_active == 0 ? row.plain : row.exec; }

// A branch or jump without link: its operation only decides a target and runs the delay slot.
inline bool interp_row_is_plain_transfer(const InterpRow& row) { return row.kind >= kInterpRowBeq; }
// One of the loads LB to LWR.
inline bool interp_row_is_load(const InterpRow& row) { return row.kind >= kInterpRowLb && row.kind <= kInterpRowLwr; }

// Whether a conditional branch row (kInterpRowBeq to kInterpRowBgez) is taken, from its rs and rt
// values. BEQ and BNE, the most frequent, are told apart without a branch, and no kind takes a
// jump through a table, which one call site for every kind would predict poorly.
inline bool interp_branch_taken(InterpRowKind kind, uint32_t rs, uint32_t rt)
{
    if (kind <= kInterpRowBne)
        return (rs == rt) != (kind == kInterpRowBne);
    const int32_t s = int32_t(rs);
    if (kind == kInterpRowBlez)
        return s <= 0;
    if (kind == kInterpRowBgtz)
        return s > 0;
    return kind == kInterpRowBltz ? s < 0 : s >= 0;
}
