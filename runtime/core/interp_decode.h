// Field extraction and the opcode numbers of the R3000A that the interpreter decodes.
#pragma once

#include <cstdint>

inline constexpr uint32_t kInsnRsShift = 21;
inline constexpr uint32_t kInsnRtShift = 16;
inline constexpr uint32_t kInsnRdShift = 11;

inline constexpr uint32_t insn_op(uint32_t w) { return w >> 26; }
inline constexpr uint32_t insn_rs(uint32_t w) { return (w >> kInsnRsShift) & 31; }
inline constexpr uint32_t insn_rt(uint32_t w) { return (w >> kInsnRtShift) & 31; }
inline constexpr uint32_t insn_rd(uint32_t w) { return (w >> kInsnRdShift) & 31; }
inline constexpr uint32_t insn_sa(uint32_t w) { return (w >> 6) & 31; }
inline constexpr uint32_t insn_funct(uint32_t w) { return w & 63; }
inline constexpr uint32_t insn_uimm(uint32_t w) { return w & 0xFFFF; }
inline constexpr uint32_t insn_simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }
inline constexpr uint32_t insn_target(uint32_t w) { return w & 0x03FFFFFF; }
// The target of J or JAL at pc: the word's field within the 256 MiB region of the delay slot.
inline constexpr uint32_t kInsnJumpRegionMask = 0xF0000000;
inline constexpr uint32_t insn_jump_target(uint32_t pc, uint32_t w) { return ((pc + 4) & kInsnJumpRegionMask) | (insn_target(w) << 2); }

enum InsnOp : uint32_t {
    kOpSpecial = 0x00, kOpRegimm = 0x01, kOpJ = 0x02, kOpJal = 0x03, kOpBeq = 0x04, kOpBne = 0x05,
    kOpBlez = 0x06, kOpBgtz = 0x07, kOpAddi = 0x08, kOpAddiu = 0x09, kOpSlti = 0x0A, kOpSltiu = 0x0B,
    kOpAndi = 0x0C, kOpOri = 0x0D, kOpXori = 0x0E, kOpLui = 0x0F, kOpCop0 = 0x10, kOpCop1 = 0x11, kOpCop2 = 0x12,
    kOpCop3 = 0x13,
    kOpLb = 0x20, kOpLh = 0x21, kOpLwl = 0x22, kOpLw = 0x23, kOpLbu = 0x24, kOpLhu = 0x25, kOpLwr = 0x26,
    kOpSb = 0x28, kOpSh = 0x29, kOpSwl = 0x2A, kOpSw = 0x2B, kOpSwr = 0x2E, kOpLwc0 = 0x30, kOpLwc1 = 0x31,
    kOpLwc2 = 0x32, kOpLwc3 = 0x33, kOpSwc0 = 0x38, kOpSwc1 = 0x39, kOpSwc2 = 0x3A, kOpSwc3 = 0x3B,
};

enum InsnFunct : uint32_t {
    kFnSll = 0x00, kFnSrl = 0x02, kFnSra = 0x03, kFnSllv = 0x04, kFnSrlv = 0x06, kFnSrav = 0x07,
    kFnJr = 0x08, kFnJalr = 0x09, kFnSyscall = 0x0C, kFnBreak = 0x0D, kFnSync = 0x0F,
    kFnMfhi = 0x10, kFnMthi = 0x11, kFnMflo = 0x12, kFnMtlo = 0x13,
    kFnMult = 0x18, kFnMultu = 0x19, kFnDiv = 0x1A, kFnDivu = 0x1B,
    kFnAdd = 0x20, kFnAddu = 0x21, kFnSub = 0x22, kFnSubu = 0x23, kFnAnd = 0x24, kFnOr = 0x25, kFnXor = 0x26,
    kFnNor = 0x27, kFnSlt = 0x2A, kFnSltu = 0x2B,
};

enum InsnRegimm : uint32_t { kRiBltz = 0, kRiBgez = 1, kRiBltzal = 16, kRiBgezal = 17 };

// Coprocessor move forms (rs field) and the return from exception.
enum InsnCopMove : uint32_t { kCopMf = 0, kCopCf = 2, kCopMt = 4, kCopCt = 6, kCop0Rfe = 16 };
inline constexpr uint32_t kFnRfe = 0x10;
inline constexpr uint32_t kCop2CommandBit = 1u << 25;
inline constexpr uint32_t kCop2CommandMask = 0x1FFFFFF;

// Loads are the primary opcodes LB to LWR.
inline constexpr bool insn_is_load_op(uint32_t op) { return op >= kOpLb && op <= kOpLwr; }
// A branch or jump: primary opcodes REGIMM to BGTZ, or SPECIAL JR and JALR.
inline constexpr bool insn_is_control_transfer(uint32_t w)
{
    const uint32_t op = insn_op(w);
    return (op >= kOpRegimm && op <= kOpBgtz) || (op == kOpSpecial && (insn_funct(w) == kFnJr || insn_funct(w) == kFnJalr));
}
