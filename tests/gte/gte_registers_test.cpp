// Register moves: sign and zero extension, the packed colour, the leading-sign count, FLAG masks,
// the screen FIFO and the canonical form of the backing.
#include <gtest/gtest.h>

#include "tests/gte/gte_test_util.h"

using namespace gte_test;

namespace {

// Each test writes through the Gte helper to a zeroed CPU record and compares what the read
// functions return; some also look at the raw gte_data and gte_ctrl words. A write may extend or
// trim the value, refresh a derived register or be dropped, so the expected values often differ
// from the written ones. The table-driven data tests take a fresh Gte for each case, so no case
// sees registers left by another.
struct MoveCase {
    uint32_t reg;
    uint32_t written;
    // Expected from the read function and in the backing word alike, so the write itself must
    // store the extended form.
    uint32_t read;
};

TEST(GteRegisters, DataMovesReadBackInCanonicalForm)
{
    const MoveCase cases[] = {
        {kVZ0, 0x0000FFFF, 0xFFFFFFFF}, {kVZ2, 0x12347FFF, 0x00007FFF}, {kOTZ, 0x0000FFFF, 0x0000FFFF},
        {kOTZ, 0xFFFF8000, 0x00008000}, {kIR0, 0x00018000, 0xFFFF8000}, {kIR3, 0x7FFF1234, 0x00001234},
        {kSZ1, 0x12345678, 0x00005678}, {kSZ3, 0xFFFFFFFF, 0x0000FFFF}, {kVXY1, 0xDEADBEEF, 0xDEADBEEF},
        {kRGBC, 0x80402010, 0x80402010}, {kMAC2, 0x80000000, 0x80000000}, {kRES1, 0x13579BDF, 0x13579BDF},
        {kLZCS, 0x00F00000, 0x00F00000}, {kRGB1, 0xAABBCCDD, 0xAABBCCDD},
    };
    for (const MoveCase& c : cases) {
        Gte g;
        g.data(c.reg, c.written);
        EXPECT_EQ(g.data(c.reg), c.read) << "register " << c.reg;
        EXPECT_EQ(g.cpu.gte_data[c.reg], c.read) << "backing of register " << c.reg;
    }
}

TEST(GteRegisters, PackedColourFollowsIr)
{
    Gte g;
    g.data(kIRGB, 0x7FFF);
    // Each 5-bit field expands by a shift of 7: 31 << 7 = 0xF80.
    EXPECT_EQ(g.data(kIR1), 0xF80u);
    EXPECT_EQ(g.data(kIR2), 0xF80u);
    EXPECT_EQ(g.data(kIR3), 0xF80u);
    EXPECT_EQ(g.data(kIRGB), 0x7FFFu);
    EXPECT_EQ(g.data(kORGB), 0x7FFFu);
    g.data(kORGB, 0);  // read-only: only refreshed from IR1..IR3
    EXPECT_EQ(g.data(kORGB), 0x7FFFu);
    EXPECT_EQ(g.data(kIRGB), 0x7FFFu);

    // <= 0 gives 0, value >> 7 otherwise, limited to 31.
    g.data(kIR1, 0xFFFFFFFB);  // -5
    g.data(kIR2, 0x80);        // 1
    g.data(kIR3, 0x1000);      // 32 -> 31
    // IR1 fills bits 0-4, IR2 bits 5-9 and IR3 bits 10-14, so (0, 1, 31) packs to 0x7C20.
    EXPECT_EQ(g.data(kORGB), (1u << 5) | (31u << 10));
    EXPECT_EQ(g.cpu.gte_data[kIRGB], (1u << 5) | (31u << 10));
    g.data(kIRGB, 0xFFFF8421);  // high bits dropped
    EXPECT_EQ(g.data(kIR1), 1u << 7);
    EXPECT_EQ(g.data(kIR2), 1u << 7);
    EXPECT_EQ(g.data(kIR3), 1u << 7);
    EXPECT_EQ(g.data(kIRGB), 0x0421u);
}

TEST(GteRegisters, LeadingSignCount)
{
    // The count covers the leading bits equal to bit 31, bit 31 included: 0xC0000000 gives 2, and
    // a word of equal bits gives 32.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x00000000, 32}, {0x40000000, 1}, {0xFFFFFFFF, 32}, {0x80000000, 1}, {0x00008000, 16},
        {0xFFFF0000, 16}, {0x00000001, 31}, {0xFFFFFFFE, 31}, {0x7FFFFFFF, 1}, {0xC0000000, 2},
    };
    for (auto [lzcs, lzcr] : cases) {
        Gte g;
        g.data(kLZCS, lzcs);
        EXPECT_EQ(g.data(kLZCR), lzcr) << std::hex << lzcs;
        g.data(kLZCR, 7);  // read-only
        EXPECT_EQ(g.data(kLZCR), lzcr);
    }
}

TEST(GteRegisters, ScreenFifoPushThroughSxyp)
{
    Gte g;
    g.data(kSXY0, xy(1, 1));
    g.data(kSXY1, xy(2, 2));
    g.data(kSXY2, xy(3, 3));
    EXPECT_EQ(g.data(kSXYP), xy(3, 3));
    // A write to SXYP pushes: SXY1 moves to SXY0, SXY2 to SXY1, and (1, 1) drops out. The direct
    // writes above move nothing.
    g.data(kSXYP, xy(4, -4));
    EXPECT_EQ(g.data(kSXY0), xy(2, 2));
    EXPECT_EQ(g.data(kSXY1), xy(3, 3));
    EXPECT_EQ(g.data(kSXY2), xy(4, -4));
    EXPECT_EQ(g.data(kSXYP), xy(4, -4));
}

TEST(GteRegisters, ControlMovesAndFlagMask)
{
    Gte g;
    g.ctrl(kFLAG, 0x00001234);
    // The low 12 bits are dropped, and bit 12 alone does not raise the summary bit 31.
    EXPECT_EQ(g.ctrl(kFLAG), 0x00001000u);
    g.ctrl(kFLAG, 0x00002000);
    // Bit 13 is an error bit, so bit 31 is set with it although it was not written.
    EXPECT_EQ(g.ctrl(kFLAG), 0x80002000u);
    g.ctrl(kFLAG, 0x00400000);  // IR3 saturation is not an error bit
    EXPECT_EQ(g.ctrl(kFLAG), 0x00400000u);
    g.ctrl(kFLAG, 0xFFFFFFFF);
    EXPECT_EQ(g.ctrl(kFLAG), 0xFFFFF000u);

    g.ctrl(kH, 0x8000);
    EXPECT_EQ(g.ctrl(kH), 0xFFFF8000u);
    // These hold 16 bits: the upper half 0x1234 is lost and 0xFFFE is sign-extended.
    for (uint32_t reg : {kRT33, kL33, kLB3, kDQA, kZSF3, kZSF4}) {
        g.ctrl(reg, 0x1234FFFE);
        EXPECT_EQ(g.ctrl(reg), 0xFFFFFFFEu) << reg;
    }
    for (uint32_t reg : {kRT11RT12, kTRX, kRBK, kOFX, kDQB}) {
        g.ctrl(reg, 0x89ABCDEF);
        EXPECT_EQ(g.ctrl(reg), 0x89ABCDEFu) << reg;
    }
}

TEST(GteRegisters, NumbersBeyondTheRegisterFileAreIgnored)
{
    Gte g;
    g.data(32, 0x1234);
    g.ctrl(32, 0x1234);
    EXPECT_EQ(g.data(32), 0u);
    EXPECT_EQ(g.data(255), 0u);
    EXPECT_EQ(g.data(0x100 | kRGBC), g.data(kRGBC));  // only the low 8 bits select
    EXPECT_EQ(g.ctrl(32), 0u);
    // Number 32 must not wrap round to register 0.
    EXPECT_EQ(g.cpu.gte_ctrl[0], 0u);
}

TEST(GteRegisters, RawBackingWordsReadNormalisedAndCanonicalise)
{
    // Code may store a loaded word straight into the backing; reads normalise on the fly and a
    // state load puts the whole backing into canonical form.
    Gte g;
    g.cpu.gte_data[kIR1] = 0x00018000;
    g.cpu.gte_data[kSZ2] = 0xABCD1234;
    g.cpu.gte_data[kSXY2] = xy(7, 8);
    // SXYP and LZCR are set to disagree with SXY2 and LZCS, so a correct read has to derive them
    // from those sources.
    g.cpu.gte_data[kSXYP] = 0;
    g.cpu.gte_data[kLZCS] = 0x0000FFFF;
    g.cpu.gte_data[kLZCR] = 0;
    g.cpu.gte_ctrl[kH] = 0x00008000;
    EXPECT_EQ(g.data(kIR1), 0xFFFF8000u);
    EXPECT_EQ(g.data(kSZ2), 0x1234u);
    EXPECT_EQ(g.data(kSXYP), xy(7, 8));
    EXPECT_EQ(g.data(kLZCR), 16u);
    EXPECT_EQ(g.ctrl(kH), 0xFFFF8000u);

    gte_canonicalize_cpu_state(&g.cpu);
    EXPECT_EQ(g.cpu.gte_data[kIR1], 0xFFFF8000u);
    EXPECT_EQ(g.cpu.gte_data[kSZ2], 0x1234u);
    EXPECT_EQ(g.cpu.gte_data[kSXYP], xy(7, 8));
    EXPECT_EQ(g.cpu.gte_data[kLZCR], 16u);
    // IR1 is negative and IR2 and IR3 are zero, so all three colour fields are 0.
    EXPECT_EQ(g.cpu.gte_data[kIRGB], 0u);
    EXPECT_EQ(g.cpu.gte_ctrl[kH], 0xFFFF8000u);
}

}  // namespace
