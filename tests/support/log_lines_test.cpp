// The log reader the product tests check the program's lines with: a line that has the shape's
// form reads as it, and one field out of its form, a missing or extra word, or a number too large
// for its reader does not.
#include "tests/support/log_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

// Each row pairs a line and a shape with the verdict expected from reads_as. Rows that must fail
// sit beside close relatives that pass, so a matcher that accepts too much shows up as well as one
// that accepts too little.
TEST(LogLines, LinesReadAsTheirShapeAndNothingElseDoes)
{
    struct Case {
        std::string_view line, shape;
        bool reads;
    };
    // A field with a count stops there: in latch=10 the {b} takes the 1, and the 0 left over does
    // not match " tip_hold=". The lone minus of rd=- fails because {-d} still needs a digit after
    // the sign.
    const Case cases[] = {
        {"corvane: rb spu parts sim=12 regs=00ab12ff", "corvane: rb spu parts sim={d} regs={x8}", true},
        {"corvane: rb spu parts sim=12 regs=00AB12FF", "corvane: rb spu parts sim={d} regs={x8}", false},
        {"corvane: rb spu parts sim=12 regs=00ab12f", "corvane: rb spu parts sim={d} regs={x8}", false},
        {"corvane: rb spu parts sim= regs=00ab12ff", "corvane: rb spu parts sim={d} regs={x8}", false},
        {"corvane: rb spu parts sim=12 regs=00ab12ff tail=1", "corvane: rb spu parts sim={d} regs={x8}", false},
        {"tcb=0x800A12FF", "tcb=0x{X8}", true},
        {"rd=-1 lba=17 rMSF=00:02:16", "rd={-d} lba={-d} rMSF={d2}:{d2}:{d2}", true},
        {"rd=- lba=17 rMSF=00:02:16", "rd={-d} lba={-d} rMSF={d2}:{d2}:{d2}", false},
        {"latch=1 tip_hold=0", "latch={b} tip_hold={b}", true},
        {"latch=2 tip_hold=0", "latch={b} tip_hold={b}", false},
        {"latch=10 tip_hold=0", "latch={b} tip_hold={b}", false},
        {"start=1 edge=↓ buttons=ffef", "start={b} edge={w} buttons={x4}", true},
        {"corvane: rb tip-extend snap applied tick=9 pc=0x80010000 (kept)",
         "corvane: rb {snap|realign|tip-extend snap} applied tick={d} pc=0x{*}", true},
        {"corvane: rb resnap applied tick=9 pc=0x80010000",
         "corvane: rb {snap|realign|tip-extend snap} applied tick={d} pc=0x{*}", false},
        // Text of any length stands between the fields around it, the last " cyc=" before " adv(".
        {"#3: live=1 cyc=9 x=2 cyc=40 host_ms=1.5 adv(n=2 sum=40) idle_skip(n=0 cyc=0)",
         "#{d}: {*} cyc={d} {*} adv(n={d} sum={d}) idle_skip{*}", true},
        {"#3: live=1 cyc=9 adv(n=2 sum=40)", "#{d}: {*} cyc={d} {*} adv(n={d} sum={d}) idle_skip{*}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(corvane_test::reads_as(c.line, c.shape), c.reads) << c.line << "\n as " << c.shape;

    // Line two lacks the leading text "a sim=", and line four has it but puts an x where {d} needs
    // a digit, so lines one and three remain.
    const std::string_view log = "a sim=1 x=ff\nb sim=2\na sim=3 x=0f\na sim=x x=00\n";
    const auto found = corvane_test::lines_reading_as(log, "a sim={d} x={x2}");
    // An assertion that ends the test, since found[1] is read next.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1], "a sim=3 x=0f");
    EXPECT_EQ(corvane_test::word_after(found[1], " x="), "0f");
}

TEST(LogLines, NumbersAfterAKeyFitTheirReader)
{
    uint32_t narrow = 0;
    uint64_t wide = 0;
    EXPECT_TRUE(corvane_test::number_after("cyc=4294967295 ", "cyc=", &narrow));
    EXPECT_EQ(narrow, 4294967295u);
    // Before the last digit the value is 429496729. A 5 still fits, but for a 6 the limit is
    // (4294967295 - 6) / 10 = 429496728, so the number is refused instead of wrapping to 0.
    EXPECT_FALSE(corvane_test::number_after("cyc=4294967296 ", "cyc=", &narrow));
    EXPECT_TRUE(corvane_test::number_after("cyc=4294967296 ", "cyc=", &wide));
    EXPECT_EQ(wide, 4294967296u);
    EXPECT_FALSE(corvane_test::number_after("cyc=18446744073709551616", "cyc=", &wide));
    EXPECT_TRUE(corvane_test::number_after("aux=ffffffff", "aux=", &narrow, 16));
    EXPECT_EQ(narrow, 0xffffffffu);
    // A key with no digit after it is a failure, not a zero.
    EXPECT_FALSE(corvane_test::number_after("aux=", "aux=", &narrow, 16));
}

}  // namespace
