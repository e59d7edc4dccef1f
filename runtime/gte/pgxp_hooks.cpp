// PGXP tracking hooks of the interpreter: loads, stores, coprocessor-2 moves, multiply/divide and
// ALU operations carry the precision shadows along with the words they move.
#include "runtime/gte/pgxp.h"
#include "runtime/gte/pgxp_internal.h"
#include "runtime/core/interp_decode.h"

using namespace Corvane::GTE;

namespace {

constexpr uint32_t kHalfShift = 16;
constexpr uint16_t kValidXY = kPgxpValidX | kPgxpValidY;

// In a little-endian word, bit 1 of the address selects the upper halfword, which holds Y.
bool high_half_address(uint32_t address) { return address & 2u; }

// An operand's precise 16.16 part where usable, else its integer half.
int32_t part_x(const PGXPValue& s, uint32_t v) { return pgxp_usable_low(s, v) ? s.x : int32_t(v << kHalfShift); }
int32_t part_y(const PGXPValue& s, uint32_t v) { return pgxp_usable_high(s, v) ? s.y : int32_t(v & 0xFFFF0000u); }
bool usable_any(const PGXPValue& s, uint32_t v) { return pgxp_usable_low(s, v) || pgxp_usable_high(s, v); }

// Builds a shadow of the current generation without depth, since a computed word no longer stands
// for one projected vertex.
PGXPValue precise(int32_t x, int32_t y, uint16_t flags, uint32_t raw) { return PGXPValue{x, y, 0, flags, raw, s_gen}; }

// Goes through unsigned so that overflow wraps instead of being undefined.
int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Immediate-form ALU operations; the destination is rt. False when the destination is to be reset.
bool alu_immediate(uint32_t i, uint32_t result, uint32_t a, PGXPValue& dst)
{
    const uint32_t imm = i & 0xFFFF;
    PGXPValue& rs = s_gpr[insn_rs(i)];
    switch (insn_op(i)) {
    case kOpAddi:
    case kOpAddiu: {
        // Adding 0 is a register move, so it is followed even with CPU mode off.
        if (imm == 0) {
            pgxp_move(dst, rs, result);
            return true;
        }
        const uint32_t simm = insn_simm(i);
        // The sum must stay inside the low half, because a carry or borrow would change Y too.
        // From 0x00100005, adding -3 leaves 2 and is followed; from 0x0010FFFF, adding 1 reaches
        // 0x10000 and is refused.
        const int32_t low = int32_t(a & 0xFFFF) + int32_t(int16_t(imm));
        if (!s_cpu_mode || insn_rs(i) == 0 || result != a + simm || low < 0 || low > 0xFFFF || !usable_any(rs, a))
            return false;
        // The immediate enters at the integer bits of X and leaves the fraction alone: 5.25 plus 3
        // becomes 8.25.
        dst = precise(add32(part_x(rs, a), int32_t(simm << kHalfShift)), part_y(rs, a), kValidXY, result);
        return true;
    }
    case kOpOri:
        // Also a move, but each half is judged by itself, so one usable coordinate survives when
        // the other is not.
        if (imm == 0) {
            PGXPValue out = precise(0, 0, 0, result);
            if (pgxp_usable_low(rs, a)) {
                out.x = rs.x;
                out.flags |= kPgxpValidX;
            }
            if (pgxp_usable_high(rs, a)) {
                out.y = rs.y;
                out.flags |= kPgxpValidY;
            }
            dst = out;
            return true;
        }
        // With an empty low half the immediate becomes X exactly. After a LUI of 0x0020, an ORI of
        // 0x0040 gives X = 0x00400000 and keeps Y = 0x00200000.
        if (!s_cpu_mode || (a & 0xFFFF) != 0)
            return false;
        dst = precise(int32_t(imm << kHalfShift), 0, kPgxpValidX, result);
        if (pgxp_usable_high(rs, a)) {
            dst.y = rs.y;
            dst.flags = kValidXY;
        }
        return true;
    // The result is fully known: X is 0 and Y is the immediate, both exact without any source
    // shadow.
    case kOpLui:
        dst = precise(0, int32_t(result & 0xFFFF0000u), kValidXY, result);
        return true;
    default:
        return false;
    }
}

// Follows an OR that joins two halves into one vertex word. With a = 0x00000040 and b =
// 0x00200000, X comes from rs and Y from rt.
bool alu_or(uint32_t i, uint32_t result, uint32_t a, uint32_t b, PGXPValue& dst)
{
    // Shared bits mean that the OR is not a plain joining of separate fields.
    if ((a & b) != 0)
        return false;
    const PGXPValue& rs = s_gpr[insn_rs(i)];
    const PGXPValue& rt = s_gpr[insn_rt(i)];
    PGXPValue out = precise(0, 0, 0, result);
    const bool x_from_rs = (a & 0xFFFF) != 0;
    const PGXPValue& xs = x_from_rs ? rs : rt;
    const uint32_t xv = x_from_rs ? a : b;
    if (pgxp_usable_low(xs, xv)) {
        // Without a usable shadow, a half that is zero in the result still counts as an exact 0;
        // the same holds for Y below.
        out.x = xs.x;
        out.flags |= kPgxpValidX;
    } else if ((result & 0xFFFF) == 0) {
        out.flags |= kPgxpValidX;
    }
    const bool y_from_rs = (a >> kHalfShift) != 0;
    const PGXPValue& ys = y_from_rs ? rs : rt;
    const uint32_t yv = y_from_rs ? a : b;
    if (pgxp_usable_high(ys, yv)) {
        out.y = ys.y;
        out.flags |= kPgxpValidY;
    } else if (result <= 0xFFFF) {
        out.flags |= kPgxpValidY;
    }
    dst = out;
    return true;
}

// Register-form ALU operations and shifts; the destination is rd. For shifts a is rt's value and b
// the shift amount.
bool alu_special(uint32_t i, uint32_t result, uint32_t a, uint32_t b, PGXPValue& dst)
{
    const uint32_t fn = insn_funct(i);
    const uint32_t rsn = insn_rs(i), rtn = insn_rt(i);
    PGXPValue& rs = s_gpr[rsn];
    PGXPValue& rt = s_gpr[rtn];
    switch (fn) {
    case kFnAdd:
    case kFnAddu:
    case kFnOr:
        // With register 0 as one operand this is a move of the other, followed even with CPU mode
        // off.
        if (rsn == 0 || rtn == 0) {
            pgxp_move(dst, rsn == 0 ? rt : rs, result);
            return true;
        }
        if (!s_cpu_mode)
            return false;
        if (fn == kFnOr)
            return alu_or(i, result, a, b, dst);
        // X and Y can be added separately only if the low halves do not carry: 0x0001FFFF plus 1
        // is refused. One usable operand is enough, as part_x and part_y supply integer halves for
        // the other.
        if (result != a + b || (a & 0xFFFF) + (b & 0xFFFF) > 0xFFFF || !(usable_any(rs, a) || usable_any(rt, b)))
            return false;
        dst = precise(add32(part_x(rs, a), part_x(rt, b)), add32(part_y(rs, a), part_y(rt, b)), kValidXY, result);
        return true;
    case kFnSub:
    case kFnSubu:
        // The low half must not borrow from Y, so 0x00050003 minus 0x00010004 is refused.
        if (!s_cpu_mode || result != a - b || (a & 0xFFFF) < (b & 0xFFFF) || !(usable_any(rs, a) || usable_any(rt, b)))
            return false;
        dst = precise(sub32(part_x(rs, a), part_x(rt, b)), sub32(part_y(rs, a), part_y(rt, b)), kValidXY, result);
        return true;
    case kFnSll:
    case kFnSllv:
        // Only a shift by exactly 16 moves one whole coordinate into the place of the other.
        if (!s_cpu_mode || b != kHalfShift || !pgxp_current(rt))
            return false;
        // Has to come before the flags are read, so that they are judged against the value rt
        // really holds.
        pgxp_validate(rt, a);
        // The emptied low half makes X an exact 0, while the old X moves up to Y with its
        // fraction.
        dst = precise(0, 0, kPgxpValidX, result);
        if (rt.flags & kPgxpValidX) {
            dst.y = rt.x;
            dst.flags |= kPgxpValidY;
        }
        return true;
    case kFnSrl:
    case kFnSra:
    case kFnSrlv:
    case kFnSrav:
        if (!s_cpu_mode || b != kHalfShift || !pgxp_current(rt))
            return false;
        pgxp_validate(rt, a);
        // The upper half is now only sign or zero fill, so Y is a known integer, and the old Y
        // moves down to X. An arithmetic shift of 0xFFF00020 gives 0xFFFFFFF0: Y is -1, and X
        // takes the former Y near -16.
        dst = precise(0, int32_t(result & 0xFFFF0000u), kPgxpValidY, result);
        if (rt.flags & kPgxpValidY) {
            dst.x = rt.y;
            dst.flags |= kPgxpValidX;
        }
        return true;
    case kFnMfhi:
    case kFnMflo: {
        PGXPValue& src = s_gpr[fn == kFnMfhi ? kPgxpHi : kPgxpLo];
        if (!s_cpu_mode || !pgxp_current(src))
            return false;
        pgxp_move(dst, src, result);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

void psx_pgxp_load(CPUState*, uint32_t instruction, uint32_t address, uint32_t value)
{
    if (!g_pgxp_active)
        return;
    const uint32_t rt = insn_rt(instruction);
    // Register 0 cannot be changed, so its shadow must not be either.
    if (rt == 0)
        return;
    PGXPValue& dst = s_gpr[rt];
    PGXPValue* mem = pgxp_mem_shadow(address);
    const bool mem_current = mem && pgxp_current(*mem);
    switch (insn_op(instruction)) {
    case kOpLw:
        if (mem_current) {
            // The word may have changed without passing through a store hook, so the shadow is
            // checked against the loaded value before it is copied.
            pgxp_validate(*mem, value);
            dst = *mem;
        } else {
            pgxp_reset(dst, value);
        }
        break;
    case kOpLh:
    case kOpLhu: {
        // The upper half is the extension of the loaded halfword and needs no shadow: a value of
        // 0xFFFFFFF0 gives Y = 0xFFFF0000, which is -1.
        dst = precise(0, int32_t(value & 0xFFFF0000u), kPgxpValidY, value);
        if (!mem_current)
            break;
        const uint32_t half = value & 0xFFFF;
        // The halfword ends up in the register's low half, so either coordinate arrives as X,
        // provided its half of the raw word still matches.
        if (!high_half_address(address)) {
            if ((mem->flags & kPgxpValidX) && (mem->raw & 0xFFFF) == half) {
                dst.x = mem->x;
                dst.flags = kValidXY;
            }
        } else if ((mem->flags & kPgxpValidY) && (mem->raw >> kHalfShift) == half) {
            dst.x = mem->y;
            dst.flags = kValidXY;
        }
        break;
    }
    default:
        pgxp_reset(dst, value);
        break;
    }
}

void psx_pgxp_store(CPUState*, uint32_t instruction, uint32_t address, uint32_t value)
{
    if (!g_pgxp_active)
        return;
    PGXPValue* mem = pgxp_mem_shadow(address);
    if (!mem)
        return;
    const uint32_t rtn = insn_rt(instruction);
    PGXPValue& rt = s_gpr[rtn];
    const bool high = high_half_address(address);
    switch (insn_op(instruction)) {
    case kOpSw:
        // Otherwise the memory shadow is reset, so that no position of the overwritten word
        // remains.
        if (rtn != 0 && pgxp_current(rt)) {
            pgxp_validate(rt, value);
            *mem = rt;
        } else {
            pgxp_reset(*mem, value);
        }
        break;
    case kOpSh: {
        // Moves the halfword to its place in the word: at an address ending in 2, 0x1234 becomes
        // 0x12340000 and replaces the upper half of raw.
        const uint32_t shift = high ? kHalfShift : 0;
        const uint32_t lane = 0xFFFFu << shift;
        const uint32_t half = (value & 0xFFFF) << shift;
        // The coordinate in the other half is kept, so two halfword stores can build a full
        // vertex. Depth belongs to the whole vertex and is dropped.
        if (pgxp_current(*mem)) {
            mem->raw = (mem->raw & ~lane) | half;
            mem->flags &= uint16_t(~((high ? kPgxpValidY : kPgxpValidX) | kPgxpValidZ));
        } else {
            *mem = precise(0, 0, 0, half);
        }
        mem->z = 0;
        // SH stores the register's low half, so the source is rt.x even when the destination is Y.
        // Only the low 16 bits need to agree with the stored value.
        if (rtn != 0 && pgxp_current(rt) && (rt.flags & kPgxpValidX) && ((rt.raw ^ value) & 0xFFFF) == 0) {
            if (high) {
                mem->y = rt.x;
                mem->flags |= kPgxpValidY;
            } else {
                mem->x = rt.x;
                mem->flags |= kPgxpValidX;
            }
        }
        break;
    }
    case kOpSb:
        // A byte spoils just the coordinate it falls in. At an address ending in 3 it replaces
        // bits 24 to 31 of raw and clears Y, while X stays usable.
        if (pgxp_current(*mem)) {
            const uint32_t shift = (address & 3u) * 8;
            mem->raw = (mem->raw & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
            mem->flags &= uint16_t(~((high ? kPgxpValidY : kPgxpValidX) | kPgxpValidZ));
            mem->z = 0;
        }
        break;
    case kOpSwl:
    case kOpSwr:
        // These write a part of the word that depends on the address, so the whole shadow is made
        // stale through generation 0.
        mem->gen = 0;
        break;
    default:
        break;
    }
}

void psx_pgxp_cop2(CPUState*, uint32_t instruction, uint32_t value, uint32_t address)
{
    if (!g_pgxp_active)
        return;
    // Names a GTE data register for LWC2 and SWC2, but a general register for the moves.
    const uint32_t rt = insn_rt(instruction);
    switch (insn_op(instruction)) {
    case kOpLwc2: {
        PGXPValue* mem = pgxp_mem_shadow(address);
        if (mem && pgxp_current(*mem)) {
            pgxp_validate(*mem, value);
            s_gte[rt] = *mem;
        } else {
            pgxp_reset(s_gte[rt], value);
        }
        break;
    }
    case kOpSwc2: {
        PGXPValue* mem = pgxp_mem_shadow(address);
        if (mem)
            pgxp_move(*mem, s_gte[rt], value);
        break;
    }
    case kOpCop2: {
        PGXPValue& gte = s_gte[insn_rd(instruction)];
        switch (insn_rs(instruction)) {
        // Control registers have no shadows, so there is nothing precise to bring along.
        case kCopCf:
            if (rt != 0)
                pgxp_reset(s_gpr[rt], value);
            break;
        case kCopMt:
            // Register 0 carries no position, so the GTE shadow is left with just the raw word.
            if (rt == 0)
                pgxp_reset(gte, value);
            else
                pgxp_move(gte, s_gpr[rt], value);
            break;
        case kCopMf:
            if (rt != 0)
                pgxp_move(s_gpr[rt], gte, value);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

// Products and quotients are not followed as positions, so whatever HI and LO carried before must
// go.
void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t hi, uint32_t lo)
{
    if (!g_pgxp_active)
        return;
    pgxp_reset(s_gpr[kPgxpHi], hi);
    pgxp_reset(s_gpr[kPgxpLo], lo);
}

void psx_pgxp_alu(CPUState*, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b)
{
    if (!g_pgxp_active)
        return;
    const uint32_t op = insn_op(instruction);
    if (op == kOpSpecial) {
        const uint32_t fn = insn_funct(instruction);
        if (fn == kFnMthi || fn == kFnMtlo) {
            PGXPValue& dst = s_gpr[fn == kFnMthi ? kPgxpHi : kPgxpLo];
            const uint32_t rsn = insn_rs(instruction);
            // Copies into HI and LO are followed only in CPU mode, as are the MFHI and MFLO that
            // bring them back.
            if (s_cpu_mode && rsn != 0 && pgxp_current(s_gpr[rsn]))
                pgxp_move(dst, s_gpr[rsn], result);
            else
                pgxp_reset(dst, result);
            return;
        }
        const uint32_t rd = insn_rd(instruction);
        if (rd == 0)
            return;
        // Built apart from the register file because rd may also be an operand: the shift cases
        // write dst and then still read rt.
        PGXPValue out;
        if (alu_special(instruction, result, a, b, out))
            s_gpr[rd] = out;
        else
            pgxp_reset(s_gpr[rd], result);
        return;
    }
    const uint32_t rt = insn_rt(instruction);
    if (rt == 0)
        return;
    // Kept apart here too, since the ORI case reads rs after writing dst, and rt is often the same
    // register.
    PGXPValue out;
    if (alu_immediate(instruction, result, a, out))
        s_gpr[rt] = out;
    else
        pgxp_reset(s_gpr[rt], result);
}
