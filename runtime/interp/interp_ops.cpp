// The instruction operations and the decoder's rows. Nothing here owns a resource: exception
// delivery and thread switches may leave these frames by a long jump.
#include "runtime/interp/interp_ops.h"

#include "runtime/core/cop0_sr.h"
#include "runtime/core/guest_exception.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_timing.h"
#include "runtime/core/traps.h"
#include "runtime/core/diag_word.h"
#include "runtime/gte/gte.h"
#include "runtime/gte/pgxp.h"
#include "runtime/interp/interp_calls.h"
#include "runtime/interp/interp_exec.h"
#include "runtime/interp/interp_load_delay.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/interp_ws.h"

namespace {

// Register roles of an instruction for the cycle step's register mask.
enum : uint8_t { kRoleRs = 1, kRoleRt = 2, kRoleRd = 4, kRoleRa = 8 };
inline constexpr uint8_t kRsRtRd = kRoleRs | kRoleRt | kRoleRd;

struct RoleTable {
    uint8_t v[kInterpRowSpecial];  // by primary opcode or SPECIAL function
};

// Functions not named here, such as SYSCALL, BREAK and SYNC, keep a role of 0 and so name no
// register.
constexpr RoleTable make_special_roles()
{
    RoleTable t{};
    for (uint32_t f : {kFnSll, kFnSrl, kFnSra})
        t.v[f] = kRoleRt | kRoleRd;
    for (uint32_t f : {kFnSllv, kFnSrlv, kFnSrav})
        t.v[f] = kRsRtRd;
    // JR shares JALR's roles. In a standard JR word the rd field is zero, so the extra role then
    // names register 0.
    t.v[kFnJr] = t.v[kFnJalr] = kRoleRs | kRoleRd;
    t.v[kFnMfhi] = t.v[kFnMflo] = kRoleRd;
    t.v[kFnMthi] = t.v[kFnMtlo] = kRoleRs;
    // Relies on MULT, MULTU, DIV and DIVU having consecutive function codes; the next loop does
    // the same for ADD to NOR.
    for (uint32_t f = kFnMult; f <= kFnDivu; ++f)
        t.v[f] = kRoleRs | kRoleRt;
    for (uint32_t f = kFnAdd; f <= kFnNor; ++f)
        t.v[f] = kRsRtRd;
    t.v[kFnSlt] = t.v[kFnSltu] = kRsRtRd;
    return t;
}

// Primary opcodes without an entry, among them J and the coprocessor opcodes, keep a role of 0.
// The REGIMM entry is not used for a primary row's operation but as the base from which make_rows
// builds the REGIMM rows.
constexpr RoleTable make_op_roles()
{
    RoleTable t{};
    t.v[kOpRegimm] = kRoleRs;
    t.v[kOpJal] = kRoleRa;
    t.v[kOpBeq] = t.v[kOpBne] = kRoleRs | kRoleRt;
    t.v[kOpBlez] = t.v[kOpBgtz] = kRoleRs;
    for (uint32_t op = kOpAddi; op <= kOpXori; ++op)
        t.v[op] = kRoleRs | kRoleRt;
    t.v[kOpLui] = kRoleRt;
    // A load names its base register only. Its target rt is left out of the roles, and op_load
    // hands rt to the timing calls itself.
    for (uint32_t op = kOpLb; op <= kOpLwr; ++op)
        t.v[op] = kRoleRs;
    for (uint32_t op = kOpSb; op <= kOpSw; ++op)
        t.v[op] = kRoleRs | kRoleRt;
    t.v[kOpSwr] = kRoleRs | kRoleRt;
    return t;
}

constexpr RoleTable special_roles = make_special_roles();
constexpr RoleTable op_roles = make_op_roles();

// Register 0 is written like any other and then cleared, which keeps it zero without a test of r.
// Code that needs the register's value afterwards must read it back, as v is not what register 0
// holds.
inline void set_reg(CPUState* cpu, uint32_t r, uint32_t v)
{
    cpu->gpr[r] = v;
    cpu->gpr[0] = 0;
}

inline uint32_t rs_value(const CPUState* cpu, uint32_t w) { return cpu->gpr[insn_rs(w)]; }
inline uint32_t rt_value(const CPUState* cpu, uint32_t w) { return cpu->gpr[insn_rt(w)]; }

inline constexpr uint32_t kCauseBranchDelay = 0x80000000u;
inline constexpr uint32_t kRegimmLinkMask = 0x1E;  // rt 16 and 17, BLTZAL and BGEZAL
inline constexpr uint32_t kRegimmLink = 0x10;
inline constexpr uint32_t kRegimmGez = 1;  // rt bit 0: BGEZ rather than BLTZ
// The coprocessor a COPz, LWCz or SWCz opcode names: its two low bits.
inline constexpr uint32_t kCopNumberMask = 3;
inline constexpr uint32_t kCopGte = 2;

// Set by an exception; the branch whose delay slot raised it then leaves pc at the vector.
bool s_exception_raised = false;

// When delivery comes back here, pc already holds the handler's address, so the result is a
// transfer. The flag tells an enclosing delay_slot that the instruction it ran has raised.
int raise(CPUState* cpu, uint32_t pc, uint32_t code)
{
    psx_raise_exception(cpu, code, pc);
    s_exception_raised = true;
    return kExecTransfer;
}

int address_error(CPUState* cpu, uint32_t pc, uint32_t bad_address, uint32_t code)
{
    // Written before the raise, because delivery may leave by a long jump and not come back to
    // this frame.
    cpu->cop0[kPsxCop0BadVAddr] = bad_address;
    return raise(cpu, pc, code);
}

// Runs the delay slot of the branch at pc; true when it raised an exception, which then belongs to
// the branch (EPC at the branch, branch-delay bit set) so the handler's return re-runs the branch.
bool delay_slot(CPUState* cpu, uint32_t pc)
{
    // An exception raised outside a delay slot leaves the flag set with nobody to clear it, so an
    // old one must be dropped before the slot runs.
    s_exception_raised = false;
    exec_delay_slot(cpu, pc + 4);
    if (!s_exception_raised)
        return false;
    s_exception_raised = false;
    // The slot's instruction raised with its own address, pc + 4. EPC is moved back to the branch
    // here, while cpu->pc stays at the vector, and for that reason callers must return without
    // writing pc.
    cpu->cop0[kPsxCop0Epc] = pc;
    cpu->cop0[kPsxCop0Cause] |= kCauseBranchDelay;
    return true;
}

// The result is a transfer even when the branch is not taken: the slot at pc + 4 has already run,
// so execution must go on at pc + 8 and not at the next word. For a taken branch at 0x80010000
// with immediate 0xFFFF, the target is 0x80010004 - 4 = 0x80010000, the branch itself.
int branch(CPUState* cpu, uint32_t pc, uint32_t word, bool taken)
{
    // Decided before the delay slot runs; only the address is kept across it.
    const uint32_t target = taken ? pc + 4 + (insn_simm(word) << 2) : pc + 8;
    if (delay_slot(cpu, pc))
        return kExecTransfer;
    cpu->pc = target;
    return kExecTransfer;
}

inline void pgxp_alu(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b)
{
    if (g_pgxp_active)
        psx_pgxp_alu(cpu, word, result, a, b);
}

// Must be called after HI and LO are written, since PGXP is given their new contents. It returns
// the sequential result so that the multiply and divide operations can end with it.
inline int pgxp_muldiv(CPUState* cpu, uint32_t w)
{
    if (g_pgxp_active)
        psx_pgxp_muldiv(cpu, w, cpu->hi, cpu->lo);
    return kExecSequential;
}

// SPECIAL: shifts, moves of HI and LO, multiply and divide, and the three-register ALU forms.

// A register form rd = f(rs, rt) and its PGXP note (Pgxp false for the forms PGXP does not track).
template <uint32_t (*F)(uint32_t, uint32_t), bool Pgxp>
int op_rrr(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    // Both operands are copied before the write, because rd may name the same register as rs or rt
    // and PGXP still needs the old values.
    const uint32_t rs = rs_value(cpu, w), rt = rt_value(cpu, w), rd = insn_rd(w);
    set_reg(cpu, rd, F(rs, rt));
    // The result is read back from the register, so a form with rd 0 reports 0 rather than the
    // computed value.
    if constexpr (Pgxp)
        pgxp_alu(cpu, w, cpu->gpr[rd], rs, rt);
    return kExecSequential;
}

// A shift of rt by sa (Variable false) or by rs AND 31; PGXP sees the shift operand as given.
template <uint32_t (*F)(uint32_t, uint32_t), bool Variable>
int op_shift(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    const uint32_t rt = rt_value(cpu, w), rd = insn_rd(w);
    const uint32_t amount = Variable ? rs_value(cpu, w) : insn_sa(w);
    // The mask gives the MIPS rule that only the low five bits count, and it keeps the C++ shift
    // below 32, where it is defined. An rs of 33 therefore shifts by 1, while PGXP is handed 33.
    set_reg(cpu, rd, F(rt, amount & 31));
    pgxp_alu(cpu, w, cpu->gpr[rd], rt, amount);
    return kExecSequential;
}

inline uint32_t shl(uint32_t v, uint32_t n) { return v << n; }
inline uint32_t shr(uint32_t v, uint32_t n) { return v >> n; }
// The signed conversion makes the right shift copy the sign bit: 0x80000000 shifted by 4 gives
// 0xF8000000, where shr gives 0x08000000.
inline uint32_t sar(uint32_t v, uint32_t n) { return uint32_t(int32_t(v) >> n); }
inline uint32_t add(uint32_t a, uint32_t b) { return a + b; }
inline uint32_t bit_and(uint32_t a, uint32_t b) { return a & b; }
inline uint32_t bit_or(uint32_t a, uint32_t b) { return a | b; }
inline uint32_t bit_xor(uint32_t a, uint32_t b) { return a ^ b; }
inline uint32_t bit_nor(uint32_t a, uint32_t b) { return ~(a | b); }

inline uint32_t sub(uint32_t a, uint32_t b) { return a - b; }
// The same bits compare differently in the two forms: 0xFFFFFFFF against 0 gives 1 here, as -1 <
// 0, and 0 in less_unsigned.
inline uint32_t less_signed(uint32_t a, uint32_t b) { return int32_t(a) < int32_t(b) ? 1 : 0; }
inline uint32_t less_unsigned(uint32_t a, uint32_t b) { return a < b ? 1 : 0; }

// The plain rows' operations while none of their site kinds is configured and PGXP is off: the
// register form alone (rd = f(rs, rt), rd = f(rt, amount), rt = f(rs, immediate)).
template <uint32_t (*F)(uint32_t, uint32_t)>
int plain_rrr(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    set_reg(cpu, insn_rd(w), F(rs_value(cpu, w), rt_value(cpu, w)));
    return kExecSequential;
}

template <uint32_t (*F)(uint32_t, uint32_t), bool Variable>
int plain_shift(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    const uint32_t amount = Variable ? rs_value(cpu, w) : insn_sa(w);
    set_reg(cpu, insn_rd(w), F(rt_value(cpu, w), amount & 31));
    return kExecSequential;
}

// Imm chooses how the 16-bit immediate is widened, insn_simm for arithmetic and comparisons and
// insn_uimm for ORI. This form must give the same register result as the row's full operation
// gives with its hooks idle.
template <uint32_t (*F)(uint32_t, uint32_t), uint32_t (*Imm)(uint32_t)>
int plain_imm(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    set_reg(cpu, insn_rt(w), F(rs_value(cpu, w), Imm(w)));
    return kExecSequential;
}

int plain_lui(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    set_reg(cpu, insn_rt(w), insn_uimm(w) << 16);
    return kExecSequential;
}

// Serves both SUB and SUBU, so SUB raises no overflow exception. The hook receives pc and the word
// along with the operands, and PGXP is told the hook's result, not a fresh rs - rt.
int op_sub(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    const uint32_t rs = rs_value(cpu, w), rt = rt_value(cpu, w), rd = insn_rd(w);
    set_reg(cpu, rd, interp_ws_sub(pc, w, rs, rt));
    pgxp_alu(cpu, w, cpu->gpr[rd], rs, rt);
    return kExecSequential;
}

int op_slt(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    set_reg(cpu, insn_rd(w), interp_ws_slt(cpu, pc, w, rs_value(cpu, w), rt_value(cpu, w)));
    return kExecSequential;
}

int op_sltu(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    set_reg(cpu, insn_rd(w), interp_ws_sltu(pc, w, rs_value(cpu, w), rt_value(cpu, w)));
    return kExecSequential;
}

int op_jr(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    // Copied before the delay slot runs, because the slot may change the register; the jump goes
    // to the value from before it.
    const uint32_t rs = rs_value(cpu, w);
    // A misaligned target is refused at the jump itself: the delay slot does not run, and the
    // exception carries the jump's address.
    if ((rs & 3) != 0)
        return address_error(cpu, pc, rs, kPsxExcAddressLoad);
    if (delay_slot(cpu, pc))
        return kExecTransfer;
    cpu->pc = rs;
    return kExecTransfer;
}

int op_jalr(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out)
{
    // The target is read before the link is written, so a JALR with the same register as rs and rd
    // still jumps to the old value.
    const uint32_t rs = rs_value(cpu, w), rd = insn_rd(w);
    if ((rs & 3) != 0)
        return address_error(cpu, pc, rs, kPsxExcAddressLoad);
    // The link is set before the delay slot, which can therefore read it. Like the target it skips
    // the slot: a JALR at 0x80010000 links 0x80010008.
    if (rd != 0)
        set_reg(cpu, rd, pc + 8);
    if (delay_slot(cpu, pc))
        return kExecTransfer;
    // Only a link in r31 is treated as a call and goes through interp_call. With another link
    // register the instruction is a plain jump, and the return address is just a register value.
    if (rd != kPsxRegRa) {
        cpu->pc = rs;
        return kExecTransfer;
    }
    return interp_call(cpu, pc, rs, false, next_out);
}

int op_syscall(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    // pc holds the SYSCALL's own address while the call is handled. Afterwards 0 means that
    // execution goes on with the next instruction, and another value is where to continue.
    cpu->pc = pc;
    // The primary opcode of a SPECIAL word is 0, so shifting out the six function bits leaves
    // exactly the 20-bit code field.
    psx_syscall(cpu, w >> 6);
    return cpu->pc != 0 ? kExecTransfer : kExecSequential;
}

int op_break(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*) { psx_break(cpu, w >> 6, pc); }

int op_sync(CPUState*, uint32_t, uint32_t, uint32_t*) { return kExecSequential; }

template <bool Hi>
int op_mfhilo(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    const uint32_t rd = insn_rd(w);
    // The multiply or divide has already put its result in HI and LO; what is still owed is time.
    // Reading either register pays that wait, so the stall belongs here and not in op_mult or
    // op_div.
    psx_muldiv_stall(cpu);
    const uint32_t v = Hi ? cpu->hi : cpu->lo;
    set_reg(cpu, rd, v);
    pgxp_alu(cpu, w, cpu->gpr[rd], v, 0);
    return kExecSequential;
}

template <bool Hi>
int op_mthilo(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    const uint32_t rs = rs_value(cpu, w);
    (Hi ? cpu->hi : cpu->lo) = rs;
    pgxp_alu(cpu, w, rs, rs, 0);
    return kExecSequential;
}

// The signedness is settled by the caller's widening. With rs 0xFFFFFFFF and rt 2, MULT passes -2
// and gets HI 0xFFFFFFFF, LO 0xFFFFFFFE; MULTU passes 0x1FFFFFFFE and gets HI 1 with the same LO.
inline void set_hilo(CPUState* cpu, uint64_t product)
{
    cpu->hi = uint32_t(product >> 32);
    cpu->lo = uint32_t(product);
}

int op_mult(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    const uint32_t rs = rs_value(cpu, w), rt = rt_value(cpu, w);
    set_hilo(cpu, uint64_t(int64_t(int32_t(rs)) * int64_t(int32_t(rt))));
    // The latency depends on the value of rs alone, not on rt, so swapping the factors can change
    // the timing but not the product.
    psx_muldiv_set(cpu, psx_mult_latency_s(rs));
    return pgxp_muldiv(cpu, w);
}

int op_multu(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    const uint32_t rs = rs_value(cpu, w), rt = rt_value(cpu, w);
    set_hilo(cpu, uint64_t(rs) * uint64_t(rt));
    psx_muldiv_set(cpu, psx_mult_latency_u(rs));
    return pgxp_muldiv(cpu, w);
}

int op_div(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    const uint32_t rs = rs_value(cpu, w), rt = rt_value(cpu, w);
    // Division by zero raises no guest exception and must not reach the C++ operator, where it is
    // undefined. LO becomes 1 for a negative dividend and 0xFFFFFFFF otherwise, and HI keeps the
    // dividend: -7 / 0 gives LO 1, HI -7.
    if (rt == 0) {
        cpu->lo = int32_t(rs) < 0 ? 1 : 0xFFFFFFFF;
        cpu->hi = rs;
    } else if (rs == 0x80000000u && rt == 0xFFFFFFFFu) {
        // The quotient 2^31 does not fit a signed word and would be undefined in C++, so the
        // wrapped quotient and a remainder of 0 are written directly.
        cpu->lo = 0x80000000u;
        cpu->hi = 0;
    } else {
        // C++ division truncates toward zero and the remainder takes the dividend's sign: -7 / 2
        // gives LO -3 and HI -1.
        cpu->lo = uint32_t(int32_t(rs) / int32_t(rt));
        cpu->hi = uint32_t(int32_t(rs) % int32_t(rt));
    }
    // Charged for the special cases too, so a division by zero takes as long as another one.
    psx_muldiv_set(cpu, kPsxDivLatency);
    return pgxp_muldiv(cpu, w);
}

int op_divu(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    const uint32_t rs = rs_value(cpu, w), rt = rt_value(cpu, w);
    // The unsigned form needs just the zero case, as no other pair of operands overflows. LO is
    // 0xFFFFFFFF whatever the dividend.
    if (rt == 0) {
        cpu->lo = 0xFFFFFFFF;
        cpu->hi = rs;
    } else {
        cpu->lo = rs / rt;
        cpu->hi = rs % rt;
    }
    psx_muldiv_set(cpu, kPsxDivLatency);
    return pgxp_muldiv(cpu, w);
}

// An instruction word that has no decoding: the guest's Reserved Instruction exception.
int op_reserved(CPUState* cpu, uint32_t pc, uint32_t, uint32_t*) { return raise(cpu, pc, kPsxExcReserved); }

// REGIMM.

// The conditional branches without link (BLTZ, whose condition may be a widescreen site, apart).
template <InterpRowKind Kind>
int op_cond_branch(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    return branch(cpu, pc, w, interp_branch_taken(Kind, rs_value(cpu, w), rt_value(cpu, w)));
}

// The hook decides the condition from pc and rs, in place of the plain sign test that
// op_cond_branch makes for the other REGIMM rows with an even rt.
int op_bltz(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*) { return branch(cpu, pc, w, interp_ws_bltz(pc, rs_value(cpu, w))); }

// BLTZAL and BGEZAL: r31 is written whether or not the branch is taken.
template <bool OnNegative>
int op_branch_link(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    // Read before the link is written, so a test of r31 itself sees its old value. Unlike JAL
    // these forms go through branch and not interp_call, so they are not handled as calls.
    const int32_t rs = int32_t(rs_value(cpu, w));
    set_reg(cpu, kPsxRegRa, pc + 8);
    return branch(cpu, pc, w, OnNegative ? rs < 0 : rs >= 0);
}


// Jumps, branches and immediates.

int op_j(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    if (delay_slot(cpu, pc))
        return kExecTransfer;
    cpu->pc = insn_jump_target(pc, w);
    return kExecTransfer;
}

int op_jal(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out)
{
    // Written before the delay slot, which may read or save r31. If the slot raises, the handler's
    // return runs the JAL again, and it writes the same address once more.
    set_reg(cpu, kPsxRegRa, pc + 8);
    if (delay_slot(cpu, pc))
        return kExecTransfer;
    return interp_call(cpu, pc, insn_jump_target(pc, w), true, next_out);
}


// Serves ADDI and ADDIU alike, so ADDI raises no overflow exception. The hook gets the word and rs
// and takes the immediate from the word itself.
int op_addi(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    const uint32_t rs = rs_value(cpu, w), rt = insn_rt(w);
    set_reg(cpu, rt, interp_ws_addi(pc, w, rs));
    pgxp_alu(cpu, w, cpu->gpr[rt], rs, insn_simm(w));
    return kExecSequential;
}

int op_slti(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    set_reg(cpu, insn_rt(w), interp_ws_slti(cpu, pc, w, rs_value(cpu, w)));
    return kExecSequential;
}

int op_sltiu(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    set_reg(cpu, insn_rt(w), interp_ws_sltiu(pc, w, rs_value(cpu, w)));
    return kExecSequential;
}

// A logical immediate form rt = f(rs, uimm) and its PGXP note (only ORI is tracked).
template <uint32_t (*F)(uint32_t, uint32_t), bool Pgxp>
int op_logical_imm(CPUState* cpu, uint32_t, uint32_t w, uint32_t*)
{
    const uint32_t rs = rs_value(cpu, w), rt = insn_rt(w);
    set_reg(cpu, rt, F(rs, insn_uimm(w)));
    if constexpr (Pgxp)
        pgxp_alu(cpu, w, cpu->gpr[rt], rs, insn_uimm(w));
    return kExecSequential;
}

// PGXP gets the bare 16-bit immediate as its operand and the register's content as the result, so
// a value changed by the hook is the one it tracks.
int op_lui(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    const uint32_t rt = insn_rt(w);
    set_reg(cpu, rt, interp_ws_lui(pc, w));
    pgxp_alu(cpu, w, cpu->gpr[rt], 0, insn_uimm(w));
    return kExecSequential;
}

// Sets the same flag as raise, so that a coprocessor instruction in a delay slot is charged to its
// branch. An operation that raises without setting it would have its vector overwritten by the
// branch target.
int raise_cop_unusable(CPUState* cpu, uint32_t pc, uint32_t cop)
{
    psx_raise_cop_unusable(cpu, cop, pc);
    s_exception_raised = true;
    return kExecTransfer;
}

// COP1, COP3 and the coprocessor loads and stores other than LWC2 and SWC2: no coprocessor answers
// them, so they raise Coprocessor Unusable while SR does not mark the coprocessor usable, and do
// nothing when it does.
int op_cop_absent(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    // The low two bits give the number: COP1 is 0x11 and yields 1, LWC3 is 0x33 and yields 3, SWC0
    // is 0x38 and yields 0.
    const uint32_t cop = insn_op(w) & kCopNumberMask;
    if (psx_coprocessor_usable(cpu, cop))
        return kExecSequential;
    return raise_cop_unusable(cpu, pc, cop);
}

// Coprocessors 0 and 2.

// After a write to SR or Cause: a software interrupt that became deliverable is taken at once.
int software_interrupt_check(CPUState* cpu, uint32_t pc)
{
    // Cause and SR hold the software interrupt bits at the same positions, so ANDing the two
    // leaves those both pending and unmasked. With Cause 0x100, SR 0x101 passes this test, while
    // SR 0x100 does not, because its global enable bit is clear.
    const uint32_t sr = cpu->cop0[kPsxCop0Sr];
    if ((cpu->cop0[kPsxCop0Cause] & sr & kSrSoftMask) == 0 || (sr & kSrIec) == 0)
        return kExecSequential;
    const uint32_t next = pc + 4;
    // The write to SR or Cause is complete, so an interrupt taken now must resume after it, at pc
    // + 4. A pc that differs afterwards shows that control went elsewhere; otherwise the step ends
    // as an ordinary sequential one.
    cpu->pc = next;
    g_dirty_safe_resume_pc = next;
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = 0;
    return cpu->pc != next ? kExecTransfer : kExecSequential;
}

int op_cop0(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    const uint32_t rt = insn_rt(w), rd = insn_rd(w);
    switch (insn_rs(w)) {
    case kCopMf:
    case kCopCf:
        set_reg(cpu, rt, cpu->cop0[rd]);
        cpu->ld_pending_target = uint8_t(rt);
        cpu->ld_pending_delay = 0;
        return kExecSequential;
    case kCopMt:
    case kCopCt: {
        const uint32_t v = cpu->gpr[rt];
        // Of Cause a guest can write just the two software interrupt bits. The rest reports state,
        // such as the exception code, and is kept from the old value.
        if (rd == kPsxCop0Cause)
            cpu->cop0[rd] = (cpu->cop0[rd] & ~kSrSoftMask) | (v & kSrSoftMask);
        else
            cpu->cop0[rd] = v;
        // Either write can make an interrupt deliverable, SR by unmasking or enabling it and Cause
        // by requesting it. Writes to the other registers skip the check.
        if (rd == kPsxCop0Sr || rd == kPsxCop0Cause)
            return software_interrupt_check(cpu, pc);
        return kExecSequential;
    }
    case kCop0Rfe:
        if (insn_funct(w) != kFnRfe)
            break;
        // The exception return restores the earlier interrupt-enable and mode bits in SR. It does
        // not jump; the handler does that with a JR, whose delay slot usually holds the RFE.
        cpu->cop0[kPsxCop0Sr] = psx_sr_rfe(cpu->cop0[kPsxCop0Sr]);
        psx_rfe_mark_escape();
        return kExecSequential;
    default:
        break;
    }
    return kExecSequential;  // the other COP0 commands do nothing on this processor
}

// The GTE answers COP2, LWC2 and SWC2 only while SR marks it usable; otherwise they raise
// Coprocessor Unusable, as the console does.
int op_cop2(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    if (!psx_coprocessor_usable(cpu, kCopGte)) [[unlikely]]
        return raise_cop_unusable(cpu, pc, kCopGte);
    // The command bit is tested first, because in a command word the rs, rt and rd fields are part
    // of the command and must not be read as a move.
    if ((w & kCop2CommandBit) != 0) {
        gte_execute(cpu, w & kCop2CommandMask);
        return kExecSequential;
    }
    const uint32_t rt = insn_rt(w), rd = insn_rd(w);
    uint32_t value = 0;
    switch (insn_rs(w)) {
    case kCopMf:
        psx_gte_read(cpu, rt);
        value = gte_read_data(cpu, rd);
        // The GTE's value is kept apart from the register, so a move to r0 still reports to PGXP
        // what was read, not 0.
        set_reg(cpu, rt, value);
        break;
    case kCopCf:
        psx_gte_read(cpu, rt);
        value = gte_read_ctrl(cpu, rd);
        set_reg(cpu, rt, value);
        break;
    case kCopMt:
        // A move into the GTE waits for it before the register changes. The register value is read
        // after the stall, as it is for CTC2.
        psx_gte_stall(cpu);
        value = cpu->gpr[rt];
        gte_write_data(cpu, rd, value);
        break;
    case kCopCt:
        psx_gte_stall(cpu);
        gte_write_ctrl(cpu, rd, cpu->gpr[rt]);
        // Returns past the PGXP call below, so writes to control registers are not reported, while
        // reads of them are.
        return kExecSequential;
    default:
        return kExecSequential;  // the GTE answers no other move form
    }
    if (g_pgxp_active)
        psx_pgxp_cop2(cpu, w, value, 0);
    return kExecSequential;
}

// Loads and stores, one operation per opcode.

// A timed byte load as psx_cyc_load_byte makes it, with its quick case (interp_byte_load_quick_ok)
// inline.
[[gnu::always_inline]] inline uint32_t load_byte(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if (!interp_byte_load_quick_ok(address))
        return psx_cyc_load_byte(cpu, address, rt, mask);
    return interp_byte_load_quick(cpu, address, rt, mask);
}

// Timed word and half loads as psx_cyc_load_word and psx_cyc_load_half make them, with the quick
// case of their timing (interp_ram_load_timing_quick) inline.
[[gnu::always_inline]] inline uint32_t load_word(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    // A true result has to mean that the load's time is charged and that the address lies in RAM,
    // because the word is then read straight from RAM at the masked offset. Otherwise the full
    // call does both the timing and the access.
    if (!interp_ram_load_timing_quick(cpu, address, rt, mask))
        return psx_cyc_load_word(cpu, address, rt, mask);
    return memory_ram_load_word(address & kPsxRamOffsetMask);
}

[[gnu::always_inline]] inline uint32_t load_half(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask)
{
    if (!interp_ram_load_timing_quick(cpu, address, rt, mask))
        return psx_cyc_load_half(cpu, address, rt, mask);
    return memory_ram_load_half(address & kPsxRamOffsetMask);
}

template <uint32_t Op>
int op_load(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    const uint32_t rs = insn_rs(w), rt = insn_rt(w);
    const uint32_t addr = cpu->gpr[rs] + insn_simm(w);
    // One bit for the base register, the form in which the timing calls take the registers a load
    // reads.
    const uint32_t mask = 1u << rs;
    uint32_t value = 0;
    if constexpr (Op == kOpLb) {
        // The narrowing to int8_t drops the upper bits and then extends the sign: a byte 0x80
        // loads as 0xFFFFFF80, where LBU gives 0x00000080.
        value = uint32_t(int32_t(int8_t(load_byte(cpu, addr, rt, mask))));
    } else if constexpr (Op == kOpLbu) {
        value = load_byte(cpu, addr, rt, mask) & 0xFF;
    } else if constexpr (Op == kOpLh || Op == kOpLhu) {
        // Tested before the access, so a misaligned load touches neither memory nor its target
        // register and is not charged as a load.
        if ((addr & 1) != 0)
            return address_error(cpu, pc, addr, kPsxExcAddressLoad);
        const uint32_t half = load_half(cpu, addr, rt, mask) & 0xFFFF;
        value = Op == kOpLh ? uint32_t(int32_t(int16_t(half))) : half;
    } else if constexpr (Op == kOpLw) {
        if ((addr & 3) != 0)
            return address_error(cpu, pc, addr, kPsxExcAddressLoad);
        value = interp_ws_lw(pc, load_word(cpu, addr, rt, mask));
    } else if constexpr (Op == kOpLwl) {
        const uint32_t m = load_word(cpu, addr & ~3u, rt, mask);
        const uint32_t old = cpu->gpr[rt];
        // LWL fills the register's top from the bytes up to addr. With addr & 3 = 1, memory
        // 0x44332211 and rt 0xAABBCCDD, the shift is 16 and the result 0x2211CCDD; with addr & 3 =
        // 3 the whole word is taken.
        const uint32_t shift = 24 - 8 * (addr & 3);
        value = (m << shift) | (old & (0x00FFFFFFu >> (8 * (addr & 3))));
    } else {
        static_assert(Op == kOpLwr);
        const uint32_t m = load_word(cpu, addr & ~3u, rt, mask);
        const uint32_t old = cpu->gpr[rt];
        // LWR fills the register's bottom from the bytes at addr and above. The same word and
        // register with addr & 3 = 1 give a shift of 8 and the result 0xAA443322; with addr & 3 =
        // 0 the old value drops out.
        const uint32_t shift = 8 * (addr & 3);
        value = (m >> shift) | (old & ~(0xFFFFFFFFu >> shift));
    }
    // A load to r0 still makes its access, with its timing and device effects; just the register
    // result is lost.
    set_reg(cpu, rt, value);
    if (g_pgxp_active)
        psx_pgxp_load(cpu, w, addr, value);
    return kExecSequential;
}

template <uint32_t Op>
int op_store(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    const uint32_t addr = rs_value(cpu, w) + insn_simm(w);
    const uint32_t rt = rt_value(cpu, w);
    // Recorded ahead of the write, so that code reached from within the write can tell which
    // instruction made it. A store refused for its alignment has been recorded as well.
    diag_word_store(g_debug_last_store_pc, pc);
    if constexpr (Op == kOpSb) {
        cpu->write_byte(addr, rt);  // the bus takes the byte lane; a 16-bit device sees the low half
    } else if constexpr (Op == kOpSh) {
        if ((addr & 1) != 0)
            return address_error(cpu, pc, addr, kPsxExcAddressStore);
        // The hook may replace the stored value, and the mask then keeps it to 16 bits. PGXP below
        // is still given the unreplaced rt.
        cpu->write_half(addr, interp_ws_sh(pc, rt) & 0xFFFF);
    } else if constexpr (Op == kOpSw) {
        if ((addr & 3) != 0)
            return address_error(cpu, pc, addr, kPsxExcAddressStore);
        cpu->write_word(addr, rt);
    } else if constexpr (Op == kOpSwl) {
        // A partial store is a read and a write of the whole aligned word, so both reach the bus.
        // With addr & 3 = 1, memory 0x44332211 and rt 0xAABBCCDD, the shift is 16 and 0x4433AABB
        // is written.
        const uint32_t m = cpu->read_word(addr & ~3u);
        const uint32_t shift = 24 - 8 * (addr & 3);
        cpu->write_word(addr & ~3u, (rt >> shift) | (m & ~(0xFFFFFFFFu >> shift)));
    } else {
        static_assert(Op == kOpSwr);
        const uint32_t m = cpu->read_word(addr & ~3u);
        // The mirror of SWL: the low bytes of rt go to addr and above. The same values give a
        // shift of 8 and the word 0xBBCCDD11, which keeps memory's lowest byte.
        const uint32_t shift = 8 * (addr & 3);
        cpu->write_word(addr & ~3u, (rt << shift) | (m & ~(0xFFFFFFFFu << shift)));
    }
    if (g_pgxp_active)
        psx_pgxp_store(cpu, w, addr, rt);
    return kExecSequential;
}

int op_lwc2(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    if (!psx_coprocessor_usable(cpu, kCopGte)) [[unlikely]]
        return raise_cop_unusable(cpu, pc, kCopGte);
    const uint32_t addr = rs_value(cpu, w) + insn_simm(w);
    // The wait for the GTE comes before the memory read and its register changes last, so a
    // command still being timed is finished before its input is replaced.
    psx_gte_stall(cpu);
    const uint32_t value = psx_cyc_lwc2_read(cpu, addr);
    gte_write_data(cpu, insn_rt(w), value);
    if (g_pgxp_active)
        psx_pgxp_cop2(cpu, w, value, addr);
    return kExecSequential;
}

int op_swc2(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t*)
{
    if (!psx_coprocessor_usable(cpu, kCopGte)) [[unlikely]]
        return raise_cop_unusable(cpu, pc, kCopGte);
    const uint32_t addr = rs_value(cpu, w) + insn_simm(w);
    psx_gte_stall(cpu);
    diag_word_store(g_debug_last_store_pc, pc);
    // Read after the stall, as a store must not take a result before the GTE's time for it has
    // passed.
    const uint32_t value = gte_read_data(cpu, insn_rt(w));
    cpu->write_word(addr, value);
    gte_precision_store_word(addr, insn_rt(w));
    if (g_pgxp_active)
        psx_pgxp_cop2(cpu, w, value, addr);
    return kExecSequential;
}

// The rows. Each row's clearing masks come from the role tables: a SPECIAL row from its function's
// roles, a REGIMM row from the primary role of REGIMM (rs), with r31 for the linking forms.

constexpr InterpRow row_of(InterpOp exec, uint8_t roles)
{
    // A mask of 31 keeps a five-bit register field whole, and 0 turns it into register 0. With the
    // roles rs and rt, a word with rs 4, rt 5 and rd 6 yields 4, 5 and 0.
    const auto field = [roles](uint8_t role) { return uint8_t((roles & role) != 0 ? kPsxGprCount - 1 : 0); };
    const uint8_t ra = (roles & kRoleRa) != 0 ? kPsxRegRa : 0;
    // The full operation also fills the plain entry, so a row whose plain form is not replaced
    // later runs the same code either way.
    return {exec, exec, field(kRoleRs), field(kRoleRt), field(kRoleRd), ra, 0, false, kInterpRowOther};
}

// Builds the table in layers, and their order matters. The first layer gives each row a defined
// operation, later ones overwrite it, and assigning an operation replaces the entire row. The load
// flags, kinds, site masks and plain forms must therefore be set after the operations, or they
// would be lost.
constexpr std::array<InterpRow, kInterpRowCount> make_rows()
{
    std::array<InterpRow, kInterpRowCount> t{};
    const auto primary = [&t](uint32_t op, InterpOp exec) { t[op] = row_of(exec, op_roles.v[op]); };
    const auto special = [&t](uint32_t fn, InterpOp exec) { t[kInterpRowSpecial + fn] = row_of(exec, special_roles.v[fn]); };
    const auto regimm = [&t](uint32_t rt, InterpOp exec) {
        // The mask ignores bit 0, so rt 0x10 and 0x11 both match, while 0x12 keeps bit 1 and does
        // not.
        const bool link = (rt & kRegimmLinkMask) == kRegimmLink;
        t[kInterpRowRegimm + rt] = row_of(exec, uint8_t(op_roles.v[kOpRegimm] | (link ? kRoleRa : 0)));
    };
    // The primary rows of SPECIAL and REGIMM themselves stay reserved, as their words have
    // separate sections in the table.
    for (uint32_t i = 0; i < kInterpRowSpecial; ++i) {
        primary(i, op_reserved);
        special(i, op_reserved);
    }
    // The REGIMM forms decode rt bit 0 (BGEZ or BLTZ) and link only for rt 16 and 17.
    for (uint32_t rt = 0; rt < kInterpRowCount - kInterpRowRegimm; ++rt)
        regimm(rt, (rt & kRegimmGez) != 0 ? op_cond_branch<kInterpRowBgez> : op_cond_branch<kInterpRowBltz>);
    for (uint32_t op : {kOpCop1, kOpCop3, kOpLwc0, kOpLwc1, kOpLwc3, kOpSwc0, kOpSwc1, kOpSwc3})
        primary(op, op_cop_absent);

    special(kFnSll, op_shift<shl, false>);
    special(kFnSrl, op_shift<shr, false>);
    special(kFnSra, op_shift<sar, false>);
    special(kFnSllv, op_shift<shl, true>);
    special(kFnSrlv, op_shift<shr, true>);
    special(kFnSrav, op_shift<sar, true>);
    special(kFnJr, op_jr);
    special(kFnJalr, op_jalr);
    special(kFnSyscall, op_syscall);
    special(kFnBreak, op_break);
    special(kFnSync, op_sync);
    special(kFnMfhi, op_mfhilo<true>);
    special(kFnMthi, op_mthilo<true>);
    special(kFnMflo, op_mfhilo<false>);
    special(kFnMtlo, op_mthilo<false>);
    special(kFnMult, op_mult);
    special(kFnMultu, op_multu);
    special(kFnDiv, op_div);
    special(kFnDivu, op_divu);
    special(kFnAdd, op_rrr<add, true>);  // no overflow exception: ADD behaves as ADDU
    special(kFnAddu, op_rrr<add, true>);
    special(kFnSub, op_sub);
    special(kFnSubu, op_sub);
    special(kFnAnd, op_rrr<bit_and, false>);
    special(kFnOr, op_rrr<bit_or, true>);
    special(kFnXor, op_rrr<bit_xor, false>);
    special(kFnNor, op_rrr<bit_nor, false>);
    special(kFnSlt, op_slt);
    special(kFnSltu, op_sltu);

    // Replaces the generic row for this one rt value; the other even, non-linking values keep the
    // branch without the hook.
    regimm(kRiBltz, op_bltz);
    regimm(kRiBgez, op_cond_branch<kInterpRowBgez>);
    regimm(kRiBltzal, op_branch_link<true>);
    regimm(kRiBgezal, op_branch_link<false>);

    primary(kOpJ, op_j);
    primary(kOpJal, op_jal);
    primary(kOpBeq, op_cond_branch<kInterpRowBeq>);
    primary(kOpBne, op_cond_branch<kInterpRowBne>);
    primary(kOpBlez, op_cond_branch<kInterpRowBlez>);
    primary(kOpBgtz, op_cond_branch<kInterpRowBgtz>);
    primary(kOpAddi, op_addi);
    primary(kOpAddiu, op_addi);
    primary(kOpSlti, op_slti);
    primary(kOpSltiu, op_sltiu);
    primary(kOpAndi, op_logical_imm<bit_and, false>);
    primary(kOpOri, op_logical_imm<bit_or, true>);
    primary(kOpXori, op_logical_imm<bit_xor, false>);
    primary(kOpLui, op_lui);
    primary(kOpCop0, op_cop0);
    primary(kOpCop2, op_cop2);
    primary(kOpLb, op_load<kOpLb>);
    primary(kOpLh, op_load<kOpLh>);
    primary(kOpLwl, op_load<kOpLwl>);
    primary(kOpLw, op_load<kOpLw>);
    primary(kOpLbu, op_load<kOpLbu>);
    primary(kOpLhu, op_load<kOpLhu>);
    primary(kOpLwr, op_load<kOpLwr>);
    // Marks the loads that write a general register. LWC2 lies outside the range, as it writes to
    // the GTE.
    for (uint32_t op = kOpLb; op <= kOpLwr; ++op)
        t[op].load = true;
    primary(kOpSb, op_store<kOpSb>);
    primary(kOpSh, op_store<kOpSh>);
    primary(kOpSwl, op_store<kOpSwl>);
    primary(kOpSw, op_store<kOpSw>);
    primary(kOpSwr, op_store<kOpSwr>);
    primary(kOpLwc2, op_lwc2);
    primary(kOpSwc2, op_swc2);

    // The rows that touch nothing but registers (kInterpRowPlain), some of them only while their
    // widescreen site kinds are not configured, the loads, the stores, the moves from HI and LO, JAL,
    // and the branches and jumps without link.
    const auto kind = [&t](uint32_t index, InterpRowKind k, uint32_t ws_sites) {
        t[index].kind = k;
        t[index].ws_sites = uint16_t(ws_sites);
    };
    const auto plain = [&kind](uint32_t index, uint32_t ws_sites) { kind(index, kInterpRowPlain, ws_sites); };
    for (uint32_t fn : {kFnSll, kFnSrl, kFnSra, kFnSllv, kFnSrlv, kFnSrav, kFnSync, kFnMthi, kFnMtlo, kFnMult, kFnMultu,
                        kFnDiv, kFnDivu, kFnAdd, kFnAddu, kFnAnd, kFnOr, kFnXor, kFnNor})
        plain(kInterpRowSpecial + fn, 0);
    plain(kInterpRowSpecial + kFnSub, kInterpWsSubSites);
    plain(kInterpRowSpecial + kFnSubu, kInterpWsSubSites);
    plain(kInterpRowSpecial + kFnSlt, kInterpWsSltSites);
    plain(kInterpRowSpecial + kFnSltu, kInterpWsSltuSites);
    for (uint32_t op : {kOpAndi, kOpOri, kOpXori})
        plain(op, 0);
    plain(kOpAddi, kInterpWsAddiSites);
    plain(kOpAddiu, kInterpWsAddiSites);
    plain(kOpSlti, kInterpWsSltiSites);
    plain(kOpSltiu, kInterpWsSltiuSites);
    plain(kOpLui, kInterpWsLuiSites);
    // The plain rows whose operations test a hook: their register forms alone.
    const auto unhooked = [&t](uint32_t index, InterpOp op) { t[index].plain = op; };
    unhooked(kInterpRowSpecial + kFnSll, plain_shift<shl, false>);
    unhooked(kInterpRowSpecial + kFnSrl, plain_shift<shr, false>);
    unhooked(kInterpRowSpecial + kFnSra, plain_shift<sar, false>);
    unhooked(kInterpRowSpecial + kFnSllv, plain_shift<shl, true>);
    unhooked(kInterpRowSpecial + kFnSrlv, plain_shift<shr, true>);
    unhooked(kInterpRowSpecial + kFnSrav, plain_shift<sar, true>);
    unhooked(kInterpRowSpecial + kFnAdd, plain_rrr<add>);
    unhooked(kInterpRowSpecial + kFnAddu, plain_rrr<add>);
    unhooked(kInterpRowSpecial + kFnSub, plain_rrr<sub>);
    unhooked(kInterpRowSpecial + kFnSubu, plain_rrr<sub>);
    unhooked(kInterpRowSpecial + kFnOr, plain_rrr<bit_or>);
    unhooked(kInterpRowSpecial + kFnSlt, plain_rrr<less_signed>);
    unhooked(kInterpRowSpecial + kFnSltu, plain_rrr<less_unsigned>);
    unhooked(kOpAddi, plain_imm<add, insn_simm>);
    unhooked(kOpAddiu, plain_imm<add, insn_simm>);
    unhooked(kOpSlti, plain_imm<less_signed, insn_simm>);
    // The immediate is sign-extended and then compared without sign, so 0xFFFF stands for
    // 0xFFFFFFFF and the test holds for each rs except that value.
    unhooked(kOpSltiu, plain_imm<less_unsigned, insn_simm>);
    unhooked(kOpOri, plain_imm<bit_or, insn_uimm>);
    unhooked(kOpLui, plain_lui);
    kind(kOpLb, kInterpRowLb, 0);
    kind(kOpLbu, kInterpRowLbu, 0);
    kind(kOpLh, kInterpRowLh, 0);
    kind(kOpLhu, kInterpRowLhu, 0);
    kind(kOpLw, kInterpRowLw, WS_SITES_PLANE_NX | WS_SITES_XCLIP_LOAD);
    kind(kOpLwl, kInterpRowLwl, 0);
    kind(kOpLwr, kInterpRowLwr, 0);
    for (uint32_t op : {kOpSb, kOpSwl, kOpSw, kOpSwr})
        kind(op, kInterpRowStore, 0);
    kind(kOpSh, kInterpRowStore, WS_SITES_BACKDROP);
    // Not plain, although they write just a register: they first wait for the multiplier, which
    // changes the machine's timing state.
    kind(kInterpRowSpecial + kFnMfhi, kInterpRowMfhilo, 0);
    kind(kInterpRowSpecial + kFnMflo, kInterpRowMfhilo, 0);
    kind(kOpJal, kInterpRowJal, 0);
    kind(kOpBeq, kInterpRowBeq, 0);
    kind(kOpBne, kInterpRowBne, 0);
    kind(kOpBlez, kInterpRowBlez, 0);
    kind(kOpBgtz, kInterpRowBgtz, 0);
    // Covers the exact BLTZ encoding; the other REGIMM rows that act as BLTZ or BGEZ keep
    // kInterpRowOther.
    kind(kInterpRowRegimm + kRiBltz, kInterpRowBltz, WS_SITES_AUTO_CULL);
    kind(kInterpRowRegimm + kRiBgez, kInterpRowBgez, 0);
    kind(kOpJ, kInterpRowJ, 0);
    kind(kInterpRowSpecial + kFnJr, kInterpRowJr, 0);
    return t;
}

}  // namespace

// The kind helper in make_rows narrows the site mask with a cast, which would silently drop a
// higher bit. ORing the masks together catches such a bit in any one of them.
static_assert((kInterpWsSubSites | kInterpWsSltSites | kInterpWsSltuSites | kInterpWsAddiSites | kInterpWsSltiSites |
               kInterpWsSltiuSites | kInterpWsLuiSites | WS_SITES_AUTO_CULL | WS_SITES_PLANE_NX | WS_SITES_XCLIP_LOAD |
               WS_SITES_BACKDROP) <=
                  UINT16_MAX,
              "a row's site kinds fit its 16-bit field");

// Computed at compile time, so the table is complete before any dynamic initialiser runs and needs
// no set-up call.
constinit const std::array<InterpRow, kInterpRowCount> g_interp_rows = make_rows();
