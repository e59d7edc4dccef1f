// Moving the backing words into a command's working record and the results back.
//
// The backing is canonical between operations: every register write canonicalises it, a state load
// runs gte_canonicalize_cpu_state, and the only words code stores directly (VXY0..2, RGBC) are
// plain words. So a command reads only the registers commands use and writes back only those
// commands change; the rest keeps its canonical form untouched.
#pragma once

#include "runtime/gte/gte_state.h"

namespace Corvane::GTE {

inline Vec3 vec_from(uint32_t xy, uint32_t z) { return {int16_t(xy), int16_t(xy >> 16), int16_t(z)}; }

// Control words 0..4 (and 8..12, 16..20) hold a 3x3 matrix as four pairs plus one half.
inline void matrix_from(const uint32_t* w, Matrix& m)
{
    int16_t* e = &m.m[0][0];
    for (int i = 0; i < 4; ++i) {
        e[2 * i] = int16_t(w[i]);
        e[2 * i + 1] = int16_t(w[i] >> 16);
    }
    e[8] = int16_t(w[4]);
}

// The parts of the record a command may read. Each command unpacks only its parts, which keeps the
// fixed cost of a command small.
enum UnpackPart : uint32_t {
    kPartVectors = 1u << 0,     // V0..V2
    kPartRotation = 1u << 1,    // RT, TR
    kPartLight = 1u << 2,       // LLM, BK, LCM
    kPartFar = 1u << 3,         // FC
    kPartProjection = 1u << 4,  // OFX, OFY, H, DQA, DQB
    kPartDepthScale = 1u << 5,  // ZSF3, ZSF4
    kPartColour = 1u << 6,      // RGBC and the colour FIFO RGB0..2, read and written back
    kPartOrderZ = 1u << 7,      // OTZ, read and written back
    kPartAll = 0xFFu,
};

// The registers every command may read: IR, MAC, SZ and SXY. LZCS, LZCR, RES1 and FLAG are read by
// no command (each starts from a clear FLAG).
[[gnu::always_inline]] inline void unpack(const uint32_t* data, const uint32_t* ctrl, uint32_t parts, GTEState& s)
{
    s.SXY0 = data[kSXY0];
    s.SXY1 = data[kSXY1];
    s.SXY2 = data[kSXY2];
    s.SXYP = data[kSXY2];
    s.SZ0 = uint16_t(data[kSZ0]);
    s.SZ1 = uint16_t(data[kSZ1]);
    s.SZ2 = uint16_t(data[kSZ2]);
    s.SZ3 = uint16_t(data[kSZ3]);
    s.IR0 = int16_t(data[kIR0]);
    s.IR1 = int16_t(data[kIR1]);
    s.IR2 = int16_t(data[kIR2]);
    s.IR3 = int16_t(data[kIR3]);
    s.MAC0 = int32_t(data[kMAC0]);
    s.MAC1 = int32_t(data[kMAC1]);
    s.MAC2 = int32_t(data[kMAC2]);
    s.MAC3 = int32_t(data[kMAC3]);
    if (parts & kPartColour) {
        s.RGBC = data[kRGBC];
        s.RGB0 = data[kRGB0];
        s.RGB1 = data[kRGB1];
        s.RGB2 = data[kRGB2];
    }
    if (parts & kPartOrderZ)
        s.OTZ = uint16_t(data[kOTZ]);
    if (parts & kPartVectors) {
        s.V[0] = vec_from(data[kVXY0], data[kVZ0]);
        s.V[1] = vec_from(data[kVXY1], data[kVZ1]);
        s.V[2] = vec_from(data[kVXY2], data[kVZ2]);
    }
    if (parts & kPartRotation) {
        matrix_from(ctrl + kRT11RT12, s.RT);
        for (int i = 0; i < 3; ++i)
            s.TR[i] = int32_t(ctrl[kTRX + i]);
    }
    if (parts & kPartLight) {
        matrix_from(ctrl + kL11L12, s.LLM);
        matrix_from(ctrl + kLR1LR2, s.LCM);
        for (int i = 0; i < 3; ++i)
            s.BK[i] = int32_t(ctrl[kRBK + i]);
    }
    if (parts & kPartFar)
        for (int i = 0; i < 3; ++i)
            s.FC[i] = int32_t(ctrl[kRFC + i]);
    if (parts & kPartProjection) {
        s.OFX = int32_t(ctrl[kOFX]);
        s.OFY = int32_t(ctrl[kOFY]);
        s.H = uint16_t(ctrl[kH]);
        s.DQA = int16_t(ctrl[kDQA]);
        s.DQB = int32_t(ctrl[kDQB]);
    }
    if (parts & kPartDepthScale) {
        s.ZSF3 = int16_t(ctrl[kZSF3]);
        s.ZSF4 = int16_t(ctrl[kZSF4]);
    }
}

// Writes back, in canonical form, every register a command with these parts may change.
[[gnu::always_inline]] inline void pack(const GTEState& s, uint32_t parts, uint32_t* data, uint32_t* ctrl)
{
    if (parts & kPartOrderZ)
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
    if (parts & kPartColour) {
        data[kRGB0] = s.RGB0;
        data[kRGB1] = s.RGB1;
        data[kRGB2] = s.RGB2;
    }
    data[kMAC0] = uint32_t(s.MAC0);
    data[kMAC1] = uint32_t(s.MAC1);
    data[kMAC2] = uint32_t(s.MAC2);
    data[kMAC3] = uint32_t(s.MAC3);
    const uint32_t colour = packed_colour(data[kIR1], data[kIR2], data[kIR3]);
    data[kIRGB] = colour;
    data[kORGB] = colour;
    ctrl[kFLAG] = s.FLAG;
}

}  // namespace Corvane::GTE
