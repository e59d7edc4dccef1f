// The root counters: clock sources, target and wrap events, pulse and toggle interrupts, the
// distance to the next interrupt, and the snapshot section.
#include <array>

#include "runtime/timers/timers.h"
#include "tests/core/timing/timing_fixture.h"

namespace timing_test {
namespace {

// Drives the three root counters through their registers and timers_advance, then compares the
// count, the leftover clock fraction, the mode bits and the interrupt requests with values worked
// out by hand. Each test starts from the fixture's SetUp, which runs timers_init. A test programs
// a counter, advances it, and reads the result either through the registers or straight from the
// shared globals timers, timer_frac, g_timer_irq_fired and i_stat. The order matters: a mode write
// zeroes the count, so a starting count is written last, and a mode read clears the reached bits.
inline constexpr uint32_t kReset = kTimerModeResetAtTarget;
inline constexpr uint32_t kAtTarget = kTimerModeIrqAtTarget;
inline constexpr uint32_t kAtWrap = kTimerModeIrqAtWrap;
inline constexpr uint32_t kRepeat = kTimerModeRepeat;
inline constexpr uint32_t kToggle = kTimerModeToggle;
inline constexpr uint32_t kSource1 = kTimerModeSource0;  // mode bit 8
inline constexpr uint32_t kSource2 = kTimerModeSource1;  // mode bit 9

using TimersTest = TimingTest;

uint16_t count_of(int n) { return uint16_t(timers_read(timer_reg(n, 0))); }

// One clock setting, with the whole counts expected after the given cycles and the cycles left
// over towards the next count.
struct SourceCase {
    int counter;
    uint32_t mode;
    uint32_t cycles;
    uint16_t count;
    uint32_t fraction;
};

class ClockSourceTest : public TimingTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ClockSourceTest, CountsOnePerDividedCycles)
{
    const SourceCase& c = GetParam();
    program_timer(c.counter, c.mode, 0);
    timers_advance(c.cycles);
    EXPECT_EQ(count_of(c.counter), c.count);
    EXPECT_EQ(timer_frac[c.counter], c.fraction);
}

// The same source bit means different things per counter. On counter 0 kSource1 divides by 5, so
// 23 cycles give 4 counts and 3 left over; on counter 1 it divides by 2146. Counter 2 divides by 8
// only when kSource2 is set (17 cycles give 2 and 1 over), while kSource1 alone leaves it counting
// every cycle.
INSTANTIATE_TEST_SUITE_P(Sources, ClockSourceTest,
                         ::testing::Values(SourceCase{0, 0, 1234, 1234, 0}, SourceCase{0, kSource1, 23, 4, 3},
                                           SourceCase{1, kSource1, 2146 * 3 + 5, 3, 5},
                                           SourceCase{1, kSource2, 77, 77, 0}, SourceCase{2, kSource2, 7, 0, 7},
                                           SourceCase{2, kSource2, 8, 1, 0}, SourceCase{2, kSource1, 8, 8, 0},
                                           SourceCase{2, kSource1 | kSource2, 17, 2, 1}));

TEST_F(TimersTest, EightCyclesOfTheDividedClockCountOnce)
{
    program_timer(2, kSource2, 0);
    timers_advance(7);
    EXPECT_EQ(count_of(2), 0u);
    // The 7 cycles of the first call must carry over in timer_frac, or this single cycle could not
    // complete a count.
    timers_advance(1);
    EXPECT_EQ(count_of(2), 1u);
    EXPECT_EQ(timer_frac[2], 0u);
}

TEST_F(TimersTest, ModeWriteResetsAndTheReachedBitsClearOnRead)
{
    program_timer(0, kAtTarget, 0x10);
    timers_advance(0x20);
    // By now the count has passed its target of 0x10, so both a nonzero count and a reached bit
    // are there for the write to clear.
    timers_write(timer_reg(0, 4), 0xFFFF);
    EXPECT_EQ(count_of(0), 0u);
    const uint32_t mode = timers_read(timer_reg(0, 4));
    // Only the low ten bits of 0xFFFF are kept. kTimerModeNoIrq reads as set, and the reached bits
    // stay clear even though the written value had them on.
    EXPECT_EQ(mode, 0x3FFu | kTimerModeNoIrq);

    program_timer(0, 0, 0x10);
    timers_advance(0x11);
    EXPECT_NE(timers_read(timer_reg(0, 4)) & kTimerModeReachedTarget, 0u);
    // The read just before cleared the bit, so a second read must find it gone.
    EXPECT_EQ(timers_read(timer_reg(0, 4)) & kTimerModeReachedTarget, 0u);
    // Offset 0xC holds no register, and 0x1F801130 would be a fourth counter; both read as zero.
    EXPECT_EQ(timers_read(timer_reg(0, 0xC)), 0u);
    EXPECT_EQ(timers_read(0x1F801130), 0u);
}

// Counter 0 on the system clock from count 0, advanced by `counts`.
struct ModeCase {
    // Becomes part of the gtest test name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    uint32_t mode;
    uint16_t target;
    uint32_t counts;
    // Requests seen in i_stat, which in toggle mode are fewer than the target events: 0x400 counts
    // with a target of 0x100 reach it four times but request twice.
    uint64_t interrupts;
    uint16_t count_after;
    uint32_t mode_bits_after;  // mode bits 4 and 5 afterwards
};

class CounterModeTest : public TimingTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CounterModeTest, RaisesItsInterrupts)
{
    const ModeCase& c = GetParam();
    program_timer(0, c.mode, c.target);
    const uint64_t fired = g_timer_irq_fired[0];
    uint64_t raised = 0;
    // Raise one step at a time so every raised request can be seen and acknowledged.
    for (uint32_t i = 0; i < c.counts; ++i) {
        timers_advance(1);
        if (i_stat & (1u << PSX_IRQ_TIMER0)) {
            ++raised;
            i_stat = 0;
        }
    }
    EXPECT_EQ(raised, c.interrupts);
    // A lower bound only, because the loop counts requests in i_stat while this counter is kept by
    // the timer code.
    EXPECT_GE(g_timer_irq_fired[0] - fired, c.interrupts);
    EXPECT_EQ(count_of(0), c.count_after);
    EXPECT_EQ(timers[0].mode & (kAtTarget | kAtWrap), c.mode_bits_after);
    EXPECT_NE(timers[0].mode & kTimerModeNoIrq, 0u);  // pulse mode reads 1 between events
}

// With reset the period equals the target, so 0x300 counts reach 0x100 three times and end at 0.
// Without reset, a target of 0x10 is met at 0x10 and again at 0x10010, and 0x10020 counts leave
// 0x20. Without repeat, the first interrupt also clears the enable bit, hence the expected 0.
INSTANTIATE_TEST_SUITE_P(
    Modes, CounterModeTest,
    ::testing::Values(ModeCase{"repeat_pulse", kReset | kAtTarget | kRepeat, 0x100, 0x300, 3, 0, kAtTarget},
                      ModeCase{"one_shot", kReset | kAtTarget, 0x100, 0x300, 1, 0, 0},
                      ModeCase{"toggle_repeat", kReset | kAtTarget | kRepeat | kToggle, 0x100, 0x400, 2, 0, kAtTarget},
                      ModeCase{"wrap_repeat", kAtWrap | kRepeat, 0, 0x20000, 2, 0, kAtWrap},
                      ModeCase{"target_without_reset", kAtTarget | kRepeat, 0x10, 0x10020, 2, 0x20, kAtTarget}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimersTest, BulkAdvanceFiresLikeSingleSteps)
{
    program_timer(0, kReset | kAtTarget | kRepeat, 0x100);
    const uint64_t fired = g_timer_irq_fired[0];
    // One call spans three whole periods, and each must fire rather than collapse into a single
    // event.
    timers_advance(0x300);
    EXPECT_EQ(g_timer_irq_fired[0], fired + 3);
    EXPECT_EQ(count_of(0), 0u);
}

TEST_F(TimersTest, TargetZeroIsReachedAtTheWrapBeforeTheWrapEvent)
{
    program_timer(0, kAtTarget | kAtWrap, 0);
    // Sixteen counts short of the wrap, so the advance lands exactly on 0, which is both the
    // target and the wrap.
    timers_write(timer_reg(0, 0), 0xFFF0);
    const uint64_t fired = g_timer_irq_fired[0];
    timers_advance(0x10);
    // The target event fires first and, without repeat, switches both interrupts off.
    EXPECT_EQ(g_timer_irq_fired[0], fired + 1);
    // Read from the struct, since a register read would clear the reached bits before the next
    // check. Both events are recorded although only one fired.
    EXPECT_NE(timers[0].mode & kTimerModeReachedTarget, 0u);
    EXPECT_NE(timers[0].mode & kTimerModeReachedWrap, 0u);
}

TEST_F(TimersTest, CyclesToIrqByEnabledCounter)
{
    const uint32_t all = 0xFFFFFFFF;
    EXPECT_EQ(timers_cycles_to_irq(all), 0xFFFFFFFFu);
    program_timer(0, kAtWrap, 0);
    timers_write(timer_reg(0, 0), 0xFFF0);
    EXPECT_EQ(timers_cycles_to_irq(1u << PSX_IRQ_TIMER0), 16u);
    EXPECT_EQ(timers_cycles_to_irq(0), 0xFFFFFFFFu);
    EXPECT_EQ(timers_cycles_to_irq(1u << PSX_IRQ_TIMER1), 0xFFFFFFFFu);

    program_timer(0, kAtWrap | kSource1, 0);
    timers_write(timer_reg(0, 0), 0xFFF0);
    // 16 counts remain at 5 cycles each, giving 80. The 3 cycles advanced next complete no count,
    // yet the distance must still drop to 77.
    EXPECT_EQ(timers_cycles_to_irq(all), 80u);
    timers_advance(3);
    EXPECT_EQ(timers_cycles_to_irq(all), 77u);

    // A count at its target needs a full turn.
    program_timer(1, kAtTarget, 0x1234);
    timers_write(timer_reg(1, 0), 0x1234);
    // The mask leaves out counter 0, which is still armed and much nearer.
    EXPECT_EQ(timers_cycles_to_irq(1u << PSX_IRQ_TIMER1), 65536u);
    // The horizontal-blank source counts once per 2,146 cycles.
    program_timer(1, kAtTarget | kSource1, 0x1234);
    EXPECT_EQ(timers_cycles_to_irq(1u << PSX_IRQ_TIMER1), 0x1234u * 2146u);
}

TEST_F(TimersTest, SnapshotSectionRoundTrips)
{
    program_timer(0, kAtTarget | kSource1, 0x0123);
    program_timer(1, kToggle | kAtTarget | kRepeat | kReset, 3);
    program_timer(2, kSource2, 0xBEEF);
    // Leaves varied state to save: counter 0 at 2469, counter 1 after 4115 target events, and
    // counter 2 at 1543 with a fraction of 1.
    timers_advance(12345);
    std::array<uint8_t, kTimersSectionSize> saved{};
    timers_section_save(saved.data());

    // Field order: counts, modes, targets, toggles, fractions.
    EXPECT_EQ(saved[0] | saved[1] << 8, count_of(0));
    EXPECT_EQ(uint32_t(saved[6] | saved[7] << 8), timers[0].mode);
    // Three 2-byte counts fill bytes 0 to 5 and three 4-byte modes fill 6 to 17, so targets begin
    // at 18, toggles at 24 and fractions at 36. Byte 28 is thus counter 1's toggle and byte 44
    // counter 2's fraction.
    EXPECT_EQ(saved[18] | saved[19] << 8, 0x0123);
    EXPECT_EQ(saved[28], timers[1].toggle);
    EXPECT_EQ(saved[44], timer_frac[2]);

    const RootCounter before[3] = {timers[0], timers[1], timers[2]};
    const uint32_t frac_before[3] = {timer_frac[0], timer_frac[1], timer_frac[2]};
    // Wipes the live counters so that matching values can only come from the load.
    timers_init();
    ASSERT_TRUE(timers_section_load(saved.data(), saved.size()));
    for (int n = 0; n < kTimerCount; ++n) {
        EXPECT_EQ(timers[n].count, before[n].count);
        EXPECT_EQ(timers[n].mode, before[n].mode);
        EXPECT_EQ(timers[n].target, before[n].target);
        EXPECT_EQ(timers[n].toggle, before[n].toggle);
        EXPECT_EQ(timer_frac[n], frac_before[n]);
    }
    std::array<uint8_t, kTimersSectionSize> again{};
    timers_section_save(again.data());
    EXPECT_EQ(again, saved);

    timers_init();
    // A section one byte short is refused, and the target still reading 0 instead of 0xBEEF shows
    // that counter 2's target was not loaded.
    EXPECT_FALSE(timers_section_load(saved.data(), saved.size() - 1));
    EXPECT_EQ(timers[2].target, 0u);
}

// The distance to the next interrupt against the one asked again after advances shorter than it:
// where the counters report it steady it falls by exactly each advance; a counter that interrupts
// only at the wrap but resets at its target lengthens its wrap distance on the way, and says so.
struct SteadyCase {
    // Printed only when a check fails, so spaces are fine here.
    const char* name;
    int counter;
    uint32_t mode;
    uint16_t target;
    uint32_t lead;  // cycles run before the distance is taken
    bool steady;
};

TEST_F(TimersTest, ASteadyDistanceFallsByExactlyTheAdvance)
{
    const SteadyCase cases[] = {
        {"none armed", 0, 0, 0, 0, true},
        {"target", 0, kAtTarget | kRepeat, 0x100, 0x20, true},
        {"target behind the count, through the wrap", 0, kAtTarget | kRepeat, 0x10, 0x80, true},
        {"wrap", 0, kAtWrap | kRepeat, 0x10, 0xFF00, true},
        {"target and wrap with reset, system clock / 8", 2, kAtTarget | kAtWrap | kReset | kRepeat | kSource2, 0x40,
         5, true},
        {"hblank source", 1, kAtTarget | kRepeat | kSource1, 3, 100, true},
        {"toggle", 0, kAtTarget | kToggle | kRepeat | kReset, 0x30, 0x31, true},
        {"wrap after a reset at the target", 0, kAtWrap | kReset | kRepeat, 0x100, 0, false},
    };
    for (const SteadyCase& c : cases) {
        timers_init();
        program_timer(c.counter, c.mode, c.target);
        timers_advance(c.lead);
        const uint32_t d = timers_cycles_to_irq(0xFFFFFFFF);
        EXPECT_EQ(timers_irq_distance_steady(), c.steady) << c.name;
        uint16_t counts[kTimerCount], targets[kTimerCount];
        uint32_t modes[kTimerCount], toggles[kTimerCount], fractions[kTimerCount];
        // Saves the state at which d was taken, so that every step length below starts from the
        // same point instead of adding to the last.
        timers_get_snapshot(counts, modes, targets, toggles, fractions);
        bool falls = true;
        // 0x101 steps just past the 0x100 target of the last case: the reset puts the count back
        // at 1, so the wrap is 0xFFFF away and not 0xFEFF.
        for (uint32_t k : {1u, 0x101u, d / 2, d - 1}) {
            // A step that reaches the interrupt would measure the following one. The "target" case
            // has d = 0xE0, so 0x101 is skipped there.
            if (k >= d)
                continue;
            timers_set_snapshot(counts, modes, targets, toggles, fractions);
            timers_advance(k);
            const uint32_t again = timers_cycles_to_irq(0xFFFFFFFF);
            // With nothing armed the distance is a marker, not a number of cycles, and must stay
            // unchanged. One mismatch at any step length is enough to make falls false.
            falls = falls && again == (d == kPsxNoEvent ? d : d - k);
        }
        EXPECT_EQ(falls, c.steady) << c.name;
    }
}

}  // namespace
}  // namespace timing_test
