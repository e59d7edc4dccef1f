// Cycle batching, device servicing around events, the I/O synchronisation, lockstep replay and the
// idle-loop skip.
#include <numeric>

#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "tests/core/timing/timing_fixture.h"

namespace timing_test {
namespace {

inline constexpr uint32_t kIrqAtTarget = kTimerModeIrqAtTarget | kTimerModeRepeat;
inline constexpr uint32_t kMaxServiceDistance = 16384;

// Sum of all steps the fake SIO was given. The 64-bit start value makes the addition 64-bit too.
uint64_t advanced_total()
{
    const auto& a = fake_sio().advances;
    return std::accumulate(a.begin(), a.end(), uint64_t(0));
}

using CyclesTest = TimingTest;

// Nine single cycles stay in the batch and the tenth reaches the timer's target, which commits all
// ten.
TEST_F(CyclesTest, BatchIsCommittedAtTheServicePointOutsideBodies)
{
    program_timer(0, kIrqAtTarget | kTimerModeResetAtTarget, 10);
    // The counter is global, so the test compares with its value at the start.
    const uint64_t fired = g_timer_irq_fired[0];
    // Plans the first service point from the timer just programmed; the charges below are measured
    // against it.
    psx_devices_service_to_now();
    ASSERT_EQ(psx_next_service_cycle, 10u);

    for (int i = 1; i <= 9; ++i)
        psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 9u);
    // The getter adds the open batch to the committed count: 0 + 9.
    EXPECT_EQ(psx_get_cycle_count(), 9u);
    EXPECT_TRUE(fake_sio().advances.empty());

    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 10u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    // Checked as a sum, since the ten cycles may reach the devices in more than one step.
    EXPECT_EQ(advanced_total(), 10u);
    EXPECT_EQ(g_timer_irq_fired[0], fired + 1);

    psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 1u);
    EXPECT_LE(g_psx_cyc_batch_limit, kPsxCycBatchMax);
    EXPECT_EQ(g_psx_cyc_batch_limit, 10u);  // the distance to the next target
}

TEST_F(CyclesTest, BatchGrowsWithoutLimitInsideABody)
{
    psx_devices_service_to_now();
    // Marks a running body: charges then only add to the batch, and psx_cyc_bb_defer_end commits
    // the 200 cycles together.
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 200; ++i)
        psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 200u);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 200u);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 200u);
}

TEST_F(CyclesTest, ServiceSplitsTheStepAtAnEventSoItsCycleIsAOneCycleStep)
{
    program_timer(0, kIrqAtTarget, 40);
    // Cause shows only requests that I_MASK lets through; without this bit the last check would
    // fail although the timer fired.
    i_mask = 1u << PSX_IRQ_TIMER0;
    const uint64_t fired = g_timer_irq_fired[0];
    psx_devices_service_to_now();
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(100);
    psx_cyc_bb_defer_end();
    // With the target at 40, the 100 cycles split into 39 before the event, cycle 40 alone, and
    // the remaining 60.
    EXPECT_EQ(fake_sio().advances, (std::vector<uint32_t>{39, 1, 60}));
    EXPECT_EQ(g_timer_irq_fired[0], fired + 1);
    EXPECT_NE(i_stat & (1u << PSX_IRQ_TIMER0), 0u);
    EXPECT_NE(cpu_.cop0[kPsxCop0Cause] & (1u << 10), 0u);
}

TEST_F(CyclesTest, DevicesAreLookedAtAtLeastEvery16384Cycles)
{
    psx_devices_service_to_now();
    // No timer is programmed, so only the upper limit sets the service point: 16384 from cycle 0,
    // then 32768.
    EXPECT_EQ(psx_next_service_cycle, kMaxServiceDistance);
    psx_advance_cycles(kMaxServiceDistance);
    EXPECT_EQ(psx_next_service_cycle, 2 * kMaxServiceDistance);
}

TEST_F(CyclesTest, IoReadSeesDevicesAtTheExactCycle)
{
    psx_devices_service_to_now();
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(37);
    ASSERT_EQ(psx_cycle_count, 0u);
    // The read first commits the 37 batched cycles; otherwise the timer would still show its value
    // at cycle 0.
    EXPECT_EQ(psx_read_half(timer_reg(0, 0)), 37u);
    EXPECT_EQ(psx_cycle_count, 37u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(CyclesTest, LockstepReplayChargesOnlyInsideACycleReplay)
{
    ls_set_replay_active(1);
    // Replay is active but no cycle replay is open, so the charge is dropped.
    psx_advance_cycles_slow(100);
    EXPECT_EQ(psx_cycle_count, 0u);
    ASSERT_EQ(psx_cycle_replay_begin(500), 1);
    // A second begin is refused and leaves the open replay alone: the count goes on from 500 to
    // 600, not from 9.
    EXPECT_EQ(psx_cycle_replay_begin(9), 0);
    psx_cyc_charge(100);
    EXPECT_EQ(psx_cycle_count, 600u);
    EXPECT_TRUE(fake_sio().advances.empty());
    EXPECT_EQ(psx_cycle_replay_end(), 600u);
    // The count from before the replay is back; the 600 is handed out only as the result.
    EXPECT_EQ(psx_cycle_count, 0u);
    ls_set_replay_active(0);
    EXPECT_EQ(psx_cycle_replay_begin(500), 0);
}

TEST_F(CyclesTest, ConservativeModeStepsTheDevicesOneCycleAtATime)
{
    psx_set_event_step_conservative(1);
    psx_cyc_charge(4);
    EXPECT_EQ(psx_cycle_count, 4u);
    // One charge of four cycles reaches the devices as four single steps.
    EXPECT_EQ(fake_sio().advances, (std::vector<uint32_t>{1, 1, 1, 1}));
    psx_set_event_step_conservative(0);
}

// Each mode keeps charges off the plain growth of a body's batch while it runs, also when another
// mode starts and ends meanwhile; only replay and the conservative mode take the slow charge.
TEST_F(CyclesTest, EveryModeKeepsChargesOffTheBatchUntilItEnds)
{
    using ModeSetter = void (*)(int32_t);
    const ModeSetter modes[] = {ls_set_replay_active, psx_set_event_step_conservative, psx_set_in_device_service};
    g_psx_cyc_bb_defer = 1;
    for (ModeSetter mode : modes) {
        for (ModeSetter other : modes) {
            mode(1);
            EXPECT_EQ(psx_cyc_replay_or_conservative(), mode != psx_set_in_device_service);
            other(1);
            other(0);
            // When both are the same mode, other(0) has already ended it and charges are plain
            // again. A different mode's end must leave the first one in force.
            EXPECT_EQ(psx_cyc_charges_batch_only(1), mode == other);
            mode(0);
            EXPECT_TRUE(psx_cyc_charges_batch_only(1));
            EXPECT_FALSE(psx_cyc_replay_or_conservative());
        }
    }
    g_psx_cyc_bb_defer = 0;
}

TEST_F(CyclesTest, RestoreKeepsTheCountAndClearsTheScoreboard)
{
    psx_cycle_count = 12345;
    // An open batch belongs to the time before the restore and is dropped: the count stays 12345
    // and does not become 12352.
    g_psx_cyc_batch = 7;
    cpu_.ld_countdown[5] = 3;
    cpu_.ld_pending_target = 5;
    psx_cycles_resync_after_restore(&cpu_);
    EXPECT_EQ(psx_cycle_count, 12345u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(cpu_.ld_countdown[5], 0u);
    EXPECT_EQ(cpu_.ld_pending_target, kPsxLdNoRegister);
    EXPECT_EQ(cpu_.ld_last_target, kPsxLdNoRegister);
    // Both units count as ready at the restored cycle, so nothing waits on a result from before
    // the restore.
    EXPECT_EQ(cpu_.muldiv_ready_cycle, 12345u);
    EXPECT_EQ(cpu_.gte_ready_cycle, 12345u);
    // A service point of 0 lies behind the count, so the devices are due for service and a new
    // point gets planned.
    EXPECT_EQ(psx_next_service_cycle, 0u);
}

// An idle loop of 16 cycles per turn at one branch target, visited six times; before each visit
// the loop's register 8 is set by the case and the devices are brought to the current cycle.
struct IdleCase {
    const char* name;
    // Earlier visits see higher values: with 900 here, the first visit sees 905.
    uint32_t reg8_at_sixth;  // register 8 at the sixth visit; it drops by one per turn
    bool stores;             // the loop stores to RAM every turn
    // Cycles, not turns.
    uint32_t skipped;
    uint32_t reg8_after;
};

class IdleSkipTest : public TimingTest, public ::testing::WithParamInterface<IdleCase> {};

// Five visits let the skip logic observe the loop and must skip nothing; the sixth may jump ahead.
// By then 5 * 16 = 80 cycles have passed, and the timer's target is at 880.
TEST_P(IdleSkipTest, SkipsTurnsUpToTheNextEnabledInterrupt)
{
    constexpr uint32_t kLoopPc = 0x80012340;
    constexpr uint32_t kQuantum = 16;
    constexpr int kVisits = 6;
    const IdleCase& c = GetParam();
    g_idle_skip_enabled = 1;
    // The counter interrupt lies 800 cycles past the sixth visit.
    program_timer(0, kIrqAtTarget, kQuantum * (kVisits - 1) + 800);
    i_mask = 1u << PSX_IRQ_TIMER0;
    uint32_t skipped = 0;
    for (int visit = 1; visit <= kVisits; ++visit) {
        if (visit > 1)
            psx_advance_cycles(kQuantum);
        if (c.stores)
            psx_write_word(0x80001000, uint32_t(visit));
        psx_devices_mmio_sync();
        // Drops by one per visit, as the loop's own countdown would, so the change per turn is
        // regular.
        cpu_.gpr[8] = c.reg8_at_sixth + uint32_t(kVisits - visit);
        skipped = psx_idle_note_check(&cpu_, kLoopPc);
        if (visit < kVisits) {
            ASSERT_EQ(skipped, 0u) << "visit " << visit;
        }
    }
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(cpu_.gpr[8], c.reg8_after);
    // In the counting case this is 80 + 800 = 880, exactly the timer's target.
    EXPECT_EQ(psx_cycle_count, kQuantum * (kVisits - 1) + c.skipped);
    g_idle_skip_enabled = 0;
}

// Counting skips 800 / 16 = 50 turns, which takes register 8 from 900 to 850. With the register at
// 1 there is no whole run of turns to skip, and a loop that stores to RAM must run each turn for
// real.
INSTANTIATE_TEST_SUITE_P(Loops, IdleSkipTest,
                         ::testing::Values(IdleCase{"counting", 900, false, 800, 850},
                                           IdleCase{"counter_exhausted", 1, false, 0, 1},
                                           IdleCase{"storing", 900, true, 0, 900}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace timing_test
