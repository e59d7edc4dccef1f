// Loops that only poll RAM, charged at once once they settle, against the same run with every turn
// run and against the interpreter: the translated test BIOS boots a translated program that waits
// for vblanks in loops of its own (one that settles, one that counts its turns, one that polls with
// a byte load) and keeps root counter 2's value after each wait. Every wait spans device services and several interrupt-check
// polls, so the charged stretches end at both; the runs must agree to the cycle in RAM, VRAM and SPU
// RAM (and the generated runs also in the registers and the interrupt check's counters).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/core/interrupts_checks.h"
#include "runtime/core/psx_poll_loop.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/session_hooks.h"
#include "runtime/gpu/gpu.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/e2e/programs/e2e_poll_layout.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace e2e_test {
namespace {

// Three waits a frame and a few vblanks more, so that every mark is kept before the stop.
inline constexpr uint32_t kVblanks = 3 * FXP_FRAMES + 2;
inline constexpr uint32_t kPollPeriod = kPsxCheckPollPeriodMask + 1;

// What the interrupt check counts, and the turns charged without running them.
struct Counters {
    uint64_t entry = 0, fast_sr = 0, fast_none = 0, checks = 0, eval = 0, delivered = 0;
    uint64_t maintenance = 0, charged = 0, settles = 0;
    uint64_t skip_none = 0;  // checks that found no delivery needed
};

Counters read_counters()
{
    Counters c;
    psx_interrupt_check_path_diag(&c.entry, &c.fast_sr, &c.fast_none, &c.checks, &c.eval, &c.delivered);
    c.maintenance = psx_interrupt_fast_maintenance();
    c.charged = psx_poll_loop_turns_charged();
    c.settles = psx_poll_loop_settles();
    psx_interrupt_delivery_diag(nullptr, nullptr, &c.skip_none, nullptr, nullptr, nullptr);
    return c;
}

struct PollRun {
    RunResult result;
    std::vector<uint32_t> marks;
    Counters counted;  // over the run (the full and fast check counts start again at each boot)
};

class PollLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(load_fixture(CORVANE_GUEST_ELF_e2e_poll, CORVANE_GUEST_EXE_e2e_poll, &fixture_, &error)) << error;
        ::setenv("PSX_FORCE_INTERP", "1", 1);
    }

    void TearDown() override
    {
        ::unsetenv("PSX_FORCE_INTERP");
        g_psx_poll_settle = 1;
        psx_poll_loop_forget();
        ::unsetenv("PSX_HLE_SCHEDULER");
        psx_hle_scheduler_reload_switch();
    }

    PollRun run(bool settle, bool interpreted = false)
    {
        g_psx_poll_settle = settle ? 1 : 0;
        psx_poll_loop_forget();
        const Counters before = read_counters();
        PollRun out;
        // As a launch does: a run that ended from inside a deferred present left its guard set.
        gpu_vblank_clear_deferred_present();
        RunOptions o{kVblanks, true, false};
        o.text_image = !interpreted;
        out.result = run_machine(fixture_, o);
        const Counters after = read_counters();
        out.counted = {after.entry - before.entry, after.fast_sr - before.fast_sr,
                       after.fast_none - before.fast_none, after.checks,
                       after.eval - before.eval, after.delivered - before.delivered,
                       after.maintenance, after.charged - before.charged, after.settles - before.settles,
                       after.skip_none - before.skip_none};
        const uint32_t marks = fixture_symbol(fixture_, "fx_marks");
        for (uint32_t i = 0; i < FXP_FRAMES * FXP_MARKS_PER_FRAME; ++i)
            out.marks.push_back(out.result.word(marks + 4 * i));
        return out;
    }

    corvane_test::TempWorkingFolder folder_{"corvane_poll_loop"};
    Fixture fixture_;
};

// What the guest shows: the marks, the stop cycle, RAM, VRAM and SPU RAM.
void expect_same_guest(const PollRun& a, const PollRun& b)
{
    EXPECT_EQ(a.marks, b.marks);
    EXPECT_EQ(a.result.callbacks, b.result.callbacks);
    EXPECT_EQ(a.result.cycles_at_stop, b.result.cycles_at_stop);
    EXPECT_EQ(a.result.ram_digest, b.result.ram_digest);
    EXPECT_EQ(a.result.vram_digest, b.result.vram_digest);
    EXPECT_EQ(a.result.spu_digest, b.result.spu_digest);
}

// Two runs of the generated code: also the registers at the stop and the interrupt check's counters.
void expect_same_machine(const PollRun& a, const PollRun& b)
{
    expect_same_guest(a, b);
    EXPECT_EQ(a.result.register_digest, b.result.register_digest);
    EXPECT_EQ(a.counted.entry, b.counted.entry);
    EXPECT_EQ(a.counted.fast_sr, b.counted.fast_sr);
    EXPECT_EQ(a.counted.fast_none, b.counted.fast_none);
    EXPECT_EQ(a.counted.checks, b.counted.checks);
    EXPECT_EQ(a.counted.eval, b.counted.eval);
    EXPECT_EQ(a.counted.delivered, b.counted.delivered);
    EXPECT_EQ(a.counted.maintenance, b.counted.maintenance);
    EXPECT_EQ(a.counted.skip_none, b.counted.skip_none);
}

TEST_F(PollLoopTest, ChargedTurnsEndEveryWaitAtTheCycleTheTurnsRunOneByOneEndIt)
{
    // The interpreter (which checks interrupts its own way, so its counters and the registers it
    // stops with are its own) runs the program first: once the text image is registered the
    // generated functions run wherever RAM still equals it.
    const PollRun interpreted = run(true, true);
    const PollRun turn_by_turn = run(false);
    const PollRun settled = run(true);
    EXPECT_GT(interpreted.result.interpreted_insns, FXP_FRAMES * kPollPeriod);
    EXPECT_EQ(interpreted.counted.charged, 0u);
    EXPECT_EQ(turn_by_turn.counted.charged, 0u);
    expect_same_guest(interpreted, settled);
    expect_same_machine(turn_by_turn, settled);

    // Every mark was kept, and the counting loop turned thousands of times a wait.
    ASSERT_EQ(settled.marks.size(), FXP_FRAMES * FXP_MARKS_PER_FRAME);
    EXPECT_EQ(settled.result.word(fixture_symbol(fixture_, "fx_frames")), FXP_FRAMES);
    for (uint32_t frame = 0; frame < FXP_FRAMES; ++frame)
        EXPECT_GT(settled.marks[frame * FXP_MARKS_PER_FRAME + 1], kPollPeriod) << "frame " << frame;
    // Most turns were charged, in stretches cut by more polls than there were waits, and by
    // services more often still.
    const uint64_t polls = settled.counted.maintenance / kPollPeriod;
    EXPECT_GT(polls, 3 * FXP_FRAMES);
    EXPECT_GT(settled.counted.settles, 2 * polls);
    EXPECT_GT(settled.counted.charged, settled.counted.fast_none / 2);
}

// Under netplay every check takes its whole path; with nothing pending and no present waiting it
// too ends as the same counts at every turn, and the charged turns count them.
TEST_F(PollLoopTest, UnderNetplayTheWholeChecksOfChargedTurnsAreCountedAsTheyWouldRun)
{
    psx_netplay_set_active(1);
    const PollRun turn_by_turn = run(false);
    const PollRun settled = run(true);
    psx_netplay_set_active(0);
    EXPECT_EQ(turn_by_turn.counted.charged, 0u);
    expect_same_machine(turn_by_turn, settled);
    EXPECT_EQ(settled.result.word(fixture_symbol(fixture_, "fx_frames")), FXP_FRAMES);
    EXPECT_GT(settled.counted.skip_none, settled.counted.fast_none / 2);
    EXPECT_GT(settled.counted.charged, settled.counted.fast_none / 2);
}

}  // namespace
}  // namespace e2e_test
