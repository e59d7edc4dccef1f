// The interrupt controller's CAUSE mirror, the vblank schedule with its serial-port hold, and the
// SPU sample event.
#include <cstdlib>

#include "runtime/core/device_trace.h"
#include "runtime/core/interrupts.h"
#include "runtime/gpu/gpu.h"
#include "runtime/spu/spu.h"
#include "tests/core/timing/timing_fixture.h"

namespace timing_test {
namespace {

// 33868800 CPU cycles a second over 60 vblanks, which is also 735 SPU samples of 768 cycles.
inline constexpr uint32_t kPeriodNtsc = 564480;
inline constexpr uint32_t kCauseIp2 = 1u << 10;

// The pump is a plain function without a context argument, so its count is kept here and SetUp
// must clear it.
int s_pump_calls = 0;
void count_pump() { ++s_pump_calls; }

class InterruptsTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        s_pump_calls = 0;
    }

    void TearDown() override
    {
        // The variable must go before the reload, which reads it again; otherwise the next test
        // would inherit the switch. Clearing SPUCNT likewise keeps the interrupt enable bit from
        // leaking.
        unsetenv("PSX_SPU_SAMPLE_EVENTS");
        psx_spu_sample_event_reload_switch();
        spu_write(kSpuCntAddr, 0);
        TimingTest::TearDown();
    }
};

// CAUSE must follow a change on either side: the request alone does not set IP2, enabling it does,
// and acknowledging it clears the bit again.
TEST_F(InterruptsTest, CauseIp2FollowsPendingAndEnabledRequests)
{
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    EXPECT_NE(i_stat & (1u << PSX_IRQ_CDROM), 0u);
    EXPECT_EQ(cpu_.cop0[kPsxCop0Cause] & kCauseIp2, 0u);
    psx_write_word(0x1F801074, 1u << PSX_IRQ_CDROM);  // I_MASK
    EXPECT_NE(cpu_.cop0[kPsxCop0Cause] & kCauseIp2, 0u);
    // A zero bit acknowledges a request and a one bit leaves it alone, hence the inverted mask.
    psx_write_word(0x1F801070, ~(1u << PSX_IRQ_CDROM));  // acknowledge in I_STAT
    EXPECT_EQ(cpu_.cop0[kPsxCop0Cause] & kCauseIp2, 0u);
}

TEST_F(InterruptsTest, RaisedRequestsReachTheArmedDeviceTrace)
{
    device_trace_arm(1);
    const uint64_t before = device_trace_total();
    psx_irq_raise(PSX_IRQ_DMA, 0x84);
    // The total is compared with its earlier value, as the test does not assume that it starts at
    // zero.
    ASSERT_EQ(device_trace_total(), before + 1);
    DeviceTraceRecord record{};
    ASSERT_EQ(device_trace_get(&record, 1), 1u);
    EXPECT_EQ(record.source, uint32_t(PSX_IRQ_DMA));
    EXPECT_EQ(record.detail, 0x84u);
    device_trace_arm(0);
}

TEST_F(InterruptsTest, ServicingCatchesUpEveryDueVblankOneByOne)
{
    psx_set_midframe_audio_pump(count_pump);
    const uint64_t raised = g_vblank_raise_count;
    // Two and a half periods are 1411200 cycles: two vblanks fall due and 282240 cycles remain.
    // I_STAT has just one vblank bit, so only the raise count and the pump calls can tell two from
    // one.
    interrupts_advance_cycles(kPeriodNtsc * 2 + kPeriodNtsc / 2);
    EXPECT_EQ(g_vblank_raise_count - raised, 2u);
    EXPECT_EQ(s_pump_calls, 2);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), kPeriodNtsc / 2);
    EXPECT_EQ(interrupts_cycles_to_vblank(), kPeriodNtsc - kPeriodNtsc / 2);
    EXPECT_NE(i_stat & 1u, 0u);
}

TEST_F(InterruptsTest, DeviceServicingRaisesTheVblankOnItsCycle)
{
    psx_devices_service_to_now();
    // Servicing falls due long before the vblank at 564480, so the distance to it is worked out
    // again on the way.
    EXPECT_EQ(psx_next_service_cycle, 16384u);
    const uint64_t raised = g_vblank_raise_count;
    psx_advance_cycles(kPeriodNtsc - 1);
    EXPECT_EQ(g_vblank_raise_count, raised);
    // The vblank is now the nearest point, and servicing must stop exactly on it, not a full
    // interval later.
    EXPECT_EQ(psx_next_service_cycle, uint64_t(kPeriodNtsc));
    psx_advance_cycles(1);
    EXPECT_EQ(g_vblank_raise_count, raised + 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

TEST_F(InterruptsTest, PeriodFollowsTheVideoStandardAtEveryComparison)
{
    constexpr uint32_t kGp1DisplayModePal = 0x08000008;
    constexpr uint32_t kGp1DisplayModeNtsc = 0x08000000;
    const uint64_t raised = g_vblank_raise_count;
    gpu_write_gp1(kGp1DisplayModePal);
    EXPECT_EQ(interrupts_vblank_period(), 677376u);
    // 600000 cycles lie between the NTSC period of 564480 and the PAL period of 677376, so only
    // the standard decides whether a vblank is due.
    interrupts_advance_cycles(600000);
    EXPECT_EQ(g_vblank_raise_count, raised);
    gpu_write_gp1(kGp1DisplayModeNtsc);
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_vblank_raise_count, raised + 1);
    // The elapsed cycles survive the change of standard, and the 35520 beyond the shorter period
    // carry over.
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 600000u - kPeriodNtsc);
}

// A memory-card transfer is in progress; its sequence number last moved at cycle 0.
struct HoldCase {
    const char* name;
    // Cycles since the sequence number last moved.
    uint32_t stuck_for;
    bool raised;
};

class VblankHoldTest : public InterruptsTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(VblankHoldTest, BusySerialPortHoldsTheVblankAtMostTenPeriods)
{
    const HoldCase& c = GetParam();
    fake_sio().protocol_active = 1;
    fake_sio().seq = 1;
    interrupts_service_scheduled_events();  // sees the transfer progress now, at cycle 0
    const uint64_t raised = g_vblank_raise_count;
    // Makes the vblank due without moving the cycle count, so the time the transfer has been stuck
    // is set on its own below.
    interrupts_set_cycles_since_vblank(kPeriodNtsc);
    psx_cycle_count = c.stuck_for;
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_vblank_raise_count - raised, c.raised ? 1u : 0u);
}

// Ten periods are 5644800 cycles: at 5000000 the vblank is still held, and at exactly ten periods
// it is raised.
INSTANTIATE_TEST_SUITE_P(Transfers, VblankHoldTest,
                         ::testing::Values(HoldCase{"progressing", 5000000, false},
                                           HoldCase{"stuck_ten_periods", 10 * kPeriodNtsc, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterruptsTest, SpuSampleEventFallsOnEvery768thCycle)
{
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);  // no pump installed
    psx_set_midframe_audio_pump(count_pump);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);  // SPUCNT bit 6 clear
    spu_write(kSpuCntAddr, kSpuCntIrqEnable);
    psx_cycle_count = 768 * 5;
    // On a sample boundary the distance is a whole sample, not zero, so the event just reached is
    // not reported again.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
    psx_cycle_count += 1;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 767u);

    psx_cycle_count = 768 * 6;
    psx_spu_sample_event_service();
    EXPECT_EQ(s_pump_calls, 1);
    psx_cycle_count += 1;
    // One cycle past the boundary the same sample must not be pumped twice.
    psx_spu_sample_event_service();
    EXPECT_EQ(s_pump_calls, 1);
}

struct SwitchCase {
    const char* value;
    bool enabled;
};

class SpuSampleSwitchTest : public InterruptsTest, public ::testing::WithParamInterface<SwitchCase> {};

// The value is compared as text, not as a number: "00" and an empty string leave the events on.
TEST_P(SpuSampleSwitchTest, OnlyExactlyZeroDisables)
{
    setenv("PSX_SPU_SAMPLE_EVENTS", GetParam().value, 1);
    psx_spu_sample_event_reload_switch();
    // The pump and the SPUCNT bit are the other two conditions, so with both met the switch alone
    // decides.
    psx_set_midframe_audio_pump(count_pump);
    spu_write(kSpuCntAddr, kSpuCntIrqEnable);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next() != 0xFFFFFFFFu, GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Values, SpuSampleSwitchTest,
                         ::testing::Values(SwitchCase{"0", false}, SwitchCase{"00", true}, SwitchCase{"", true},
                                           SwitchCase{"1", true}));

TEST_F(InterruptsTest, NextEventCountsOnlyEnabledSources)
{
    program_timer(1, kTimerModeIrqAtTarget, 100);
    // The timer is running, but its interrupt is masked, so it does not count as an event.
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
    i_mask = 1u << PSX_IRQ_TIMER1;
    EXPECT_EQ(cycles_to_next_event(), 100u);
    i_mask |= 1u << PSX_IRQ_VBLANK;
    interrupts_set_cycles_since_vblank(kPeriodNtsc - 10);
    // With both sources enabled the nearer one wins: the vblank in 10 cycles, before the timer in
    // 100.
    EXPECT_EQ(cycles_to_next_event(), 10u);
}

}  // namespace
}  // namespace timing_test
