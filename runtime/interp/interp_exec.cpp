// The decodability test of a word of RAM.
#include "runtime/interp/interp_exec.h"

#include "runtime/core/interp_decode.h"

// Stricter than the decoder in interp_ops.cpp: SYNC, COP1, COP3 and the REGIMM rt values beyond
// the four named ones are turned down here, though they have rows that run. A zero word passes,
// because it decodes as SLL with register 0 as its target.
int dirty_ram_word_looks_decodable(uint32_t w)
{
    const uint32_t op = insn_op(w);
    if (op == kOpSpecial) {
        const uint32_t f = insn_funct(w);
        return f == kFnSll || f == kFnSrl || f == kFnSra || f == kFnSllv || f == kFnSrlv || f == kFnSrav || f == kFnJr ||
               f == kFnJalr || f == kFnSyscall || f == kFnBreak || (f >= kFnMfhi && f <= kFnMtlo) ||
               (f >= kFnMult && f <= kFnDivu) || (f >= kFnAdd && f <= kFnNor) || f == kFnSlt || f == kFnSltu;
    }
    if (op == kOpRegimm) {
        const uint32_t rt = insn_rt(w);
        return rt == kRiBltz || rt == kRiBgez || rt == kRiBltzal || rt == kRiBgezal;
    }
    return (op >= kOpJ && op <= kOpCop0) || op == kOpCop2 || (op >= kOpLb && op <= kOpLwr) ||
           (op >= kOpSb && op <= kOpSw) || op == kOpSwr || op == 0x30 || op == kOpLwc2 || op == 0x38 || op == kOpSwc2;
}
