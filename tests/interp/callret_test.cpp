// The call/return watch: JALR calls made inside the armed window are recorded with their outcome,
// the registers before and after, and the counter deltas; outside it or disarmed nothing is.
#include <gtest/gtest.h>

#include "runtime/core/dispatch.h"
#include "runtime/interp/interp_watch.h"
#include "tests/interp/interp_fixture.h"
#include "tests/interp/mips_words.h"

namespace interp_test {
namespace {

using namespace mips;

inline constexpr int kTargetReg = 8;
inline constexpr uint32_t kS0 = 0x1234, kS3 = 0x5678;
inline constexpr uint32_t kModifiedCallee = kCode + 0x40;

class CallretTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        g_callret_lo = g_callret_hi = 0;
        g_callret_seq = 0;
    }
    void TearDown() override
    {
        g_callret_lo = g_callret_hi = 0;
        g_callret_seq = 0;
        InterpTest::TearDown();
    }
    // A JALR through r8 to target at kCode, then a return to the run's caller.
    void call_through_jalr(uint32_t target, uint32_t s0 = kS0)
    {
        cpu_.gpr[kTargetReg] = target;
        cpu_.gpr[kPsxRegS0] = s0;
        cpu_.gpr[kPsxRegS3] = kS3;
        write_words(kCode, {jalr(kPsxRegRa, kTargetReg), nop(), jr(0), nop()});
        write_words(kModifiedCallee, {jr(0), nop()});
        run(kCode);
    }
};

TEST_F(CallretTest, ArmedWindowRecordsEachCallWithItsOutcome)
{
    struct Case {
        uint32_t target;
        uint32_t path;
        uint32_t bail;
    };
    const Case cases[] = {
        {kGameFn, 5, 0},           // generated function returned normally
        {kGameBadStack, 4, 1},     // returned with the stack moved: contract broken, bail-out raised
        {kBiosFn, 13, 0},          // nested dispatch returned
        {kModifiedCallee, 14, 0},  // modified RAM: followed as a jump
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        g_callret_lo = kCode;
        g_callret_hi = kCode + 4;
        g_callret_seq = 0;
        g_psx_call_bail = 0;
        const uint32_t sp = cpu_.gpr[kPsxRegSp];
        call_through_jalr(c.target);
        ASSERT_EQ(g_callret_seq, 1u);
        const CallretRecord& r = g_callret_ring[0];
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.pc, kCode);
        EXPECT_EQ(r.tgt, c.target);
        EXPECT_EQ(r.sp_b, sp);
        EXPECT_EQ(r.ra_b, kCode + 8);
        EXPECT_EQ(r.s0_b, kS0);
        EXPECT_EQ(r.s3_b, kS3);
        EXPECT_EQ(r.bail, c.bail);
        EXPECT_EQ(r.dexc, 0u);
        if (c.path == 5) {
            EXPECT_EQ(r.pc_a, kCode + 8);
            EXPECT_EQ(r.ra_a, kCode + 8);
            EXPECT_EQ(r.sp_a, sp);
            EXPECT_EQ(r.s0_a, kS0);
            EXPECT_EQ(r.s3_a, kS3);
            EXPECT_EQ(r.v0_a, kGameFnResult);
        }
        if (c.path == 14) {
            EXPECT_EQ(r.pc_a, kModifiedCallee);
        }
        cpu_.gpr[kPsxRegSp] = sp;
    }
    g_psx_call_bail = 0;
}

TEST_F(CallretTest, RingKeepsTheNewestSixtyFourBySequence)
{
    g_callret_lo = kCode;
    g_callret_hi = kCode + 4;
    constexpr uint32_t kCalls = kCallretRingSize + 6;
    for (uint32_t i = 0; i < kCalls; ++i) {
        call_through_jalr(kGameFn, i);
    }
    EXPECT_EQ(g_callret_seq, kCalls);
    // Call i is made with s0 = i and lands in slot i mod 64; the oldest six were overwritten.
    EXPECT_EQ(g_callret_ring[(kCalls - 1) % kCallretRingSize].s0_b, kCalls - 1);
    EXPECT_EQ(g_callret_ring[(kCalls - kCallretRingSize) % kCallretRingSize].s0_b, kCalls - kCallretRingSize);
}

TEST_F(CallretTest, NothingIsRecordedDisarmedOrOutsideTheWindow)
{
    struct Case {
        uint32_t lo, hi;
    };
    const Case cases[] = {
        {0, 0},                  // disarmed
        {kCode, kCode},          // empty window
        {kCode + 4, kCode + 64}, // the call lies below the window
        {kCode - 64, kCode},     // the window ends at the call
    };
    for (const Case& c : cases) {
        g_callret_lo = c.lo;
        g_callret_hi = c.hi;
        call_through_jalr(kGameFn);
        EXPECT_EQ(cpu_.gpr[kPsxRegV0], kGameFnResult);
        EXPECT_EQ(g_callret_seq, 0u) << c.lo << ".." << c.hi;
    }
}

}  // namespace
}  // namespace interp_test
