// The dispatch hook's rings and game-start detection, the parity trace, the device-event trace and
// the guest TTY ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/device_trace.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/parity_trace.h"
#include "runtime/core/trace_arming.h"
#include "runtime/interp/interp_state.h"
#include "tests/core/sched_fixture.h"

namespace sched_test {
namespace {

// Drives the tracing code with hand-made events and checks what its rings and flags hold
// afterwards. A dispatch is faked by setting the guest stack pointer and recording a target on the
// test CPU; that one path feeds the function-entry ring, the dispatch tail, the stack-domain ring,
// game-start detection and the parity trace. The state is global, so the fixture clears it after a
// test, and counters that may carry over are compared with a saved value.
class TraceRingTest : public SchedTest {
protected:
    // The next test may count from zero, as with g_fntrace_seq, so arms, records, the freeze flag
    // and the parity trace are undone here.
    void TearDown() override
    {
        fntrace_arm_clear();
        fntrace_clear();
        g_insn_log_frozen = 0;
        parity_trace_arm(0);
        parity_trace_reset();
        SchedTest::TearDown();
    }
    void dispatch_at(uint32_t pc, uint32_t sp)
    {
        cpu_.gpr[kPsxRegSp] = sp;
        fntrace_record(&cpu_, pc);
    }
};

TEST_F(TraceRingTest, FunctionEntryRingRecordsOnlyArmedTargetsUntilAWildJump)
{
    ASSERT_NE(fntrace_ring(), nullptr);  // there before the first record: recording never allocates
    const uint64_t tail_before = g_disp_tail_seq;
    for (int i = 0; i < 5; ++i)
        dispatch_at(0x80010000, kStackTop);
    EXPECT_EQ(g_fntrace_seq, 0u);
    EXPECT_EQ(g_disp_tail_seq - tail_before, 5u);

    // Arms 0x80020000 to 0x80020080, one more than the table's 32 slots: the last is dropped, and
    // arming the first again leaves the count at 32.
    for (uint32_t i = 0; i < 33; ++i)
        fntrace_arm(0x80020000 + 4 * i);
    fntrace_arm(0x80020000);
    EXPECT_EQ(fntrace_arm_count(), 32u);
    EXPECT_EQ(fntrace_arm_get(32), 0u);
    dispatch_at(0x80020000, kStackTop);
    dispatch_at(0x80020080, kStackTop);  // the 33rd, not armed
    EXPECT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(fntrace_ring()[0].pc, 0x80020000u);

    // The jump to 0x10 stops the ring without being recorded itself, so even the armed target
    // after it leaves the sequence at 1.
    dispatch_at(0x00000010, kStackTop);
    dispatch_at(0x80020000, kStackTop);
    EXPECT_EQ(g_fntrace_seq, 1u);
}

TEST_F(TraceRingTest, ArmingFromText)
{
    ::setenv("PSX_FNTRACE_ARM", "0x80010000, 0x80012340;all junk", 1);
    // The two addresses fill slots 0 and 1; the word "all" switches on full recording without
    // taking a slot, and "junk" is ignored.
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), 2u);
    EXPECT_EQ(fntrace_arm_get(1), 0x80012340u);
    dispatch_at(0x80055550, kStackTop);
    EXPECT_EQ(g_fntrace_seq, 1u);  // ALL records every dispatch
    ::unsetenv("PSX_FNTRACE_ARM");
}

TEST_F(TraceRingTest, StackDomainRingNotesMovesBetween64KiBRegions)
{
    const uint64_t before = g_spdom_seq;
    dispatch_at(0x80010000, 0x801FFF00);
    const uint64_t settled = g_spdom_seq;  // at most the move from the previous test's stack
    // 0x801FFF00 and 0x801FFE00 share the upper half 0x801F, so this move adds no record;
    // 0x1F800200 below has 0x1F80 and does.
    dispatch_at(0x80010000, 0x801FFE00);
    EXPECT_EQ(g_spdom_seq, settled);
    dispatch_at(0x80010004, 0x1F800200);
    EXPECT_EQ(g_spdom_seq, settled + 1);
    // A record's slot is its sequence number under the mask, which needs a power-of-two ring size.
    const SpDomainRecord& r = g_spdom_ring[settled & (kSpDomainRingSize - 1)];
    EXPECT_EQ(r.prev_sp, 0x801FFF00u);  // the sp of the last region change
    EXPECT_EQ(r.new_sp, 0x1F800200u);
    EXPECT_LE(settled - before, 1u);
}

TEST_F(TraceRingTest, GameStartIsReportedOnceAtTheEntryPoint)
{
    fntrace_set_game_range(0x80018000, 0);
    dispatch_at(0x80010000, kStackTop);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    psx_write_word(0x80000400, 0x1234);  // low boot scratch, cleared when the game starts
    // This is the uncached mirror of the entry point 0x80018000, so the match has to ignore the
    // segment bits.
    dispatch_at(0xA0018000, kStackTop);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    // The marker is put back so that a second start would show by clearing it.
    psx_write_word(0x80000400, 0x1234);
    dispatch_at(0x80018000, kStackTop);
    EXPECT_EQ(psx_read_word(0x80000400), 0x1234u);  // not a second time
}

TEST_F(TraceRingTest, ParityTraceFreezesAtItsTrigger)
{
    const uint32_t watch[] = {0x80040000};
    parity_trace_config(0, 0x800CD3F8, 136, 0, watch, 1);
    parity_trace_arm(1);
    parity_trace_reset();
    // Stores through the bus: the last byte of the watched word, then the byte after it.
    g_debug_last_store_pc = 0x80011110;
    // This byte lies in the watched word, so writer_pc[0] becomes 0x80011110. If the store to
    // 0x80040004 matched too, 0x80022220 would replace it.
    psx_write_byte(0x80040003, 1);
    g_debug_last_store_pc = 0x80022220;
    psx_write_byte(0x80040004, 1);
    dispatch_at(0x80010000, kStackTop);
    dispatch_at(0x80010100, kStackTop);
    // The trigger's own dispatch is still recorded, as the third record; the freeze then keeps out
    // 0x80010200.
    dispatch_at(0x800CD3F8, kStackTop);
    dispatch_at(0x80010200, kStackTop);
    EXPECT_EQ(parity_trace_total(), 3u);
    EXPECT_EQ(parity_trace_is_frozen(), 1);
    std::vector<ParityTraceRecord> out(10);
    ASSERT_EQ(parity_trace_get(out.data(), 10), 3u);
    EXPECT_EQ(out[0].pc, 0x80010000u);
    EXPECT_EQ(out[0].writer_pc[0], 0x80011110u);
    EXPECT_EQ(out[2].kind, kParityTrigger);
    EXPECT_STREQ(parity_kind_str(out[2].kind), "trigger");
    EXPECT_STREQ(parity_kind_str(9), "?");
}

TEST_F(TraceRingTest, ParityRingKeepsTheNewestRecordsOldestFirst)
{
    parity_trace_config(0, 0, 136, 0, nullptr, 0);
    parity_trace_arm(1);
    parity_trace_reset();
    // The loop index serves as pc. Five records more than the ring holds overwrite sequences 0 to
    // 4, leaving 5 as the oldest and kParityRingSize + 4 as the newest.
    for (uint32_t i = 0; i < kParityRingSize + 5; ++i)
        parity_trace_record(kParityDispatch, i, 0, 0, i, parity_cpu_read_word, &cpu_);
    std::vector<ParityTraceRecord> out(kParityRingSize + 10);
    ASSERT_EQ(parity_trace_get(out.data(), uint32_t(out.size())), kParityRingSize);
    EXPECT_EQ(out[0].seq, 5u);
    EXPECT_EQ(out[kParityRingSize - 1].pc, kParityRingSize + 4);
    EXPECT_EQ(parity_trace_get(nullptr, 5), 0u);
}

TEST_F(TraceRingTest, DeviceTraceRecordsRaisedRequestsWhileArmed)
{
    psx_irq_raise(PSX_IRQ_CDROM, 7);  // not armed yet
    device_trace_arm(1);
    device_trace_reset();
    psx_irq_raise(PSX_IRQ_CDROM, 7);
    psx_irq_raise(PSX_IRQ_SIO0, 1);
    DeviceTraceRecord out[4];
    ASSERT_EQ(device_trace_get(out, 4), 2u);
    EXPECT_EQ(out[0].source, uint32_t(PSX_IRQ_CDROM));
    EXPECT_EQ(out[0].detail, 7u);
    EXPECT_STREQ(device_source_str(out[1].source), "sio0");
    EXPECT_STREQ(device_source_str(11), "?");
    // TearDown does not touch the device trace, so it is disarmed here.
    device_trace_arm(0);
}

TEST(TraceArming, ParityTraceFromTheEnvironment)
{
    ::setenv("PSX_PARITY_TRACE", "1", 1);
    ::setenv("PSX_PARITY_WATCH", "0x80040000,,0x80040010", 1);
    // Capture starts before arming, which prints its lines at once. The empty entry between the
    // two commas is skipped, hence "2 watch".
    testing::internal::CaptureStdout();
    psx_trace_arm_from_env();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (2 watch)\n"
              "corvane: device-event trace ARMED\n");
    EXPECT_EQ(parity_trace_is_armed(), 1);
    EXPECT_EQ(device_trace_is_armed(), 1);
    parity_trace_arm(0);
    device_trace_arm(0);
    ::unsetenv("PSX_PARITY_TRACE");
    ::unsetenv("PSX_PARITY_WATCH");
}

TEST(GuestTty, LinesAndRing)
{
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    // Without a newline the line is flushed at 256 characters; the other 300 - 256 = 44 wait for
    // the newline sent below.
    for (int i = 0; i < 300; ++i)
        psx_guest_tty_putchar(char('a' + i % 26));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.size(), std::string("tty: \n").size() + 256);
    testing::internal::CaptureStderr();
    psx_guest_tty_putchar('\n');
    EXPECT_EQ(testing::internal::GetCapturedStderr().size(), std::string("tty: \n").size() + 44);

    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 70000; ++i)
        psx_guest_tty_putchar(char('0' + i % 10));
    testing::internal::GetCapturedStderr();
    char buf[100];
    uint64_t total = 0;
    // The snapshot gives the newest 100 characters, oldest first, while total counts from the
    // reset: buf[0] is character 69900 and buf[99] is character 69999.
    ASSERT_EQ(psx_guest_tty_snapshot(buf, 100, &total), 100u);
    EXPECT_EQ(total, 70000u);
    EXPECT_EQ(buf[0], char('0' + 69900 % 10));
    EXPECT_EQ(buf[99], '9');
}

}  // namespace
}  // namespace sched_test
