// Decoding of MIPS I instruction words into what the translator emits for them: the operation, its
// register fields and immediate, the register mask of its cycle step, and how it transfers control.
#pragma once

#include <cstdint>

namespace xlat {

enum class Op {
    Invalid,  // no valid decoding: the guest's Reserved Instruction exception
    // ALU and shifts
    Sll, Srl, Sra, Sllv, Srlv, Srav, Add, Addu, Sub, Subu, And, Or, Xor, Nor, Slt, Sltu,
    Addi, Addiu, Slti, Sltiu, Andi, Ori, Xori, Lui,
    // multiply, divide and HI/LO
    Mfhi, Mthi, Mflo, Mtlo, Mult, Multu, Div, Divu,
    // transfers
    J, Jal, Jr, Jalr, Beq, Bne, Blez, Bgtz, Bltz, Bgez, Bltzal, Bgezal,
    // memory
    Lb, Lh, Lwl, Lw, Lbu, Lhu, Lwr, Sb, Sh, Swl, Sw, Swr, Lwc2, Swc2,
    // system and coprocessors
    Syscall, Break, Mfc0, Mtc0, Rfe, Mfc2, Cfc2, Mtc2, Ctc2, Cop2Cmd,
    CopNone,    // a COP0 or COP2 form that the coprocessor ignores
    CopAbsent,  // COP1, COP3, LWCz or SWCz of an absent coprocessor: Coprocessor Unusable unless SR marks it usable
};

struct Insn {
    Op op = Op::Invalid;
    uint32_t word = 0;
    uint32_t rs = 0, rt = 0, rd = 0, shamt = 0;
    uint32_t imm = 0;   // the 16-bit immediate as written
    int32_t simm = 0;   // the immediate sign-extended
};

Insn mips_decode(uint32_t word);

// Transfers of control: jumps and branches (each with a delay slot).
bool is_transfer(Op op);
bool is_branch(Op op);          // PC-relative conditional branches
bool is_link(Op op);            // writes a return address
bool is_load(Op op);            // loads into a general register (their helper makes the step)
bool is_alu(Op op);             // ALU operations and shifts on registers and immediates (no HI/LO)
// The register mask of the instruction's cycle step (general registers it names).
uint32_t step_mask(const Insn& insn);
// The general register the instruction writes (a link register included), kNoRegister for none.
uint32_t written_register(const Insn& insn);
// The base register's bit, passed to the timed load helpers.
inline uint32_t base_mask(const Insn& insn) { return 1u << insn.rs; }

// The static target of a branch or J/JAL at run address pc.
uint32_t branch_target(const Insn& insn, uint32_t pc);
uint32_t jump_target(const Insn& insn, uint32_t pc);

// The coprocessor a CopAbsent word names.
inline uint32_t coprocessor_number(uint32_t word) { return (word >> 26) & 3; }

// The 20-bit code field of SYSCALL and BREAK.
inline uint32_t code_field(uint32_t word) { return (word >> 6) & 0xFFFFF; }

inline constexpr uint32_t kRegRa = 31;
inline constexpr uint32_t kNoRegister = 32;
inline constexpr uint32_t kDelaySlotBytes = 4;
inline constexpr uint32_t kInsnBytes = 4;

}  // namespace xlat
