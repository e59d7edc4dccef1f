// The instruction step. Nothing here owns a resource: exception delivery and thread switches may
// leave these frames by a long jump.
#include "runtime/interp/interp_exec.h"

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/traps.h"
#include "runtime/gte/gte.h"
#include "runtime/gte/pgxp.h"
#include "runtime/interp/interp_bitmaps.h"
#include "runtime/interp/interp_calls.h"
#include "runtime/interp/interp_decode.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/interp_ws.h"
#include "runtime/interp/precise_slice.h"

namespace {

// Register roles of an instruction for the cycle step's register mask.
enum : uint8_t { kRoleRs = 1, kRoleRt = 2, kRoleRd = 4, kRoleRa = 8 };
inline constexpr uint8_t kRsRtRd = kRoleRs | kRoleRt | kRoleRd;

constexpr auto make_special_roles()
{
    struct Table { uint8_t v[64]; } t{};
    for (uint32_t f : {kFnSll, kFnSrl, kFnSra})
        t.v[f] = kRoleRt | kRoleRd;
    for (uint32_t f : {kFnSllv, kFnSrlv, kFnSrav})
        t.v[f] = kRsRtRd;
    t.v[kFnJr] = t.v[kFnJalr] = kRoleRs | kRoleRd;
    t.v[kFnMfhi] = t.v[kFnMflo] = kRoleRd;
    t.v[kFnMthi] = t.v[kFnMtlo] = kRoleRs;
    for (uint32_t f = kFnMult; f <= kFnDivu; ++f)
        t.v[f] = kRoleRs | kRoleRt;
    for (uint32_t f = kFnAdd; f <= kFnNor; ++f)
        t.v[f] = kRsRtRd;
    t.v[kFnSlt] = t.v[kFnSltu] = kRsRtRd;
    return t;
}

constexpr auto make_op_roles()
{
    struct Table { uint8_t v[64]; } t{};
    t.v[kOpRegimm] = kRoleRs;
    t.v[kOpJal] = kRoleRa;
    t.v[kOpBeq] = t.v[kOpBne] = kRoleRs | kRoleRt;
    t.v[kOpBlez] = t.v[kOpBgtz] = kRoleRs;
    for (uint32_t op = kOpAddi; op <= kOpXori; ++op)
        t.v[op] = kRoleRs | kRoleRt;
    t.v[kOpLui] = kRoleRt;
    for (uint32_t op = kOpLb; op <= kOpLwr; ++op)
        t.v[op] = kRoleRs;
    for (uint32_t op = kOpSb; op <= kOpSw; ++op)
        t.v[op] = kRoleRs | kRoleRt;
    t.v[kOpSwr] = kRoleRs | kRoleRt;
    return t;
}

constexpr auto special_roles = make_special_roles();
constexpr auto op_roles = make_op_roles();

// Ends the load overlap of every register the instruction names (register 0 keeps its entry: it is
// the sink of a register loaded twice in a row). The same effect as a register mask built from
// the roles, with one store per role instead of a loop over the mask's bits.
inline void clear_named_registers(CPUState* cpu, uint32_t w)
{
    const uint32_t op = insn_op(w);
    uint32_t role = op == kOpSpecial ? special_roles.v[insn_funct(w)] : op_roles.v[op];
    if (op == kOpRegimm && (insn_rt(w) == kRiBltzal || insn_rt(w) == kRiBgezal))
        role |= kRoleRa;
    uint8_t* countdown = cpu->ld_countdown;
    const uint8_t sink = countdown[0];
    if (role & kRoleRs)
        countdown[insn_rs(w)] = 0;
    if (role & kRoleRt)
        countdown[insn_rt(w)] = 0;
    if (role & kRoleRd)
        countdown[insn_rd(w)] = 0;
    if (role & kRoleRa)
        countdown[kPsxRegRa] = 0;
    countdown[0] = sink;
}

// The instruction's own cycle, charged at once so that devices are serviced at this instruction,
// and the load-delay scoreboard step for the registers the instruction word names.
inline void cycle_step(CPUState* cpu, uint32_t w)
{
    const PsxLdView v = psx_ld_view(cpu);
    const uint8_t countdown = cpu->ld_countdown[v.slot];
    if (countdown != 0) {
        cpu->ld_countdown[v.slot] = uint8_t(countdown - 1);
    } else if (!psx_cyc_replay_or_conservative()) {
        psx_cyc_add_now(g_psx_cyc_batch == 0 ? 1 : uint64_t(psx_cyc_take_batch()) + 1);
    } else if (g_ls_replay_active == 0) {
        psx_advance_cycles_slow(uint64_t(psx_cyc_take_batch()) + 1);
    }
    clear_named_registers(cpu, w);
    psx_ld_step_viewed(cpu, 0, v);
}

// The fetch through the instruction cache: decided on first use, then only a tag miss is charged.
inline void icache_fetch(CPUState* cpu, uint32_t pc)
{
    if (g_ls_replay_active != 0)
        return;
    const int32_t active = g_psx_icache_active;
    if (active < 0)
        psx_icache_fetch(cpu, pc);
    else if (active > 0 && g_psx_icache_tv[(pc >> 2) & kPsxIcacheIndexMask] != pc)
        psx_icache_fetch_miss(cpu, pc);
}

// A word-aligned address of the 2 MiB RAM (any segment) has none of these bits set.
inline constexpr uint32_t kExecBitmapAddressMask = 0x1FE00003;

inline void note_executed(uint32_t pc)
{
    if ((pc & kExecBitmapAddressMask) != 0)
        return;
    const uint32_t phys = psx_phys(pc);
    // A word's bit is cleared only together with its page's, so a set word bit implies the page bit.
    if (interp_word_bit(g_dirty_ram_exec_pc_bitmap, phys))
        return;
    interp_word_bit_set(g_dirty_ram_exec_pc_bitmap, phys);
    interp_page_bit_set(phys);
}

inline void set_reg(CPUState* cpu, uint32_t r, uint32_t v)
{
    cpu->gpr[r] = v;
    cpu->gpr[0] = 0;
}

// Guest exception codes, status and cause bits the interpreter raises and tests.
inline constexpr uint32_t kExcAddressLoad = 4;
inline constexpr uint32_t kExcAddressStore = 5;
inline constexpr uint32_t kCauseKeepMask = 0x7FFFFF83;  // code and branch-delay bit cleared
inline constexpr uint32_t kCauseBranchDelay = 0x80000000u;
inline constexpr uint32_t kCauseSoftwareBits = 0x300;
inline constexpr uint32_t kSrModeStack = 0x3F;
inline constexpr uint32_t kSrModePushed = 0x3C;
inline constexpr uint32_t kSrModeLow = 0xF;
inline constexpr uint32_t kSrIec = 1u << 0;
inline constexpr uint32_t kSrBev = 1u << 22;
inline constexpr uint32_t kVectorRom = 0xBFC00180;
inline constexpr uint32_t kVectorRam = 0x80000080;
inline constexpr uint32_t kJumpRegionMask = 0xF0000000;

const char* const kReasonPrimary = "primary opcode";
const char* const kReasonSpecial = "SPECIAL funct";
const char* const kReasonRegimm = "REGIMM rt";
const char* const kReasonCop0 = "COP0 op";
const char* const kReasonCop2 = "COP2 op";
const char* const kReasonDelaySlot = "control-transfer in delay slot";

// Set by an address error; the branch whose delay slot raised it then leaves pc at the vector.
bool s_exception_raised = false;

int address_error(CPUState* cpu, uint32_t pc, uint32_t bad_address, uint32_t code)
{
    uint32_t* c0 = cpu->cop0;
    c0[kPsxCop0BadVAddr] = bad_address;
    c0[kPsxCop0Epc] = pc;
    c0[kPsxCop0Cause] = (c0[kPsxCop0Cause] & kCauseKeepMask) | (code << 2);
    const uint32_t sr = c0[kPsxCop0Sr];
    c0[kPsxCop0Sr] = (sr & ~kSrModeStack) | ((sr << 2) & kSrModePushed);
    cpu->pc = (sr & kSrBev) != 0 ? kVectorRom : kVectorRam;
    s_exception_raised = true;
    return kExecTransfer;
}

int unsupported(uint32_t pc, uint32_t word, const char* reason)
{
    interp_mark_unsupported(pc, word, reason);
    return kExecTransfer;
}

// Runs the delay slot of the branch at pc; true when it raised an exception, which then belongs to
// the branch (EPC at the branch, branch-delay bit set) so the handler's return re-runs the branch.
bool delay_slot(CPUState* cpu, uint32_t pc)
{
    s_exception_raised = false;
    exec_delay_slot(cpu, pc + 4);
    if (!s_exception_raised)
        return false;
    s_exception_raised = false;
    cpu->cop0[kPsxCop0Epc] = pc;
    cpu->cop0[kPsxCop0Cause] |= kCauseBranchDelay;
    return true;
}

int branch(CPUState* cpu, uint32_t pc, uint32_t word, bool taken)
{
    if (delay_slot(cpu, pc))
        return kExecTransfer;
    cpu->pc = taken ? pc + 4 + (insn_simm(word) << 2) : pc + 8;
    return kExecTransfer;
}

inline void pgxp_alu(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b)
{
    if (g_pgxp_active)
        psx_pgxp_alu(cpu, word, result, a, b);
}

int exec_special(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out)
{
    const uint32_t rs = cpu->gpr[insn_rs(w)], rt = cpu->gpr[insn_rt(w)], rd = insn_rd(w);
    switch (insn_funct(w)) {
    case kFnSll: set_reg(cpu, rd, rt << insn_sa(w)); pgxp_alu(cpu, w, cpu->gpr[rd], rt, insn_sa(w)); return kExecSequential;
    case kFnSrl: set_reg(cpu, rd, rt >> insn_sa(w)); pgxp_alu(cpu, w, cpu->gpr[rd], rt, insn_sa(w)); return kExecSequential;
    case kFnSra: set_reg(cpu, rd, uint32_t(int32_t(rt) >> insn_sa(w))); pgxp_alu(cpu, w, cpu->gpr[rd], rt, insn_sa(w)); return kExecSequential;
    case kFnSllv: set_reg(cpu, rd, rt << (rs & 31)); pgxp_alu(cpu, w, cpu->gpr[rd], rt, rs); return kExecSequential;
    case kFnSrlv: set_reg(cpu, rd, rt >> (rs & 31)); pgxp_alu(cpu, w, cpu->gpr[rd], rt, rs); return kExecSequential;
    case kFnSrav: set_reg(cpu, rd, uint32_t(int32_t(rt) >> (rs & 31))); pgxp_alu(cpu, w, cpu->gpr[rd], rt, rs); return kExecSequential;
    case kFnJr:
        if ((rs & 3) != 0)
            return address_error(cpu, pc, rs, kExcAddressLoad);
        if (delay_slot(cpu, pc))
            return kExecTransfer;
        cpu->pc = rs;
        return kExecTransfer;
    case kFnJalr:
        if ((rs & 3) != 0)
            return address_error(cpu, pc, rs, kExcAddressLoad);
        if (rd != 0)
            set_reg(cpu, rd, pc + 8);
        if (delay_slot(cpu, pc))
            return kExecTransfer;
        if (rd != kPsxRegRa) {
            cpu->pc = rs;
            return kExecTransfer;
        }
        return interp_call(cpu, pc, rs, false, next_out);
    case kFnSyscall:
        cpu->pc = pc;
        psx_syscall(cpu, w >> 6);
        return cpu->pc != 0 ? kExecTransfer : kExecSequential;
    case kFnBreak:
        psx_break(cpu, w >> 6, pc);
    case kFnSync:  // no effect; BREAK never returns
        return kExecSequential;
    case kFnMfhi: psx_muldiv_stall(cpu); set_reg(cpu, rd, cpu->hi); pgxp_alu(cpu, w, cpu->gpr[rd], cpu->hi, 0); return kExecSequential;
    case kFnMflo: psx_muldiv_stall(cpu); set_reg(cpu, rd, cpu->lo); pgxp_alu(cpu, w, cpu->gpr[rd], cpu->lo, 0); return kExecSequential;
    case kFnMthi: cpu->hi = rs; pgxp_alu(cpu, w, rs, rs, 0); return kExecSequential;
    case kFnMtlo: cpu->lo = rs; pgxp_alu(cpu, w, rs, rs, 0); return kExecSequential;
    case kFnMult: {
        const uint64_t p = uint64_t(int64_t(int32_t(rs)) * int64_t(int32_t(rt)));
        cpu->hi = uint32_t(p >> 32);
        cpu->lo = uint32_t(p);
        psx_muldiv_set(cpu, psx_mult_latency_s(rs));
        break;
    }
    case kFnMultu: {
        const uint64_t p = uint64_t(rs) * uint64_t(rt);
        cpu->hi = uint32_t(p >> 32);
        cpu->lo = uint32_t(p);
        psx_muldiv_set(cpu, psx_mult_latency_u(rs));
        break;
    }
    case kFnDiv:
        if (rt == 0) {
            cpu->lo = int32_t(rs) < 0 ? 1 : 0xFFFFFFFF;
            cpu->hi = rs;
        } else if (rs == 0x80000000u && rt == 0xFFFFFFFFu) {
            cpu->lo = 0x80000000u;
            cpu->hi = 0;
        } else {
            cpu->lo = uint32_t(int32_t(rs) / int32_t(rt));
            cpu->hi = uint32_t(int32_t(rs) % int32_t(rt));
        }
        psx_muldiv_set(cpu, kPsxDivLatency);
        break;
    case kFnDivu:
        if (rt == 0) {
            cpu->lo = 0xFFFFFFFF;
            cpu->hi = rs;
        } else {
            cpu->lo = rs / rt;
            cpu->hi = rs % rt;
        }
        psx_muldiv_set(cpu, kPsxDivLatency);
        break;
    case kFnAdd:
    case kFnAddu: set_reg(cpu, rd, rs + rt); pgxp_alu(cpu, w, cpu->gpr[rd], rs, rt); return kExecSequential;
    case kFnSub:
    case kFnSubu: set_reg(cpu, rd, interp_ws_sub(pc, w, rs, rt)); pgxp_alu(cpu, w, cpu->gpr[rd], rs, rt); return kExecSequential;
    case kFnAnd: set_reg(cpu, rd, rs & rt); return kExecSequential;
    case kFnOr: set_reg(cpu, rd, rs | rt); pgxp_alu(cpu, w, cpu->gpr[rd], rs, rt); return kExecSequential;
    case kFnXor: set_reg(cpu, rd, rs ^ rt); return kExecSequential;
    case kFnNor: set_reg(cpu, rd, ~(rs | rt)); return kExecSequential;
    case kFnSlt: set_reg(cpu, rd, interp_ws_slt(cpu, pc, w, rs, rt)); return kExecSequential;
    case kFnSltu: set_reg(cpu, rd, interp_ws_sltu(pc, w, rs, rt)); return kExecSequential;
    default:
        return unsupported(pc, w, kReasonSpecial);
    }
    if (g_pgxp_active)
        psx_pgxp_muldiv(cpu, w, cpu->hi, cpu->lo);
    return kExecSequential;
}

int exec_regimm(CPUState* cpu, uint32_t pc, uint32_t w)
{
    const int32_t rs = int32_t(cpu->gpr[insn_rs(w)]);
    switch (insn_rt(w)) {
    case kRiBltz: return branch(cpu, pc, w, interp_ws_bltz(pc, uint32_t(rs)));
    case kRiBgez: return branch(cpu, pc, w, rs >= 0);
    case kRiBltzal: set_reg(cpu, kPsxRegRa, pc + 8); return branch(cpu, pc, w, rs < 0);
    case kRiBgezal: set_reg(cpu, kPsxRegRa, pc + 8); return branch(cpu, pc, w, rs >= 0);
    default: return unsupported(pc, w, kReasonRegimm);
    }
}

// After a write to SR or Cause: a software interrupt that became deliverable is taken at once.
int software_interrupt_check(CPUState* cpu, uint32_t pc)
{
    const uint32_t sr = cpu->cop0[kPsxCop0Sr];
    if ((cpu->cop0[kPsxCop0Cause] & sr & kCauseSoftwareBits) == 0 || (sr & kSrIec) == 0)
        return kExecSequential;
    const uint32_t next = pc + 4;
    cpu->pc = next;
    g_dirty_safe_resume_pc = next;
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = 0;
    return cpu->pc != next ? kExecTransfer : kExecSequential;
}

int exec_cop0(CPUState* cpu, uint32_t pc, uint32_t w)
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
        if (rd == kPsxCop0Cause)
            cpu->cop0[rd] = (cpu->cop0[rd] & ~kCauseSoftwareBits) | (v & kCauseSoftwareBits);
        else
            cpu->cop0[rd] = v;
        if (rd == kPsxCop0Sr || rd == kPsxCop0Cause)
            return software_interrupt_check(cpu, pc);
        return kExecSequential;
    }
    case kCop0Rfe:
        if (insn_funct(w) != kFnRfe)
            break;
        cpu->cop0[kPsxCop0Sr] = (cpu->cop0[kPsxCop0Sr] & ~kSrModeLow) | ((cpu->cop0[kPsxCop0Sr] >> 2) & kSrModeLow);
        psx_rfe_mark_escape();
        return kExecSequential;
    default:
        break;
    }
    return unsupported(pc, w, kReasonCop0);
}

int exec_cop2(CPUState* cpu, uint32_t pc, uint32_t w)
{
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
        set_reg(cpu, rt, value);
        break;
    case kCopCf:
        psx_gte_read(cpu, rt);
        value = gte_read_ctrl(cpu, rd);
        set_reg(cpu, rt, value);
        break;
    case kCopMt:
        psx_gte_stall(cpu);
        value = cpu->gpr[rt];
        gte_write_data(cpu, rd, value);
        break;
    case kCopCt:
        psx_gte_stall(cpu);
        gte_write_ctrl(cpu, rd, cpu->gpr[rt]);
        return kExecSequential;
    default:
        return unsupported(pc, w, kReasonCop2);
    }
    if (g_pgxp_active)
        psx_pgxp_cop2(cpu, w, value, 0);
    return kExecSequential;
}

int exec_load(CPUState* cpu, uint32_t pc, uint32_t w)
{
    const uint32_t rs = insn_rs(w), rt = insn_rt(w);
    const uint32_t addr = cpu->gpr[rs] + insn_simm(w);
    const uint32_t mask = 1u << rs;
    uint32_t value = 0;
    switch (insn_op(w)) {
    case kOpLb: value = uint32_t(int32_t(int8_t(psx_cyc_load_byte(cpu, addr, rt, mask)))); break;
    case kOpLbu: value = psx_cyc_load_byte(cpu, addr, rt, mask) & 0xFF; break;
    case kOpLh:
    case kOpLhu: {
        if ((addr & 1) != 0)
            return address_error(cpu, pc, addr, kExcAddressLoad);
        const uint32_t half = psx_cyc_load_half(cpu, addr, rt, mask) & 0xFFFF;
        value = insn_op(w) == kOpLh ? uint32_t(int32_t(int16_t(half))) : half;
        break;
    }
    case kOpLw:
        if ((addr & 3) != 0)
            return address_error(cpu, pc, addr, kExcAddressLoad);
        value = interp_ws_lw(pc, psx_cyc_load_word(cpu, addr, rt, mask));
        break;
    case kOpLwl: {
        const uint32_t m = psx_cyc_load_word(cpu, addr & ~3u, rt, mask);
        const uint32_t old = cpu->gpr[rt];
        const uint32_t shift = 24 - 8 * (addr & 3);
        value = (m << shift) | (old & (0x00FFFFFFu >> (8 * (addr & 3))));
        break;
    }
    default: {  // LWR
        const uint32_t m = psx_cyc_load_word(cpu, addr & ~3u, rt, mask);
        const uint32_t old = cpu->gpr[rt];
        const uint32_t shift = 8 * (addr & 3);
        value = (m >> shift) | (old & ~(0xFFFFFFFFu >> shift));
        break;
    }
    }
    set_reg(cpu, rt, value);
    if (g_pgxp_active)
        psx_pgxp_load(cpu, w, addr, value);
    return kExecSequential;
}

int exec_store(CPUState* cpu, uint32_t pc, uint32_t w)
{
    const uint32_t addr = cpu->gpr[insn_rs(w)] + insn_simm(w);
    const uint32_t rt = cpu->gpr[insn_rt(w)];
    g_debug_last_store_pc = pc;
    switch (insn_op(w)) {
    case kOpSb: cpu->write_byte(addr, rt & 0xFF); break;
    case kOpSh:
        if ((addr & 1) != 0)
            return address_error(cpu, pc, addr, kExcAddressStore);
        cpu->write_half(addr, interp_ws_sh(pc, rt) & 0xFFFF);
        break;
    case kOpSw:
        if ((addr & 3) != 0)
            return address_error(cpu, pc, addr, kExcAddressStore);
        cpu->write_word(addr, rt);
        break;
    case kOpSwl: {
        const uint32_t m = cpu->read_word(addr & ~3u);
        const uint32_t shift = 24 - 8 * (addr & 3);
        cpu->write_word(addr & ~3u, (rt >> shift) | (m & ~(0xFFFFFFFFu >> shift)));
        break;
    }
    default: {  // SWR
        const uint32_t m = cpu->read_word(addr & ~3u);
        const uint32_t shift = 8 * (addr & 3);
        cpu->write_word(addr & ~3u, (rt << shift) | (m & ~(0xFFFFFFFFu << shift)));
        break;
    }
    }
    if (g_pgxp_active)
        psx_pgxp_store(cpu, w, addr, rt);
    return kExecSequential;
}

int exec_lwc2(CPUState* cpu, uint32_t w)
{
    const uint32_t addr = cpu->gpr[insn_rs(w)] + insn_simm(w);
    psx_gte_stall(cpu);
    const uint32_t value = psx_cyc_lwc2_read(cpu, addr);
    gte_write_data(cpu, insn_rt(w), value);
    if (g_pgxp_active)
        psx_pgxp_cop2(cpu, w, value, addr);
    return kExecSequential;
}

int exec_swc2(CPUState* cpu, uint32_t pc, uint32_t w)
{
    const uint32_t addr = cpu->gpr[insn_rs(w)] + insn_simm(w);
    psx_gte_stall(cpu);
    g_debug_last_store_pc = pc;
    const uint32_t value = gte_read_data(cpu, insn_rt(w));
    cpu->write_word(addr, value);
    gte_precision_store_word(addr, insn_rt(w));
    if (g_pgxp_active)
        psx_pgxp_cop2(cpu, w, value, addr);
    return kExecSequential;
}

}  // namespace

int exec_one_fetched_inner(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_out)
{
    note_executed(pc);
    *next_out = pc + 4;
    icache_fetch(cpu, pc);
    const uint32_t op = insn_op(w);
    if (!insn_is_load_op(op))
        cycle_step(cpu, w);
    if (interp_ws_backdrop_kind(w) && interp_ws_backdrop_preload(cpu, pc, w))
        return kExecSequential;

    const uint32_t rs = cpu->gpr[insn_rs(w)];
    const uint32_t rt = insn_rt(w);
    switch (op) {
    case kOpSpecial: return exec_special(cpu, pc, w, next_out);
    case kOpRegimm: return exec_regimm(cpu, pc, w);
    case kOpJ:
        if (delay_slot(cpu, pc))
            return kExecTransfer;
        cpu->pc = ((pc + 4) & kJumpRegionMask) | (insn_target(w) << 2);
        return kExecTransfer;
    case kOpJal: {
        set_reg(cpu, kPsxRegRa, pc + 8);
        if (delay_slot(cpu, pc))
            return kExecTransfer;
        return interp_call(cpu, pc, ((pc + 4) & kJumpRegionMask) | (insn_target(w) << 2), true, next_out);
    }
    case kOpBeq: return branch(cpu, pc, w, rs == cpu->gpr[rt]);
    case kOpBne: return branch(cpu, pc, w, rs != cpu->gpr[rt]);
    case kOpBlez: return branch(cpu, pc, w, int32_t(rs) <= 0);
    case kOpBgtz: return branch(cpu, pc, w, int32_t(rs) > 0);
    case kOpAddi:
    case kOpAddiu: set_reg(cpu, rt, interp_ws_addi(pc, w, rs)); pgxp_alu(cpu, w, cpu->gpr[rt], rs, insn_simm(w)); return kExecSequential;
    case kOpSlti: set_reg(cpu, rt, interp_ws_slti(cpu, pc, w, rs)); return kExecSequential;
    case kOpSltiu: set_reg(cpu, rt, interp_ws_sltiu(pc, w, rs)); return kExecSequential;
    case kOpAndi: set_reg(cpu, rt, rs & insn_uimm(w)); return kExecSequential;
    case kOpOri: set_reg(cpu, rt, rs | insn_uimm(w)); pgxp_alu(cpu, w, cpu->gpr[rt], rs, insn_uimm(w)); return kExecSequential;
    case kOpXori: set_reg(cpu, rt, rs ^ insn_uimm(w)); return kExecSequential;
    case kOpLui: set_reg(cpu, rt, interp_ws_lui(pc, w)); pgxp_alu(cpu, w, cpu->gpr[rt], 0, insn_uimm(w)); return kExecSequential;
    case kOpCop0: return exec_cop0(cpu, pc, w);
    case kOpCop2: return exec_cop2(cpu, pc, w);
    case kOpLb:
    case kOpLh:
    case kOpLwl:
    case kOpLw:
    case kOpLbu:
    case kOpLhu:
    case kOpLwr: return exec_load(cpu, pc, w);
    case kOpSb:
    case kOpSh:
    case kOpSwl:
    case kOpSw:
    case kOpSwr: return exec_store(cpu, pc, w);
    case kOpLwc2: return exec_lwc2(cpu, w);
    case kOpSwc2: return exec_swc2(cpu, pc, w);
    default: return unsupported(pc, w, kReasonPrimary);
    }
}

void exec_delay_slot(CPUState* cpu, uint32_t pc)
{
    const uint32_t w = fetch_word(psx_phys(pc));
    if (insn_is_control_transfer(w)) {
        interp_mark_unsupported(pc, w, kReasonDelaySlot);
        return;
    }
    uint32_t next = 0;
    exec_one_fetched(cpu, pc, w, &next);
    ++g_dirty_ram_insns_run;
}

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
