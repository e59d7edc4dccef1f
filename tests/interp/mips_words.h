// Encoders of the R3000A instruction words the interpreter tests and benchmark write into RAM.
#pragma once

#include <cstdint>

namespace mips {

// Builds 32-bit instruction words by shifting opcodes, register numbers and immediates into their
// bit fields. Register forms pass a function code through r_type, which leaves the primary opcode
// 0; immediate forms go through i_type; jumps and coprocessor moves assemble their words directly.
// Parameters follow assembler operand order, so the encoders rearrange them into field order.
// Register numbers and shift amounts are not masked: they must be 0 to 31, or their upper bits
// spill into the neighbouring field.
inline constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct)
{
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
inline constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm)
{
    // The mask keeps a negative immediate's sign bits out of rs, rt and op: bne(8, 0, -5) gives
    // 0x1500FFFB. Wider immediates are cut silently.
    return (op << 26) | (rs << 21) | (rt << 16) | (uint32_t(imm) & 0xFFFF);
}

inline constexpr uint32_t nop() { return 0; }
inline constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x00); }
inline constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x03); }
// The register holding the shift amount comes last but goes into the rs field.
inline constexpr uint32_t srlv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(rs, rt, rd, 0, 0x06); }
// The word after a jump or branch is its delay slot and still executes, so a program must put
// something there, if only nop().
inline constexpr uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 0x08); }
inline constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(rs, 0, rd, 0, 0x09); }
inline constexpr uint32_t mfhi(uint32_t rd) { return r_type(0, 0, rd, 0, 0x10); }
inline constexpr uint32_t mflo(uint32_t rd) { return r_type(0, 0, rd, 0, 0x12); }
inline constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x18); }
inline constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x19); }
inline constexpr uint32_t div(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x1A); }
inline constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x1B); }
inline constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x20); }
inline constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x21); }
inline constexpr uint32_t sub(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x22); }
// The trailing underscore is needed because xor is an operator token in C++.
inline constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x26); }
inline constexpr uint32_t nor(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x27); }
inline constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2A); }
inline constexpr uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2B); }

// bltz, bltzal and bgezal share opcode 1; the rt field tells them apart.
inline constexpr uint32_t bltz(uint32_t rs, int32_t off) { return i_type(0x01, rs, 0, off); }
inline constexpr uint32_t bltzal(uint32_t rs, int32_t off) { return i_type(0x01, rs, 16, off); }
inline constexpr uint32_t bgezal(uint32_t rs, int32_t off) { return i_type(0x01, rs, 17, off); }
// Takes a full byte address. Its top four bits are dropped and come from the delay slot's address
// at run time: j(0x80001100) gives 0x08000440.
inline constexpr uint32_t j(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x03FFFFFF); }
inline constexpr uint32_t jal(uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x03FFFFFF); }
// off counts words from the delay slot, so -1 branches to the branch itself.
inline constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) { return i_type(0x04, rs, rt, off); }
inline constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t off) { return i_type(0x05, rs, rt, off); }
inline constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x09, rs, rt, imm); }
inline constexpr uint32_t slti(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0A, rs, rt, imm); }
// The processor sign-extends the immediate before comparing unsigned, so -1 means 0xFFFFFFFF.
inline constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0B, rs, rt, imm); }
inline constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0D, rs, rt, int32_t(imm)); }
inline constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(0x0F, 0, rt, int32_t(imm)); }
// rt is the general register and rd the coprocessor's, in both directions; 4 in the rs field
// selects the write, 0 the read.
inline constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
inline constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (rt << 16) | (rd << 11); }
// Restores the status register's mode bits but does not jump, so a handler puts it in the delay
// slot of its jr.
inline constexpr uint32_t rfe() { return (0x10u << 26) | (16u << 21) | 0x10; }
inline constexpr uint32_t mtc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
inline constexpr uint32_t mfc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (rt << 16) | (rd << 11); }
inline constexpr uint32_t lb(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x20, base, rt, off); }
inline constexpr uint32_t lh(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x21, base, rt, off); }
inline constexpr uint32_t lwl(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x22, base, rt, off); }
inline constexpr uint32_t lw(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x23, base, rt, off); }
inline constexpr uint32_t lbu(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x24, base, rt, off); }
inline constexpr uint32_t lhu(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x25, base, rt, off); }
inline constexpr uint32_t lwr(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x26, base, rt, off); }
inline constexpr uint32_t sb(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x28, base, rt, off); }
inline constexpr uint32_t sh(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x29, base, rt, off); }
inline constexpr uint32_t swl(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x2A, base, rt, off); }
inline constexpr uint32_t sw(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x2B, base, rt, off); }
inline constexpr uint32_t swr(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x2E, base, rt, off); }
// Here rt names a coprocessor 2 data register, not a general one.
inline constexpr uint32_t lwc2(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x32, base, rt, off); }
inline constexpr uint32_t swc2(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x3A, base, rt, off); }

}  // namespace mips
