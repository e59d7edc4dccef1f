// The GTE's working record and the canonical form of its register backing.
//
// The 64 registers live as words of CPUState (32 data words, then 32 control words), always in the
// form that MFC2/CFC2 return. A command unpacks them into a GTEState, computes, and packs its
// results back. The functions here work on the two bare word arrays so they do not depend on the
// rest of CPUState.
#pragma once

#include <cstdint>

namespace Corvane::GTE {

inline constexpr int kRegCount = 32;
inline constexpr uint32_t kCommandMask = 0x3F;  // the command number of a command word

// Data register numbers.
enum DataReg : unsigned {
    kVXY0 = 0, kVZ0 = 1, kVXY1 = 2, kVZ1 = 3, kVXY2 = 4, kVZ2 = 5,
    kRGBC = 6, kOTZ = 7, kIR0 = 8, kIR1 = 9, kIR2 = 10, kIR3 = 11,
    kSXY0 = 12, kSXY1 = 13, kSXY2 = 14, kSXYP = 15,
    kSZ0 = 16, kSZ1 = 17, kSZ2 = 18, kSZ3 = 19,
    kRGB0 = 20, kRGB1 = 21, kRGB2 = 22, kRES1 = 23,
    kMAC0 = 24, kMAC1 = 25, kMAC2 = 26, kMAC3 = 27,
    kIRGB = 28, kORGB = 29, kLZCS = 30, kLZCR = 31,
};

// Control register numbers.
enum CtrlReg : unsigned {
    kRT11RT12 = 0, kRT33 = 4, kTRX = 5,
    kL11L12 = 8, kL33 = 12, kRBK = 13,
    kLR1LR2 = 16, kLB3 = 20, kRFC = 21,
    kOFX = 24, kOFY = 25, kH = 26, kDQA = 27, kDQB = 28, kZSF3 = 29, kZSF4 = 30, kFLAG = 31,
};

// Control registers that hold one sign-extended 16-bit value (4, 12, 20, 26, 27, 29, 30), as a bit
// mask over the register number.
inline constexpr uint32_t kCtrlHalfMask = 0x6C101010u;

// FLAG bits.
inline constexpr uint32_t kFlagMacPos[3] = {1u << 30, 1u << 29, 1u << 28};
inline constexpr uint32_t kFlagMacNeg[3] = {1u << 27, 1u << 26, 1u << 25};
inline constexpr uint32_t kFlagIr[3] = {1u << 24, 1u << 23, 1u << 22};
inline constexpr uint32_t kFlagColour[3] = {1u << 21, 1u << 20, 1u << 19};
inline constexpr uint32_t kFlagSzOtz = 1u << 18;
inline constexpr uint32_t kFlagDivide = 1u << 17;
inline constexpr uint32_t kFlagMac0Pos = 1u << 16;
inline constexpr uint32_t kFlagMac0Neg = 1u << 15;
inline constexpr uint32_t kFlagSx2 = 1u << 14;
inline constexpr uint32_t kFlagSy2 = 1u << 13;
inline constexpr uint32_t kFlagIr0 = 1u << 12;
inline constexpr uint32_t kFlagError = 1u << 31;
inline constexpr uint32_t kFlagErrorMask = 0x7F87E000u;  // bits that raise the error summary
inline constexpr uint32_t kFlagWritable = 0x7FFFF000u;   // bits 0-11 always read 0

struct Vec3 {
    int16_t x, y, z;
};

struct Matrix {
    int16_t m[3][3];  // row by row
};

struct GTEState {
    Vec3 V[3];
    uint32_t SXY0, SXY1, SXY2, SXYP;
    uint16_t SZ0, SZ1, SZ2, SZ3;
    uint32_t RGBC;
    uint32_t RGB0, RGB1, RGB2, RES1;
    Matrix RT;
    int32_t TR[3];
    Matrix LLM;
    int32_t BK[3];
    Matrix LCM;
    int32_t FC[3];
    int32_t OFX, OFY;
    uint16_t H;  // unsigned for the projection although a read returns it sign-extended
    int16_t DQA;
    int32_t DQB;
    int16_t ZSF3, ZSF4;
    int16_t IR0, IR1, IR2, IR3;
    int32_t MAC0, MAC1, MAC2, MAC3;
    uint16_t OTZ;
    uint32_t LZCS, LZCR;
    uint32_t FLAG;
};

inline uint32_t sext16(uint32_t w) { return uint32_t(int32_t(int16_t(uint16_t(w)))); }
inline uint32_t zext16(uint32_t w) { return w & 0xFFFFu; }

// FLAG as stored: bits 0-11 clear and bit 31 summarising the error bits.
inline uint32_t flag_canonical(uint32_t v)
{
    v &= kFlagWritable;
    return (v & kFlagErrorMask) ? (v | kFlagError) : v;
}

// The 5-bit fields of IRGB/ORGB: IR >> 7, limited to 31.
inline constexpr int kColour5Shift = 7;
inline constexpr uint32_t kColour5Max = 31;
inline constexpr int kColour5Bits = 5;

// One field: IR as i16; <= 0 gives 0, else value >> 7 limited to 31.
inline uint32_t colour_5bit(uint32_t ir)
{
    const int32_t v = int16_t(uint16_t(ir));
    if (v <= 0)
        return 0;
    const uint32_t c = uint32_t(v) >> kColour5Shift;
    return c > kColour5Max ? kColour5Max : c;
}

// IRGB/ORGB from IR1..IR3. Inline: every command that changes IR writes it.
inline uint32_t packed_colour(uint32_t ir1, uint32_t ir2, uint32_t ir3)
{
    return colour_5bit(ir1) | (colour_5bit(ir2) << kColour5Bits) | (colour_5bit(ir3) << (2 * kColour5Bits));
}

// LZCR: 32 for 0 and 0xFFFFFFFF, else the count of leading bits equal to bit 31.
uint32_t leading_sign_count(uint32_t lzcs);

// Puts the backing into canonical form (run before every register write and after a state load).
void canonicalize_backing(uint32_t* data, uint32_t* ctrl);

// Register moves over the bare backing (MFC2, MTC2, CFC2, CTC2). A write to SXY0..SXYP also tells
// PGXP, unless a side-effect replay is active.
uint32_t read_data(const uint32_t* data, uint32_t reg);
void write_data(uint32_t* data, uint32_t* ctrl, uint32_t reg, uint32_t value);
uint32_t read_ctrl(const uint32_t* ctrl, uint32_t reg);
void write_ctrl(uint32_t* data, uint32_t* ctrl, uint32_t reg, uint32_t value);

// Runs one command on the backing. Returns false, leaving the backing untouched, when the command
// number is not one of the 22 commands.
bool execute(uint32_t* data, uint32_t* ctrl, uint32_t word);

}  // namespace Corvane::GTE
