// GTE register moves and the canonical form of the backing words.
#include "runtime/gte/gte_state.h"

#include "runtime/gte/gte_timeline.h"
#include "runtime/gte/pgxp.h"

namespace Corvane::GTE {

namespace {

constexpr int kColourShift = 7;
constexpr uint32_t kColourMax = 31;

uint32_t colour_5bit(uint32_t ir)
{
    const int32_t v = int16_t(uint16_t(ir));
    if (v <= 0)
        return 0;
    const uint32_t c = uint32_t(v) >> kColourShift;
    return c > kColourMax ? kColourMax : c;
}

constexpr uint32_t kSignedData[] = {kVZ0, kVZ1, kVZ2, kIR0, kIR1, kIR2, kIR3};
constexpr uint32_t kUnsignedData[] = {kOTZ, kSZ0, kSZ1, kSZ2, kSZ3};

bool is_ctrl_half(uint32_t reg) { return (kCtrlHalfMask >> reg) & 1u; }

void set_packed_colour(uint32_t* data)
{
    const uint32_t c = packed_colour(data[kIR1], data[kIR2], data[kIR3]);
    data[kIRGB] = c;
    data[kORGB] = c;
}

void notify_pgxp(uint32_t reg, uint32_t value)
{
    if (!s_gte_replay_sandbox)
        pgxp_gte_reg_written(int(reg), value);
}

Vec3 vec_from(uint32_t xy, uint32_t z) { return {int16_t(xy), int16_t(xy >> 16), int16_t(z)}; }

// Control words 0..4 (and 8..12, 16..20) hold a 3x3 matrix as four pairs plus one half.
void matrix_from(const uint32_t* w, Matrix& m)
{
    int16_t* e = &m.m[0][0];
    for (int i = 0; i < 4; ++i) {
        e[2 * i] = int16_t(w[i]);
        e[2 * i + 1] = int16_t(w[i] >> 16);
    }
    e[8] = int16_t(w[4]);
}

void matrix_to(const Matrix& m, uint32_t* w)
{
    const int16_t* e = &m.m[0][0];
    for (int i = 0; i < 4; ++i)
        w[i] = uint16_t(e[2 * i]) | (uint32_t(uint16_t(e[2 * i + 1])) << 16);
    w[4] = uint32_t(int32_t(e[8]));
}

uint32_t pair(int16_t lo, int16_t hi) { return uint16_t(lo) | (uint32_t(uint16_t(hi)) << 16); }

}  // namespace

uint32_t packed_colour(uint32_t ir1, uint32_t ir2, uint32_t ir3)
{
    return colour_5bit(ir1) | (colour_5bit(ir2) << 5) | (colour_5bit(ir3) << 10);
}

uint32_t leading_sign_count(uint32_t lzcs)
{
    // Counting leading zeros of the word with its sign folded away gives the run of sign bits.
    const uint32_t folded = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
    return folded == 0 ? 32u : uint32_t(__builtin_clz(folded));
}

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
        data[kSXY1] = data[kSXY2];
        data[kSXY2] = value;
        data[kSXYP] = value;
        notify_pgxp(kSXY2, value);
        notify_pgxp(kSXYP, value);
        break;
    case kIRGB: {
        constexpr uint32_t kField = 0x1F;
        data[kIR1] = (value & kField) << kColourShift;
        data[kIR2] = ((value >> 5) & kField) << kColourShift;
        data[kIR3] = ((value >> 10) & kField) << kColourShift;
        data[kIRGB] = value & 0x7FFFu;
        data[kORGB] = value & 0x7FFFu;
        break;
    }
    case kORGB:
        set_packed_colour(data);
        break;
    case kLZCS:
        data[kLZCS] = value;
        data[kLZCR] = leading_sign_count(value);
        break;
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
    if (reg == kFLAG)
        ctrl[reg] = flag_canonical(value);
    else
        ctrl[reg] = is_ctrl_half(reg) ? sext16(value) : value;
}

void unpack(const uint32_t* data, const uint32_t* ctrl, GTEState& s)
{
    s = GTEState{};
    s.V[0] = vec_from(data[kVXY0], data[kVZ0]);
    s.V[1] = vec_from(data[kVXY1], data[kVZ1]);
    s.V[2] = vec_from(data[kVXY2], data[kVZ2]);
    s.SXY0 = data[kSXY0];
    s.SXY1 = data[kSXY1];
    s.SXY2 = data[kSXY2];
    s.SXYP = data[kSXY2];
    s.SZ0 = uint16_t(data[kSZ0]);
    s.SZ1 = uint16_t(data[kSZ1]);
    s.SZ2 = uint16_t(data[kSZ2]);
    s.SZ3 = uint16_t(data[kSZ3]);
    s.RGBC = data[kRGBC];
    s.RGB0 = data[kRGB0];
    s.RGB1 = data[kRGB1];
    s.RGB2 = data[kRGB2];
    s.RES1 = data[kRES1];
    matrix_from(ctrl + kRT11RT12, s.RT);
    matrix_from(ctrl + kL11L12, s.LLM);
    matrix_from(ctrl + kLR1LR2, s.LCM);
    for (int i = 0; i < 3; ++i) {
        s.TR[i] = int32_t(ctrl[kTRX + i]);
        s.BK[i] = int32_t(ctrl[kRBK + i]);
        s.FC[i] = int32_t(ctrl[kRFC + i]);
    }
    s.OFX = int32_t(ctrl[kOFX]);
    s.OFY = int32_t(ctrl[kOFY]);
    s.H = uint16_t(ctrl[kH]);
    s.DQA = int16_t(ctrl[kDQA]);
    s.DQB = int32_t(ctrl[kDQB]);
    s.ZSF3 = int16_t(ctrl[kZSF3]);
    s.ZSF4 = int16_t(ctrl[kZSF4]);
    s.IR0 = int16_t(data[kIR0]);
    s.IR1 = int16_t(data[kIR1]);
    s.IR2 = int16_t(data[kIR2]);
    s.IR3 = int16_t(data[kIR3]);
    s.MAC0 = int32_t(data[kMAC0]);
    s.MAC1 = int32_t(data[kMAC1]);
    s.MAC2 = int32_t(data[kMAC2]);
    s.MAC3 = int32_t(data[kMAC3]);
    s.OTZ = uint16_t(data[kOTZ]);
    s.LZCS = data[kLZCS];
    s.LZCR = leading_sign_count(s.LZCS);
    s.FLAG = ctrl[kFLAG] & kFlagWritable;
}

void pack(const GTEState& s, uint32_t* data, uint32_t* ctrl)
{
    for (int i = 0; i < 3; ++i) {
        data[kVXY0 + 2 * i] = pair(s.V[i].x, s.V[i].y);
        data[kVZ0 + 2 * i] = uint32_t(int32_t(s.V[i].z));
    }
    data[kRGBC] = s.RGBC;
    data[kOTZ] = s.OTZ;
    data[kIR0] = uint32_t(int32_t(s.IR0));
    data[kIR1] = uint32_t(int32_t(s.IR1));
    data[kIR2] = uint32_t(int32_t(s.IR2));
    data[kIR3] = uint32_t(int32_t(s.IR3));
    data[kSXY0] = s.SXY0;
    data[kSXY1] = s.SXY1;
    data[kSXY2] = s.SXY2;
    data[kSXYP] = s.SXYP;
    data[kSZ0] = s.SZ0;
    data[kSZ1] = s.SZ1;
    data[kSZ2] = s.SZ2;
    data[kSZ3] = s.SZ3;
    data[kRGB0] = s.RGB0;
    data[kRGB1] = s.RGB1;
    data[kRGB2] = s.RGB2;
    data[kRES1] = s.RES1;
    data[kMAC0] = uint32_t(s.MAC0);
    data[kMAC1] = uint32_t(s.MAC1);
    data[kMAC2] = uint32_t(s.MAC2);
    data[kMAC3] = uint32_t(s.MAC3);
    set_packed_colour(data);
    data[kLZCS] = s.LZCS;
    data[kLZCR] = s.LZCR;

    matrix_to(s.RT, ctrl + kRT11RT12);
    matrix_to(s.LLM, ctrl + kL11L12);
    matrix_to(s.LCM, ctrl + kLR1LR2);
    for (int i = 0; i < 3; ++i) {
        ctrl[kTRX + i] = uint32_t(s.TR[i]);
        ctrl[kRBK + i] = uint32_t(s.BK[i]);
        ctrl[kRFC + i] = uint32_t(s.FC[i]);
    }
    ctrl[kOFX] = uint32_t(s.OFX);
    ctrl[kOFY] = uint32_t(s.OFY);
    ctrl[kH] = sext16(s.H);
    ctrl[kDQA] = uint32_t(int32_t(s.DQA));
    ctrl[kDQB] = uint32_t(s.DQB);
    ctrl[kZSF3] = uint32_t(int32_t(s.ZSF3));
    ctrl[kZSF4] = uint32_t(int32_t(s.ZSF4));
    ctrl[kFLAG] = s.FLAG;
}

}  // namespace Corvane::GTE
