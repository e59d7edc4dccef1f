#include "tools/fixture_translator/mips_decode.h"

namespace xlat {

namespace {

// Primary opcodes and the function, rt and rs selectors of MIPS I.
enum : uint32_t {
    // These values are compared with the top six bits of the word; a number absent from the list,
    // such as 39, ends as Op::Invalid in primary_op.
    kOpSpecial = 0, kOpRegimm = 1, kOpJ = 2, kOpJal = 3, kOpBeq = 4, kOpBne = 5, kOpBlez = 6, kOpBgtz = 7,
    kOpAddi = 8, kOpAddiu = 9, kOpSlti = 10, kOpSltiu = 11, kOpAndi = 12, kOpOri = 13, kOpXori = 14,
    kOpLui = 15, kOpCop0 = 16, kOpCop1 = 17, kOpCop2 = 18, kOpCop3 = 19, kOpLb = 32, kOpLh = 33, kOpLwl = 34, kOpLw = 35, kOpLbu = 36,
    kOpLhu = 37, kOpLwr = 38, kOpSb = 40, kOpSh = 41, kOpSwl = 42, kOpSw = 43, kOpSwr = 46, kOpLwc0 = 48,
    kOpLwc1 = 49, kOpLwc2 = 50, kOpLwc3 = 51, kOpSwc0 = 56, kOpSwc1 = 57, kOpSwc2 = 58, kOpSwc3 = 59,
};
enum : uint32_t { kRegimmBltz = 0, kRegimmBgez = 1, kRegimmBltzal = 16, kRegimmBgezal = 17 };
// The processor decodes REGIMM by rt bit 0 (BGEZ rather than BLTZ) and links only for rt 16 and 17.
inline constexpr uint32_t kRegimmGezBit = 1;
// Values of the rs field, shared by COP0 and COP2 words except for kCop0Co, which only cop0_op
// tests.
enum : uint32_t { kCopMf = 0, kCopCf = 2, kCopMt = 4, kCopCt = 6, kCop0Co = 16 };
inline constexpr uint32_t kCop0FunctRfe = 16;
// Bit 25 is also the top bit of the rs field, so every word with rs 16 to 31 is a command.
inline constexpr uint32_t kCop2CommandBit = 1u << 25;

Op special_op(uint32_t funct)
{
    switch (funct) {
    case 0: return Op::Sll;
    case 2: return Op::Srl;
    case 3: return Op::Sra;
    case 4: return Op::Sllv;
    case 6: return Op::Srlv;
    case 7: return Op::Srav;
    case 8: return Op::Jr;
    case 9: return Op::Jalr;
    case 12: return Op::Syscall;
    case 13: return Op::Break;
    case 16: return Op::Mfhi;
    case 17: return Op::Mthi;
    case 18: return Op::Mflo;
    case 19: return Op::Mtlo;
    case 24: return Op::Mult;
    case 25: return Op::Multu;
    case 26: return Op::Div;
    case 27: return Op::Divu;
    case 32: return Op::Add;
    case 33: return Op::Addu;
    case 34: return Op::Sub;
    case 35: return Op::Subu;
    case 36: return Op::And;
    case 37: return Op::Or;
    case 38: return Op::Xor;
    case 39: return Op::Nor;
    case 42: return Op::Slt;
    case 43: return Op::Sltu;
    // Unassigned function codes, such as 1 and 5, must not fall into a neighbouring operation.
    default: return Op::Invalid;
    }
}

Op regimm_op(uint32_t rt)
{
    switch (rt) {
    case kRegimmBltz: return Op::Bltz;
    case kRegimmBgez: return Op::Bgez;
    case kRegimmBltzal: return Op::Bltzal;
    case kRegimmBgezal: return Op::Bgezal;
    // For example, rt 18 has bit 0 clear and becomes Bltz, while rt 19 has it set and becomes
    // Bgez. Neither links, so written_register reports no register for them.
    default: return (rt & kRegimmGezBit) != 0 ? Op::Bgez : Op::Bltz;
    }
}

Op cop0_op(const Insn& in)
{
    // The control forms are folded into the plain moves, so later code sees a single read and a
    // single write operation for COP0.
    if (in.rs == kCopMf || in.rs == kCopCf)
        return Op::Mfc0;
    if (in.rs == kCopMt || in.rs == kCopCt)
        return Op::Mtc0;
    // RFE needs both rs 16 and function 16; any other function under rs 16 is CopNone, not
    // Invalid.
    if (in.rs == kCop0Co && (in.word & 0x3F) == kCop0FunctRfe)
        return Op::Rfe;
    return Op::CopNone;
}

Op cop2_op(const Insn& in)
{
    if ((in.word & kCop2CommandBit) != 0)
        return Op::Cop2Cmd;
    // With the command bit clear, rs is at most 15 here, and the values other than the four moves
    // are ignored forms.
    switch (in.rs) {
    case kCopMf: return Op::Mfc2;
    case kCopCf: return Op::Cfc2;
    case kCopMt: return Op::Mtc2;
    case kCopCt: return Op::Ctc2;
    default: return Op::CopNone;
    }
}

// Reads in.word, in.rs and in.rt, so the caller must have filled those fields first.
Op primary_op(const Insn& in)
{
    switch (in.word >> 26) {
    case kOpSpecial: return special_op(in.word & 0x3F);
    case kOpRegimm: return regimm_op(in.rt);
    case kOpJ: return Op::J;
    case kOpJal: return Op::Jal;
    case kOpBeq: return Op::Beq;
    case kOpBne: return Op::Bne;
    case kOpBlez: return Op::Blez;  // the processor ignores rt
    case kOpBgtz: return Op::Bgtz;
    case kOpAddi: return Op::Addi;
    case kOpAddiu: return Op::Addiu;
    case kOpSlti: return Op::Slti;
    case kOpSltiu: return Op::Sltiu;
    case kOpAndi: return Op::Andi;
    case kOpOri: return Op::Ori;
    case kOpXori: return Op::Xori;
    case kOpLui: return Op::Lui;
    case kOpCop0: return cop0_op(in);
    case kOpCop2: return cop2_op(in);
    case kOpLb: return Op::Lb;
    case kOpLh: return Op::Lh;
    case kOpLwl: return Op::Lwl;
    case kOpLw: return Op::Lw;
    case kOpLbu: return Op::Lbu;
    case kOpLhu: return Op::Lhu;
    case kOpLwr: return Op::Lwr;
    case kOpSb: return Op::Sb;
    case kOpSh: return Op::Sh;
    case kOpSwl: return Op::Swl;
    case kOpSw: return Op::Sw;
    case kOpSwr: return Op::Swr;
    case kOpLwc2: return Op::Lwc2;
    case kOpSwc2: return Op::Swc2;
    // LWC0 and SWC0 belong here although COP0 itself is decoded above. The coprocessor number
    // stays in the low two opcode bits: LWC1 is 49, and 49 & 3 is 1.
    case kOpCop1: case kOpCop3: case kOpLwc0: case kOpLwc1: case kOpLwc3: case kOpSwc0: case kOpSwc1: case kOpSwc3:
        return Op::CopAbsent;
    default: return Op::Invalid;
    }
}

// The register must be below 32, which the five-bit fields guarantee. kNoRegister is 32 and must
// not be passed, because shifting a 32-bit value by 32 is undefined.
inline uint32_t bit(uint32_t reg) { return 1u << reg; }

}  // namespace

Insn mips_decode(uint32_t word)
{
    Insn in;
    in.word = word;
    in.rs = (word >> 21) & 31;
    in.rt = (word >> 16) & 31;
    in.rd = (word >> 11) & 31;
    in.shamt = (word >> 6) & 31;
    in.imm = word & 0xFFFF;
    // The cast through int16_t carries the sign: 0xFFFF becomes -1 here but stays 65535 in imm.
    in.simm = int16_t(word & 0xFFFF);
    // Comes last because primary_op selects from the fields set above.
    in.op = primary_op(in);
    return in;
}

// SYSCALL and BREAK are not transfers, since they have no delay slot; find_delay_slots demands a
// slot after each operation accepted here.
bool is_transfer(Op op)
{
    switch (op) {
    case Op::J: case Op::Jal: case Op::Jr: case Op::Jalr:
        return true;
    default:
        // Branches are listed in is_branch alone, so a new one added there counts as a transfer
        // too.
        return is_branch(op);
    }
}

bool is_branch(Op op)
{
    switch (op) {
    case Op::Beq: case Op::Bne: case Op::Blez: case Op::Bgtz: case Op::Bltz: case Op::Bgez: case Op::Bltzal:
    case Op::Bgezal:
        return true;
    default:
        return false;
    }
}

// Bltzal and Bgezal write the return address whether or not the branch is taken.
bool is_link(Op op) { return op == Op::Jal || op == Op::Jalr || op == Op::Bltzal || op == Op::Bgezal; }

// LWC2 is left out because its rt names a COP2 register, not a general one.
bool is_load(Op op)
{
    switch (op) {
    case Op::Lb: case Op::Lh: case Op::Lwl: case Op::Lw: case Op::Lbu: case Op::Lhu: case Op::Lwr:
        return true;
    default:
        return false;
    }
}

bool is_alu(Op op)
{
    switch (op) {
    case Op::Sll: case Op::Srl: case Op::Sra: case Op::Sllv: case Op::Srlv: case Op::Srav: case Op::Add:
    case Op::Addu: case Op::Sub: case Op::Subu: case Op::And: case Op::Or: case Op::Xor: case Op::Nor:
    case Op::Slt: case Op::Sltu: case Op::Addi: case Op::Addiu: case Op::Slti: case Op::Sltiu: case Op::Andi:
    case Op::Ori: case Op::Xori: case Op::Lui:
        return true;
    default:
        return false;
    }
}

// Combines the registers read and written, and a register named twice sets one bit. For ADDU with
// rs 4, rt 5 and rd 2 the mask is 0x10 | 0x20 | 0x04 = 0x34. Register 0 is not filtered out and
// sets bit 0.
uint32_t step_mask(const Insn& in)
{
    switch (in.op) {
    case Op::Sll: case Op::Srl: case Op::Sra:
        return bit(in.rt) | bit(in.rd);
    case Op::Sllv: case Op::Srlv: case Op::Srav: case Op::Add: case Op::Addu: case Op::Sub: case Op::Subu:
    case Op::And: case Op::Or: case Op::Xor: case Op::Nor: case Op::Slt: case Op::Sltu:
        return bit(in.rs) | bit(in.rt) | bit(in.rd);
    case Op::Addi: case Op::Addiu: case Op::Slti: case Op::Sltiu: case Op::Andi: case Op::Ori: case Op::Xori:
        return bit(in.rs) | bit(in.rt);
    case Op::Lui:
        return bit(in.rt);
    case Op::Mfhi: case Op::Mflo:
        return bit(in.rd);
    case Op::Mthi: case Op::Mtlo: case Op::Jr: case Op::Blez: case Op::Bgtz: case Op::Bltz: case Op::Bgez:
        return bit(in.rs);
    case Op::Mult: case Op::Multu: case Op::Div: case Op::Divu: case Op::Beq: case Op::Bne:
        return bit(in.rs) | bit(in.rt);
    // The instruction has no register field; its link register is implied, giving 0x80000000.
    case Op::Jal:
        return bit(kRegRa);
    case Op::Jalr:
        return bit(in.rs) | bit(in.rd);
    case Op::Bltzal: case Op::Bgezal:
        return bit(in.rs) | bit(kRegRa);
    // A store reads both registers: rs is the base address and rt holds the value.
    case Op::Sb: case Op::Sh: case Op::Swl: case Op::Sw: case Op::Swr:
        return bit(in.rs) | bit(in.rt);
    default:
        // J names no register; loads step inside their helper; coprocessor moves and commands, LWC2,
        // SWC2, RFE, SYSCALL and BREAK pass 0.
        return 0;
    }
}

// A result of 0 means the instruction names register 0 as its destination, which differs from
// kNoRegister. The all-zero word, for instance, decodes as Sll with rd 0 and returns 0.
uint32_t written_register(const Insn& in)
{
    switch (in.op) {
    case Op::Sll: case Op::Srl: case Op::Sra: case Op::Sllv: case Op::Srlv: case Op::Srav: case Op::Add:
    case Op::Addu: case Op::Sub: case Op::Subu: case Op::And: case Op::Or: case Op::Xor: case Op::Nor:
    case Op::Slt: case Op::Sltu: case Op::Mfhi: case Op::Mflo: case Op::Jalr:
        return in.rd;
    case Op::Addi: case Op::Addiu: case Op::Slti: case Op::Sltiu: case Op::Andi: case Op::Ori: case Op::Xori:
    case Op::Lui: case Op::Mfc0: case Op::Mfc2: case Op::Cfc2:
        return in.rt;
    case Op::Jal: case Op::Bltzal: case Op::Bgezal:
        return kRegRa;
    default:
        // Stores, plain branches, LWC2 and moves to a coprocessor end here as kNoRegister.
        return is_load(in.op) ? in.rt : kNoRegister;
    }
}

// The offset counts words from the delay slot, and unsigned arithmetic lets it go backwards. With
// pc 0x1000 and immediate 0xFFFF, 0x1004 + 0xFFFFFFFC wraps to 0x1000, a branch to itself.
uint32_t branch_target(const Insn& in, uint32_t pc) { return pc + kInsnBytes + (uint32_t(in.simm) << 2); }

uint32_t jump_target(const Insn& in, uint32_t pc)
{
    // The top four bits come from the delay slot's address, not the jump's own: a J at 0x8FFFFFFC
    // lands in the region at 0x90000000.
    return ((pc + kInsnBytes) & 0xF0000000) | ((in.word & 0x03FFFFFF) << 2);
}

}  // namespace xlat
