// Hand-computed GTE commands: projection (with its depth and overflow edges), NCLIP, the averages,
// MVMVA with its hardware fault, the lighting and colour commands, and GPL's overflow checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "runtime/gte/gte_divide.h"
#include "tests/gte/gte_test_util.h"

using namespace gte_test;

namespace {

// Command numbers, ORed with kSf (shift results right by 12) and kLm (clamp IR at 0 instead of
// -0x8000). MVMVA is missing because mvmva_word builds its words with the operand selectors.
constexpr uint32_t kRTPS = 0x01, kNCLIP = 0x06, kOP = 0x0C, kDPCS = 0x10, kINTPL = 0x11, kNCDS = 0x13,
                   kCDP = 0x14, kNCDT = 0x16, kNCCS = 0x1B, kCC = 0x1C, kNCS = 0x1E, kNCT = 0x20, kSQR = 0x28,
                   kDCPL = 0x29, kDPCT = 0x2A, kAVSZ3 = 0x2D, kAVSZ4 = 0x2E, kRTPT = 0x30, kGPF = 0x3D,
                   kGPL = 0x3E, kNCCT = 0x3F;

TEST(GteDivision, TableMatchesItsFormulaForAllEntries)
{
    ensure_div_table();  // built once, before the first division
    ASSERT_TRUE(s_gte_div_table_init);
    for (int i = 0; i < kDivTableSize; ++i) {
        // Entry 0 is (0x400 + 1) / 2 - 0x101 = 0xFF. The clamp matters at entry 256, where 0x201 /
        // 2 - 0x101 would be -1.
        const int expected = std::max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101);
        EXPECT_EQ(s_gte_div_table[i], expected) << "entry " << i;
    }
    EXPECT_EQ(s_gte_div_table[0], 0xFF);
    EXPECT_EQ(s_gte_div_table[1], 0xFD);
    EXPECT_EQ(s_gte_div_table[256], 0);
}

TEST(GteDivision, PowersOfTwoDivideExactly)
{
    ensure_div_table();
    // Starts at 2 because 1 + (1 >> 1) is still 1, a ratio of 1.0. Quotients are 16.16 fixed
    // point, so 1.5 reads 0x18000.
    for (uint32_t sz3 = 2; sz3 <= 0x8000; sz3 <<= 1) {
        const uint32_t h = sz3 + (sz3 >> 1);  // 1.5
        EXPECT_EQ(unr_divide(h, sz3), 0x18000u) << sz3;
    }
    EXPECT_EQ(unr_divide(0x100, 0x400), 0x4000u);
}

// The projection set-up every RTPS case shares: identity rotation, no translation, H = 0x100, the
// screen centre at (160, 120) and a linear depth cue.
struct Projection : Gte {
    // The screen offsets are 16.16 fixed point. For the plain case the quotient is 0x4000, so the
    // cue gives MAC0 = 0x4000 * 0x100 + 0x100000 = 0x500000 and IR0 = MAC0 >> 12 = 0x500.
    Projection()
    {
        identity_rotation();
        ctrl(kH, 0x100);
        ctrl(kOFX, 160u << 16);
        ctrl(kOFY, 120u << 16);
        ctrl(kDQA, 0x100);
        ctrl(kDQB, 0x100000);
    }
};

// One RTPS run: the command word, vertex and H go in, and the fields from sx onwards are the
// registers expected afterwards.
struct RtpsCase {
    const char* name;
    uint32_t word;
    int vx, vy, vz;
    uint16_t h;
    int sx, sy;
    uint32_t sz3;
    int ir1, ir2, ir3;
    uint32_t mac0, ir0;
    uint32_t flag;
};

TEST(GteProjection, RtpsCases)
{
    // Plain row: H / SZ3 = 0x4000, so SX = 160 + (0x4000 * 0x100 >> 16) = 224 and SY = 120 - 32 =
    // 88. An overflowing division yields 0x1FFFF, so SX = 160 + 511 = 671, MAC0 = 0x20FFF00, and
    // IR0 is limited from 0x20FF to 0x1000. With lm the negative IR2 becomes 0 before it is
    // projected, which leaves SY at 120. Without sf MAC3 is 0x400000 and IR3 saturates, yet its
    // flag is judged on the shifted depth 0x400, which fits.
    const RtpsCase cases[] = {
        {"plain", kRTPS | kSf, 0x100, -0x80, 0x400, 0x100, 224, 88, 0x400, 0x100, -0x80, 0x400, 0x500000, 0x500, 0},
        {"depth 0 overflows the division, not the depth", kRTPS | kSf, 0x100, -0x80, 0, 0x100, 671, -136, 0, 0x100,
         -0x80, 0, 0x20FFF00, 0x1000, 0x80000000u | kFlagDivide | kFlagIr0},
        {"negative depth limits SZ3 and overflows", kRTPS | kSf, 0x100, -0x80, -0x10, 0x100, 671, -136, 0, 0x100,
         -0x80, -0x10, 0x20FFF00, 0x1000, 0x80000000u | kFlagSzOtz | kFlagDivide | kFlagIr0},
        {"lm clamps IR3 but its flag follows the depth", kRTPS | kSf | kLm, 0x100, -0x80, -0x10, 0x100, 671, 120, 0,
         0x100, 0, 0, 0x20FFF00, 0x1000, 0x80000000u | kFlagIr[1] | kFlagSzOtz | kFlagDivide | kFlagIr0},
        {"H = 2 * SZ3 overflows", kRTPS | kSf, 0, 0, 0x400, 0x800, 160, 120, 0x400, 0, 0, 0x400, 0x20FFF00, 0x1000, 0x80000000u | kFlagDivide | kFlagIr0},
        {"without sf IR saturates, IR3's flag does not, SX/SY saturate", kRTPS, 0x100, -0x80, 0x400, 0x100, 0x3FF,
         -0x400, 0x400, 0x7FFF, -0x8000, 0x7FFF, 0x500000, 0x500,
         0x80000000u | kFlagIr[0] | kFlagIr[1] | kFlagSx2 | kFlagSy2},
    };
    for (const RtpsCase& c : cases) {
        Projection g;
        g.vector(0, c.vx, c.vy, c.vz);
        g.ctrl(kH, c.h);
        g.run(c.word);
        EXPECT_EQ(g.data(kSXY2), xy(c.sx, c.sy)) << c.name;
        // SXYP reads back the newest entry of the screen FIFO, so it must agree with SXY2.
        EXPECT_EQ(g.data(kSXYP), xy(c.sx, c.sy)) << c.name;
        EXPECT_EQ(g.data(kSZ3), c.sz3) << c.name;
        EXPECT_EQ(g.sdata(kIR1), c.ir1) << c.name;
        EXPECT_EQ(g.sdata(kIR2), c.ir2) << c.name;
        EXPECT_EQ(g.sdata(kIR3), c.ir3) << c.name;
        EXPECT_EQ(g.data(kMAC0), c.mac0) << c.name;
        EXPECT_EQ(g.data(kIR0), c.ir0) << c.name;
        EXPECT_EQ(g.flag(), c.flag) << c.name << std::hex << " flag " << g.flag();
    }
}

TEST(GteProjection, DivisionBoundaryAtTwiceTheDepth)
{
    Projection g;
    g.vector(0, 0, 0, 0x400);
    // 0x7FF is the largest H that still divides by a depth of 0x400; the table above covers 0x800,
    // the first that overflows.
    g.ctrl(kH, 0x7FF);
    g.run(kRTPS | kSf);
    EXPECT_EQ(g.flag() & kFlagDivide, 0u);
}

TEST(GteProjection, RtptFillsTheFifosAndCuesOnlyTheLastVertex)
{
    Projection g;
    g.ctrl(kOFX, 0);
    g.ctrl(kOFY, 0);
    g.ctrl(kDQB, 0);
    // Three depth pushes carry this old SZ3 down to SZ0, which shows that RTPT shifts the FIFO
    // once per vertex.
    g.data(kSZ3, 0x77);
    g.vector(0, 0x100, 0, 0);  // depth 0: its depth cue would saturate IR0
    g.vector(1, 0, 0x100, 0x800);
    g.vector(2, -0x100, 0, 0x1000);
    g.run(kRTPT | kSf);
    // With the offsets at 0 the quotients show directly: 0x1FFFF * 0x100 >> 16 = 0x1FF, 0x2000 *
    // 0x100 >> 16 = 0x20 and 0x1000 * -0x100 >> 16 = -0x10.
    EXPECT_EQ(g.data(kSXY0), xy(0x1FF, 0));
    EXPECT_EQ(g.data(kSXY1), xy(0, 0x20));
    EXPECT_EQ(g.data(kSXY2), xy(-0x10, 0));
    EXPECT_EQ(g.data(kSZ0), 0x77u);
    EXPECT_EQ(g.data(kSZ1), 0u);
    EXPECT_EQ(g.data(kSZ2), 0x800u);
    EXPECT_EQ(g.data(kSZ3), 0x1000u);
    EXPECT_EQ(g.data(kMAC0), 0x100000u);
    EXPECT_EQ(g.data(kIR0), 0x100u);
    EXPECT_EQ(g.sdata(kIR1), -0x100);
    EXPECT_EQ(g.flag(), 0x80000000u | kFlagDivide);  // from vertex 0; no IR0 flag
}

TEST(GteCommands, Nclip)
{
    // NCLIP is SX0 * (SY1 - SY2) + SX1 * (SY2 - SY0) + SX2 * (SY0 - SY1), here 10 * 10 = 100.
    // Swapping two vertices reverses the winding and so the sign.
    Gte g;
    g.data(kSXY0, xy(0, 0));
    g.data(kSXY1, xy(10, 0));
    g.data(kSXY2, xy(0, 10));
    g.run(kNCLIP);
    EXPECT_EQ(g.sdata(kMAC0), 100);
    EXPECT_EQ(g.flag(), 0u);
    g.data(kSXY1, xy(0, 10));
    g.data(kSXY2, xy(10, 0));
    g.run(kNCLIP);
    EXPECT_EQ(g.sdata(kMAC0), -100);

    // The sum is 0x7FFF * 0xFFFF + 0x8000 * 0x7FFF = 0xBFFE0001, above the signed 32-bit range:
    // the flag goes up while MAC0 keeps the low 32 bits.
    g.data(kSXY0, xy(0x7FFF, 0));
    g.data(kSXY1, xy(0, 0x7FFF));
    g.data(kSXY2, xy(-0x8000, -0x8000));
    g.run(kNCLIP);
    EXPECT_EQ(g.data(kMAC0), 0xBFFE0001u);
    EXPECT_EQ(g.flag(), 0x80000000u | kFlagMac0Pos);
}

struct AverageCase {
    uint32_t word;
    int16_t factor;
    uint16_t sz[4];
    uint32_t mac0, otz, flag;
};

TEST(GteCommands, AverageDepths)
{
    // AVSZ3 sums SZ1 to SZ3 only, so the 9999 in SZ0 must not count: 0x555 * 600 = 819000, and >>
    // 12 gives OTZ 199. A negative average limits OTZ to 0, one that is too large to 0xFFFF, both
    // with the same flag.
    const AverageCase cases[] = {
        {kAVSZ3, 0x555, {9999, 100, 200, 300}, 819000, 199, 0},
        {kAVSZ3, -1, {0, 100, 200, 300}, uint32_t(-600), 0, 0x80000000u | kFlagSzOtz},
        {kAVSZ3, 0x7FFF, {0, 0xFFFF, 0xFFFF, 0xFFFF}, 0x7FFB8003, 0xFFFF, 0x80000000u | kFlagMac0Pos | kFlagSzOtz},
        {kAVSZ4, 0x400, {1000, 1000, 1000, 1000}, 4096000, 1000, 0},
    };
    for (const AverageCase& c : cases) {
        Gte g;
        // Both factors get the same value, so a row works for either command; the casts
        // sign-extend it to the full register.
        g.ctrl(kZSF3, uint32_t(int32_t(c.factor)));
        g.ctrl(kZSF4, uint32_t(int32_t(c.factor)));
        for (int i = 0; i < 4; ++i)
            g.data(kSZ0 + i, c.sz[i]);
        g.run(c.word);
        EXPECT_EQ(g.data(kMAC0), c.mac0);
        EXPECT_EQ(g.data(kOTZ), c.otz);
        EXPECT_EQ(g.flag(), c.flag);
    }
}

TEST(GteCommands, MvmvaOverflowsThe44BitSum)
{
    Gte g;
    g.matrix(kRT11RT12, {0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0});
    // The translation enters the sum shifted left by 12: 0x7FFFFFFF000 + 0x7FFF * 0x7FFF =
    // 0x8003FFEF001, just past the positive 44-bit limit. MAC1 then reads as negative, so IR1
    // saturates downwards.
    g.triple(kTRX, 0x7FFFFFFF, 0, 0);
    g.vector(0, 0x7FFF, 0, 0);
    g.run(mvmva_word(0, 0, 0, true, false));
    EXPECT_EQ(g.data(kMAC1), 0x8003FFEFu);  // wrapped to 44 bits, then shifted
    EXPECT_EQ(g.sdata(kIR1), -0x8000);
    EXPECT_EQ(g.flag(), 0x80000000u | kFlagMacPos[0] | kFlagIr[0]);

    // 0x80000000 << 12 is exactly the lowest 44-bit value, so any negative product underflows.
    // Masking with both flags proves that the positive one stays clear.
    g.triple(kTRX, int32_t(0x80000000), 0, 0);
    g.vector(0, -0x8000, 0, 0);
    g.run(mvmva_word(0, 0, 0, true, false));
    EXPECT_EQ(g.flag() & (kFlagMacPos[0] | kFlagMacNeg[0]), kFlagMacNeg[0]);
}

TEST(GteCommands, MvmvaFarColourFaultRaisesFlagsWithoutTheFarColour)
{
    Gte g;
    g.matrix(kRT11RT12, {0x7FFF, 0x1000, 0, 0, 0, 0, 0, 0, 0});
    g.triple(kRFC, 0x7FFFFFFF, 0, 0);
    g.vector(0, 0x7FFF, 0x1000, 0);
    // With the far colour selected, the translation plus the first column's product only raises
    // flags and is then dropped. MAC1 is what the other columns give: 0x1000 * 0x1000 >> 12 =
    // 0x1000.
    g.run(mvmva_word(0, 0, 2, true, true));
    EXPECT_EQ(g.sdata(kMAC1), 0x1000);
    EXPECT_EQ(g.sdata(kIR1), 0x1000);
    EXPECT_EQ(g.flag(), 0x80000000u | kFlagMacPos[0] | kFlagIr[0]);
}

TEST(GteCommands, MvmvaSelectsMatrixVectorAndTranslation)
{
    Gte g;
    g.data(kRGBC, 0x10);
    g.matrix(kRT11RT12, {0, 0, 0x200, 0, 0x100, 0, 0, 0, 0});
    g.data(kIR0, 0x800);
    g.data(kIR1, 0x1000);
    g.data(kIR2, 0x1000);
    g.data(kIR3, 0x1000);
    // Row 1 of this matrix is -(R << 4), R << 4, IR0, so its outer terms cancel and leave IR0 =
    // 0x800. Row 2 repeats RT13 (3 * 0x200 = 0x600) and row 3 repeats RT22 (3 * 0x100 = 0x300).
    g.run(mvmva_word(3, 3, 3, true, false));  // the garbage matrix times IR, no translation
    EXPECT_EQ(g.sdata(kMAC1), 0x800);
    EXPECT_EQ(g.sdata(kMAC2), 0x600);
    EXPECT_EQ(g.sdata(kMAC3), 0x300);

    g.matrix(kL11L12, {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000});
    g.triple(kRBK, 5, 6, 7);
    g.vector(2, 1, 2, -3);
    g.run(mvmva_word(1, 2, 1, true, true));  // LLM * V2 + BK, lm
    EXPECT_EQ(g.sdata(kMAC1), 6);
    EXPECT_EQ(g.sdata(kMAC2), 8);
    EXPECT_EQ(g.sdata(kMAC3), 4);
}

TEST(GteCommands, OuterProductAndSquare)
{
    Gte g;
    g.matrix(kRT11RT12, {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000});
    g.data(kIR1, 0x100);
    g.data(kIR2, 0x200);
    g.data(kIR3, 0x300);
    // OP takes the rotation diagonal as its other vector, here 1.0 in each place: MAC1 = IR3 -
    // IR2, MAC2 = IR1 - IR3, MAC3 = IR2 - IR1. lm turns the negative IR2 into 0 and flags it.
    g.run(kOP | kSf | kLm);
    EXPECT_EQ(g.sdata(kMAC1), 0x100);
    EXPECT_EQ(g.sdata(kMAC2), -0x200);
    EXPECT_EQ(g.sdata(kMAC3), 0x100);
    EXPECT_EQ(g.sdata(kIR2), 0);
    EXPECT_EQ(g.flag(), 0x80000000u | kFlagIr[1]);  // IR2 saturation is an error bit

    g.data(kIR1, 0x100);
    g.data(kIR2, uint32_t(-0x200));
    g.data(kIR3, 0x4000);
    // Squares are shifted by 12: 0x4000 * 0x4000 >> 12 = 0x10000, which limits IR3 to 0x7FFF.
    // Unlike IR1 and IR2, IR3 saturation does not raise the error bit.
    g.run(kSQR | kSf);
    EXPECT_EQ(g.sdata(kMAC1), 0x10);
    EXPECT_EQ(g.sdata(kMAC2), 0x40);
    EXPECT_EQ(g.sdata(kMAC3), 0x10000);
    EXPECT_EQ(g.sdata(kIR3), 0x7FFF);
    EXPECT_EQ(g.flag(), kFlagIr[2]);
}

// Lighting set-up: the light matrix picks V.x, the light colour matrix is the identity, a small
// background colour, the far colour 0xFF and half-way depth cueing.
struct Lighting : Gte {
    Lighting()
    {
        matrix(kL11L12, {0x1000, 0, 0, 0, 0, 0, 0, 0, 0});
        matrix(kLR1LR2, {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000});
        triple(kRBK, 0x10, 0x20, 0x30);
        triple(kRFC, 0xFF0, 0xFF0, 0xFF0);
        for (int i = 0; i < 3; ++i)
            vector(i, 0x1000, 0, 0);
        data(kRGBC, 0x30204080);
        data(kIR0, 0x800);
        // Markers in the colour FIFO: where they end up tells how many colours a command pushed.
        data(kRGB1, 0x11);
        data(kRGB2, 0x22);
    }
};

struct ColourCase {
    const char* name;
    uint32_t word;
    int ir1, ir2, ir3;  // IR before the command (0 = left from the set-up)
    uint32_t rgb2;
    uint32_t flag;
    int pushes;
};

TEST(GteCommands, LightingAndColourCommands)
{
    // Lit colour plus background is (0x1010, 0x20, 0x30). NCDS red: 0x800 * 0x1010 >> 12 = 0x808,
    // half-way to 0xFF0 is 0xBFC, and >> 4 gives 0xBF. NCS skips the colour product, so red is
    // 0x101 and saturates to 0xFF with a flag. CC, CDP and DCPL start from the IR that the earlier
    // stages would have left, so they match NCCS and NCDS; INTPL gets the RGBC colour through IR
    // and matches DPCS.
    const ColourCase cases[] = {
        {"NCDS", kNCDS | kSf | kLm, 0, 0, 0, 0x307F7FBF, 0, 1},
        {"NCDT", kNCDT | kSf | kLm, 0, 0, 0, 0x307F7FBF, 0, 3},
        {"NCS", kNCS | kSf | kLm, 0, 0, 0, 0x300302FF, kFlagColour[0], 1},
        {"NCT", kNCT | kSf | kLm, 0, 0, 0, 0x300302FF, kFlagColour[0], 3},
        {"NCCS", kNCCS | kSf | kLm, 0, 0, 0, 0x30000080, 0, 1},
        {"NCCT", kNCCT | kSf | kLm, 0, 0, 0, 0x30000080, 0, 3},
        {"CC", kCC | kSf | kLm, 0x1000, 0, 0, 0x30000080, 0, 1},
        {"CDP", kCDP | kSf | kLm, 0x1000, 0, 0, 0x307F7FBF, 0, 1},
        {"DCPL", kDCPL | kSf | kLm, 0x1010, 0x20, 0x30, 0x307F7FBF, 0, 1},
        {"DPCS", kDPCS | kSf | kLm, 0, 0, 0, 0x308F9FBF, 0, 1},
        {"INTPL", kINTPL | kSf | kLm, 0x800, 0x400, 0x200, 0x308F9FBF, 0, 1},
        {"GPF", kGPF | kSf | kLm, 0x1000, 0x800, 0x400, 0x30204080, 0, 1},
    };
    for (const ColourCase& c : cases) {
        Lighting g;
        // One nonzero value is enough to write all three, so a row's zeros also replace whatever
        // the set-up left in IR.
        if (c.ir1 || c.ir2 || c.ir3) {
            g.data(kIR1, uint32_t(c.ir1));
            g.data(kIR2, uint32_t(c.ir2));
            g.data(kIR3, uint32_t(c.ir3));
        }
        g.run(c.word);
        EXPECT_EQ(g.data(kRGB2), c.rgb2) << c.name << std::hex << " got " << g.data(kRGB2);
        EXPECT_EQ(g.flag(), c.flag) << c.name << std::hex << " flag " << g.flag();
        // One push moves the markers down a place. Three pushes flush them, and as the three
        // normals are equal, all entries hold the same colour.
        if (c.pushes == 1) {
            EXPECT_EQ(g.data(kRGB0), 0x11u) << c.name;
            EXPECT_EQ(g.data(kRGB1), 0x22u) << c.name;
        } else {
            EXPECT_EQ(g.data(kRGB0), c.rgb2) << c.name;
            EXPECT_EQ(g.data(kRGB1), c.rgb2) << c.name;
        }
    }
}

TEST(GteCommands, DpctCuesTheOldestFifoEntryThreeTimes)
{
    Gte g;
    g.data(kRGBC, 0x30000000);
    g.data(kRGB0, 0x10);
    g.data(kRGB1, 0x20);
    g.data(kRGB2, 0x30);
    // Each step reads RGB0 and pushes its result to RGB2, which brings the next old colour into
    // RGB0; after three steps the order is the original one.
    g.run(kDPCT | kSf | kLm);  // IR0 = 0: the colours pass unchanged, the code byte is RGBC's
    EXPECT_EQ(g.data(kRGB0), 0x30000010u);
    EXPECT_EQ(g.data(kRGB1), 0x30000020u);
    EXPECT_EQ(g.data(kRGB2), 0x30000030u);
}

TEST(GteCommands, ColourSaturationSetsItsFlagWithoutTheErrorBit)
{
    Lighting g;
    // Red goes half-way from 0x808 to 0x2000, which is 0x1404; >> 4 gives 0x140, above the 0xFF
    // limit.
    g.triple(kRFC, 0x2000, 0xFF0, 0xFF0);
    g.run(kNCDS | kSf | kLm);
    EXPECT_EQ(g.data(kRGB2) & 0xFF, 0xFFu);
    EXPECT_EQ(g.flag(), kFlagColour[0]);
}

TEST(GteCommands, GplChecksThe44BitSum)
{
    Gte g;
    g.data(kMAC1, 0x7FFFFFFF);
    g.data(kIR0, 0x1000);
    g.data(kIR1, 0x7FFF);
    // MAC1 returns to the sum shifted left by 12: 0x7FFFFFFF000 + 0x7FFF000 = 0x80007FFE000, past
    // the 44-bit limit. The shifted result reads as negative, so IR1 saturates at -0x8000 and the
    // red byte is limited too, hence the colour flag.
    g.run(kGPL | kSf);
    EXPECT_EQ(g.data(kMAC1), 0x80007FFEu);
    EXPECT_EQ(g.sdata(kIR1), -0x8000);
    EXPECT_EQ(g.flag(), 0x80000000u | kFlagMacPos[0] | kFlagIr[0] | kFlagColour[0]);

    // Within range GPL adds IR0 * IR to MAC, shifted by sf.
    g.data(kMAC1, 0x10);
    g.data(kMAC2, uint32_t(-0x20));
    g.data(kMAC3, 0);
    g.data(kIR0, 0x800);
    g.data(kIR1, 0x1000);
    g.data(kIR2, 0x1000);
    g.data(kIR3, 0x1000);
    g.run(kGPL | kSf);
    EXPECT_EQ(g.sdata(kMAC1), 0x810);
    EXPECT_EQ(g.sdata(kMAC2), 0x7E0);
    EXPECT_EQ(g.sdata(kMAC3), 0x800);
    // The flags of the overflowing run above are gone, as each command starts FLAG afresh.
    EXPECT_EQ(g.flag(), 0u);
}

TEST(GteCommands, UnknownNumbersLeaveTheRegistersUntouched)
{
    // The set-up leaves nonzero values in both register banks, so a command that cleared them
    // would show up.
    Projection g;
    g.vector(0, 1, 2, 3);
    const CPUState before = g.cpu;
    for (uint32_t n : {0x00u, 0x02u, 0x1Au, 0x3Cu})
        EXPECT_FALSE(Corvane::GTE::execute(g.cpu.gte_data, g.cpu.gte_ctrl, n));
    EXPECT_EQ(0, std::memcmp(before.gte_data, g.cpu.gte_data, sizeof before.gte_data));
    EXPECT_EQ(0, std::memcmp(before.gte_ctrl, g.cpu.gte_ctrl, sizeof before.gte_ctrl));
}

}  // namespace
