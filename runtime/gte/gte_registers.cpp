// GTE register moves and the canonical form of the backing words.
#include "runtime/gte/gte_state.h"

#include "runtime/gte/gte_timeline_state.h"
#include "runtime/gte/pgxp.h"

namespace Corvane::GTE {

namespace {

// Registers holding a 16-bit value, split by how the upper half of the backing word is filled:
// with the sign or with zeros.
constexpr uint32_t kSignedData[] = {kVZ0, kVZ1, kVZ2, kIR0, kIR1, kIR2, kIR3};
constexpr uint32_t kUnsignedData[] = {kOTZ, kSZ0, kSZ1, kSZ2, kSZ3};

// reg must be below kRegCount, which the callers ensure, as it is used as a shift count.
bool is_ctrl_half(uint32_t reg) { return (kCtrlHalfMask >> reg) & 1u; }

// IRGB and ORGB mirror IR1..3, so this has to follow any change to those.
void set_packed_colour(uint32_t* data)
{
    const uint32_t c = packed_colour(data[kIR1], data[kIR2], data[kIR3]);
    data[kIRGB] = c;
    data[kORGB] = c;
}

void notify_pgxp(uint32_t reg, uint32_t value)
{
    // Writes made during a sandboxed replay must not reach PGXP's shadow values.
    if (!s_gte_replay_sandbox)
        pgxp_gte_reg_written(int(reg), value);
}

}  // namespace

uint32_t leading_sign_count(uint32_t lzcs)
{
    // Counting leading zeros of the word with its sign folded away gives the run of sign bits.
    const uint32_t folded = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
    // __builtin_clz is undefined for 0, which both 0 and 0xFFFFFFFF fold to; all 32 bits are then
    // sign bits. 0xFFFF0000 folds to 0x0000FFFF and gives 16.
    return folded == 0 ? 32u : uint32_t(__builtin_clz(folded));
}

// Source registers come first: the IR words are extended before the colour is packed from them,
// and SXYP, LZCR and the colours are rebuilt from their sources, whatever they held.
void canonicalize_backing(uint32_t* data, uint32_t* ctrl)
{
    for (uint32_t r : kSignedData)
        data[r] = sext16(data[r]);
    for (uint32_t r : kUnsignedData)
        data[r] = zext16(data[r]);
    data[kSXYP] = data[kSXY2];
    set_packed_colour(data);
    data[kLZCR] = leading_sign_count(data[kLZCS]);
    for (uint32_t r = 0; r < kRegCount; ++r)
        if (is_ctrl_half(r))
            ctrl[r] = sext16(ctrl[r]);
}

// Derived registers are computed from their sources and halves extended on the way out, so the
// result does not depend on the backing being canonical.
uint32_t read_data(const uint32_t* data, uint32_t reg)
{
    reg &= 0xFFu;
    switch (reg) {
    case kVZ0: case kVZ1: case kVZ2: case kIR0: case kIR1: case kIR2: case kIR3:
        return sext16(data[reg]);
    case kOTZ: case kSZ0: case kSZ1: case kSZ2: case kSZ3:
        return zext16(data[reg]);
    case kSXYP:
        return data[kSXY2];
    case kIRGB: case kORGB:
        return packed_colour(data[kIR1], data[kIR2], data[kIR3]);
    case kLZCR:
        return leading_sign_count(data[kLZCS]);
    default:
        return reg < kRegCount ? data[reg] : 0u;
    }
}

void write_data(uint32_t* data, uint32_t* ctrl, uint32_t reg, uint32_t value)
{
    if (reg >= kRegCount)
        return;
    // The whole backing is made canonical first, so each case only has to update its own register
    // and the ones derived from it.
    canonicalize_backing(data, ctrl);
    switch (reg) {
    case kVZ0: case kVZ1: case kVZ2: case kIR0:
        data[reg] = sext16(value);
        break;
    case kIR1: case kIR2: case kIR3:
        data[reg] = sext16(value);
        set_packed_colour(data);
        break;
    case kOTZ: case kSZ0: case kSZ1: case kSZ2: case kSZ3:
        data[reg] = zext16(value);
        break;
    case kSXY0: case kSXY1:
        data[reg] = value;
        notify_pgxp(reg, value);
        break;
    case kSXY2:
        data[kSXY2] = value;
        data[kSXYP] = value;
        notify_pgxp(kSXY2, value);
        notify_pgxp(kSXYP, value);
        break;
    case kSXYP:
        // A write to SXYP pushes the screen FIFO; the shadows of SXY0/SXY1 stay as they are.
        data[kSXY0] = data[kSXY1];
        // Oldest entry first, so each word is copied before it is overwritten.
        data[kSXY1] = data[kSXY2];
        data[kSXY2] = value;
        data[kSXYP] = value;
        notify_pgxp(kSXY2, value);
        notify_pgxp(kSXYP, value);
        break;
    // Spreads three 5-bit fields over IR1..3: 0x7C1F gives 0x1F << kColour5Shift in IR1 and IR3,
    // and 0 in IR2. Bits 15 and up are dropped.
    case kIRGB: {
        constexpr uint32_t kField = 0x1F;
        data[kIR1] = (value & kField) << kColour5Shift;
        data[kIR2] = ((value >> 5) & kField) << kColour5Shift;
        data[kIR3] = ((value >> 10) & kField) << kColour5Shift;
        data[kIRGB] = value & 0x7FFFu;
        data[kORGB] = value & 0x7FFFu;
        break;
    }
    // The written value is ignored; ORGB keeps showing the colour packed from IR1..3.
    case kORGB:
        set_packed_colour(data);
        break;
    case kLZCS:
        data[kLZCS] = value;
        data[kLZCR] = leading_sign_count(value);
        break;
    // Also ignores the value, as LZCR follows LZCS alone.
    case kLZCR:
        data[kLZCR] = leading_sign_count(data[kLZCS]);
        break;
    default:
        data[reg] = value;
        break;
    }
}

uint32_t read_ctrl(const uint32_t* ctrl, uint32_t reg)
{
    if (reg >= kRegCount)
        return 0;
    return is_ctrl_half(reg) ? sext16(ctrl[reg]) : ctrl[reg];
}

void write_ctrl(uint32_t* data, uint32_t* ctrl, uint32_t reg, uint32_t value)
{
    if (reg >= kRegCount)
        return;
    canonicalize_backing(data, ctrl);
    // FLAG has its own canonical form, so it bypasses the half-word rule.
    if (reg == kFLAG)
        ctrl[reg] = flag_canonical(value);
    else
        ctrl[reg] = is_ctrl_half(reg) ? sext16(value) : value;
}

}  // namespace Corvane::GTE
