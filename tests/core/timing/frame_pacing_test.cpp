// The frame pacer and host time against a fake clock: no test waits in real time.
#include <vector>

#include "runtime/core/frame_pacing.h"
#include "runtime/core/host_time.h"
#include "tests/core/timing/timing_fixture.h"
#include "tests/support/fake_clock.h"

namespace timing_test {
namespace {

using corvane_test::FakeClock;

// Puts a fake clock in place of the host's, so a test picks the time the pacer sees and can count
// its reads and sleeps.
class FramePacingTest : public ::testing::Test {
protected:
    void SetUp() override { psx_host_time_set_clock(&clock_); }
    // The clock is a member of the fixture, so host time must let go of its address before the
    // fixture is destroyed.
    void TearDown() override { psx_host_time_set_clock(nullptr); }

    static constexpr double kPeriodMs = 20.0;
    // 20 ms at 1000 ticks each, so the 1500 ticks used below are 1.5 ms.
    static constexpr uint64_t kPeriod = 20000;  // ticks

    FakeClock clock_;
    FramePacer pacer_{0};
};

TEST_F(FramePacingTest, FirstCallAnchorsWithoutWaiting)
{
    frame_pacer_wait(&pacer_, kPeriodMs);
    EXPECT_TRUE(clock_.sleeps.empty());
    EXPECT_EQ(pacer_.deadline, clock_.now + kPeriod);
}

TEST_F(FramePacingTest, WaitsOnTheDeadlineGrid)
{
    frame_pacer_wait(&pacer_, kPeriodMs);
    const uint64_t first = pacer_.deadline;
    clock_.now = first - 10000 - FakeClock::kReadStep;  // 10 ms left at the next read
    frame_pacer_wait(&pacer_, kPeriodMs);
    // About 10 ms remain: sleep one less, then spin to the deadline.
    ASSERT_EQ(clock_.sleeps.size(), 1u);
    EXPECT_EQ(clock_.sleeps[0], 9u);
    EXPECT_GE(clock_.now, first);
    // The next deadline counts from the last one, not from when the wait returned, so a late
    // return does not add up over frames.
    EXPECT_EQ(pacer_.deadline, first + kPeriod);
}

TEST_F(FramePacingTest, SpinsWhenLessThanTwoMillisecondsRemain)
{
    frame_pacer_wait(&pacer_, kPeriodMs);
    clock_.now = pacer_.deadline - 1500;
    const uint64_t reads = clock_.reads;
    frame_pacer_wait(&pacer_, kPeriodMs);
    EXPECT_TRUE(clock_.sleeps.empty());
    // More than 100 reads within 1500 ticks show that the pacer polled the clock up to the
    // deadline instead of returning early.
    EXPECT_GT(clock_.reads - reads, 100u);
}

struct LateCase {
    const char* name;
    uint64_t periods_late;
    bool reanchored;
};

class LateFrameTest : public FramePacingTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateFrameTest, CatchesUpOnePeriodOrReanchors)
{
    frame_pacer_wait(&pacer_, kPeriodMs);
    const uint64_t deadline = pacer_.deadline;
    // Five periods late is 100000 ticks past the deadline.
    clock_.now = deadline + GetParam().periods_late * kPeriod;
    frame_pacer_wait(&pacer_, kPeriodMs);
    EXPECT_TRUE(clock_.sleeps.empty());
    // A small delay moves the deadline by one period, so later frames can catch up; a large one
    // drops the missed frames and starts again from the time just read.
    if (GetParam().reanchored)
        EXPECT_EQ(pacer_.deadline, clock_.now + kPeriod);
    else
        EXPECT_EQ(pacer_.deadline, deadline + kPeriod);
}

INSTANTIATE_TEST_SUITE_P(Lateness, LateFrameTest,
                         ::testing::Values(LateCase{"five", 5, false}, LateCase{"eleven", 11, false},
                                           LateCase{"twelve", 12, true}, LateCase{"hundred", 100, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramePacingTest, PeriodOfZeroOrLessNeverWaits)
{
    // Three calls each, because a first call does not wait in any case.
    for (double period : {0.0, -5.0, -1e300}) {
        for (int i = 0; i < 3; ++i)
            frame_pacer_wait(&pacer_, period);
    }
    EXPECT_TRUE(clock_.sleeps.empty());
}

TEST_F(FramePacingTest, SleepIsCutAndZeroReturnsAtOnce)
{
    psx_host_sleep_ms(0);
    psx_host_sleep_ms(5000000);
    psx_host_sleep_ms(7);
    // The zero leaves no entry, and 5000000 is cut to 1000000.
    EXPECT_EQ(clock_.sleeps, (std::vector<uint32_t>{1000000, 7}));
}

TEST_F(FramePacingTest, MonotonicMillisecondsFollowTheCounterOrTheTickCount)
{
    clock_.now = 123456789 - FakeClock::kReadStep;
    // 123456789 ticks are 123456.789 ms, and the fraction is dropped.
    EXPECT_EQ(psx_host_mono_ms(), 123456u);
    clock_.counter_ok = false;
    clock_.tick = 777;
    EXPECT_EQ(psx_host_mono_ms(), 777u);

    // Without a counter frequency the tick count is used, and the frequency is not asked again.
    clock_.counter_ok = true;
    clock_.frequency = 0;
    // Setting the clock again drops the frequency kept from before; otherwise the counter would
    // still be used here.
    psx_host_time_set_clock(&clock_);
    EXPECT_EQ(psx_host_mono_ms(), 777u);
    clock_.frequency = FakeClock::kFrequency;
    const int queries = clock_.frequency_queries;
    EXPECT_EQ(psx_host_mono_ms(), 777u);
    EXPECT_EQ(clock_.frequency_queries, queries);
}

TEST(HostClock, LinuxClockMovesForwardAndSleepsBriefly)
{
    platform::HostClock& clock = platform::host_clock_linux();
    ASSERT_NE(clock.counter_frequency(), 0u);
    uint64_t a = 0, b = 0;
    ASSERT_TRUE(clock.counter(&a));
    clock.sleep_ms(1);
    ASSERT_TRUE(clock.counter(&b));
    // One millisecond is 1000000 counts of a nanosecond counter. There is no upper bound, as the
    // host may sleep longer.
    EXPECT_GE(b - a, 1000000u);
}

}  // namespace
}  // namespace timing_test
