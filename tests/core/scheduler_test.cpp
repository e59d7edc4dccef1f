// The thread scheduler under both switching forms, the kernel's system calls, the snapshot
// payload, the bail ledger and the fatal texts of the scheduler and the traps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "runtime/core/bail_ledger.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/traps.h"
#include "tests/core/sched_fixture.h"

namespace sched_test {
namespace {

using Trace = std::vector<std::string>;

std::string crash_text(const std::filesystem::path& folder)
{
    std::ifstream in(folder / "psx_crash.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SchedulerTest : public SchedTest {
protected:
    void TearDown() override
    {
        ::unsetenv("PSX_HLE_SCHEDULER");
        psx_hle_scheduler_reload_switch();
        SchedTest::TearDown();
    }

    // Registers, the two counters and both TCBs after a run.
    std::vector<uint32_t> machine_words()
    {
        std::vector<uint32_t> words(cpu_.gpr + 1, cpu_.gpr + kPsxGprCount);
        words.push_back(cpu_.hi);
        words.push_back(cpu_.lo);
        words.push_back(cpu_.cop0[kPsxCop0Sr]);
        words.push_back(psx_read_word(kCounterA));
        words.push_back(psx_read_word(kCounterB));
        for (uint32_t a = kTcbA; a < kTcbB + kTcbSize; a += 4)
            words.push_back(psx_read_word(a));
        return words;
    }

    std::vector<uint32_t> run_two_threads(const char* hle_switch)
    {
        if (hle_switch != nullptr)
            ::setenv("PSX_HLE_SCHEDULER", hle_switch, 1);
        else
            ::unsetenv("PSX_HLE_SCHEDULER");
        psx_hle_scheduler_reload_switch();
        make_threads();
        trace().clear();
        EXPECT_EQ(psx_scheduler_run(&cpu_), kSchedLeave);
        EXPECT_EQ(trace(), (Trace{"a", "b", "a-resume", "b-resume", "a-done"}));
        return machine_words();
    }
};

TEST_F(SchedulerTest, TwoThreadsEndAlikeUnderTheHighLevelSchedulerAndOnFibers)
{
    const std::vector<uint32_t> high_level = run_two_threads(nullptr);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 1);
    EXPECT_EQ(psx_read_word(kCounterA), 11u);
    EXPECT_EQ(psx_read_word(kCounterB), 22u);
    // The old thread's TCB keeps its resume point (its ra) and SR with the mode stack pushed.
    EXPECT_EQ(psx_read_word(kTcbB + kTcbResumePc), kThreadBResume);
    EXPECT_EQ(psx_read_word(kTcbA + kTcbSr), 0x404u);

    SetUp();
    const std::vector<uint32_t> fibers = run_two_threads("0");
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
    EXPECT_EQ(fibers, high_level);
}

TEST_F(SchedulerTest, ReturnToTheLauncherFromAThreadFiberUnwindsOnTheLoopsFiber)
{
    ::setenv("PSX_HLE_SCHEDULER", "0", 1);
    psx_hle_scheduler_reload_switch();
    make_threads();
    thread_b_leaves() = true;
    EXPECT_EQ(psx_scheduler_run(&cpu_), kSchedReturnToLauncher);
    EXPECT_EQ(trace(), (Trace{"a", "b"}));
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(g_in_scheduler_run, 0u);

    // The thread fibers were discarded with their frames: a new run starts clean.
    psx_clear_return_to_lobby();
    thread_b_leaves() = false;
    SetUp();
    EXPECT_EQ(run_two_threads("0").size(), machine_words().size());
}

TEST_F(SchedulerTest, ThreadSwitchMadeByAHandlerIsDeferredUntilACleanCheck)
{
    make_threads();
    psx_write_word(kTcbA + kTcbResumePc, kWorker);
    handler_script().switch_to = kTcbB;
    i_mask = 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    EXPECT_EQ(psx_scheduler_run(&cpu_), kSchedLeave);
    // The worker ran on in its own thread until its next check, which switched to B; B's
    // ChangeThread came back to the worker at that check's resume point.
    EXPECT_EQ(trace(), (Trace{"worker", "handler", "worker-cont", "b", "worker-cont", "b-resume"}));
    EXPECT_EQ(psx_defer_switch_pending(), 0);
}

TEST_F(SchedulerTest, ThreadSwitchMadeByAHandlerWithoutNativeFramesSwitchesAtOnce)
{
    make_threads();
    psx_write_word(kTcbA + kTcbResumePc, kQuiet);
    psx_write_word(kTcbA + kTcbSr, 0x400);  // interrupts off until the body enables them
    handler_script().switch_to = kTcbB;
    i_mask = 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    EXPECT_EQ(psx_scheduler_run(&cpu_), kSchedLeave);
    // The check at the end of the dispatch has no resume point: the handler returns to the
    // sentinel, and the switch unwinds to the loop, which runs B.
    EXPECT_EQ(trace(), (Trace{"quiet", "handler", "sentinel", "b", "quiet", "b-resume"}));
}

TEST_F(SchedulerTest, DeferredSwitchIsDroppedWhenItsThreadIsNoLongerCurrent)
{
    make_threads();
    psx_write_word(kTcbA + kTcbResumePc, kWorker);
    handler_script().switch_to = kTcbB;
    i_mask = 1;
    cpu_.cop0[kPsxCop0Sr] = 0x401;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    // A check deep in native code (a dispatch frame below it) defers the switch.
    g_psx_dispatch_depth = 1;
    psx_check_interrupts_at(&cpu_, kWorkerCont);
    g_psx_dispatch_depth = 0;
    EXPECT_EQ(psx_defer_switch_pending(), 1);
    EXPECT_EQ(psx_sched_current_tcb(&cpu_), kTcbA);
    psx_check_interrupts(&cpu_);  // no recorded point: it stays pending
    EXPECT_EQ(psx_defer_switch_pending(), 1);
    psx_write_word(kCurrentWord, kTcbB);
    psx_check_interrupts(&cpu_);
    EXPECT_EQ(psx_defer_switch_pending(), 0);
}

TEST_F(SchedulerTest, CriticalSections)
{
    struct Case {
        uint32_t a0, sr_before, sr_after, v0;
    };
    const Case cases[] = {{1, 0x401, 0x400, 1}, {1, 0x400, 0x400, 0}, {2, 0x000, 0x401, 0}};
    for (const Case& c : cases) {
        cpu_.gpr[kPsxRegA0] = c.a0;
        cpu_.cop0[kPsxCop0Sr] = c.sr_before;
        cpu_.pc = 0x80012340;
        EXPECT_EQ(psx_syscall(&cpu_, 0), 0);
        EXPECT_EQ(cpu_.cop0[kPsxCop0Sr], c.sr_after);
        EXPECT_EQ(cpu_.gpr[kPsxRegV0], c.v0);
        EXPECT_EQ(cpu_.pc, 0u);
        EXPECT_EQ(g_pc0_reason, kPc0CriticalSection);
    }
}

TEST_F(SchedulerTest, ChangeThreadWithUnusableArgumentsOrToItselfDoesNotSwitch)
{
    make_threads();
    psx_write_word(kTcbA + kTcbRegs + 4 * 16, 0xAAAA0016);
    psx_write_word(kTcbA + kTcbResumePc, 0x80045670);
    cpu_.gpr[kPsxRegA0] = 3;
    // To itself: result 0 and the resume PC as the caller set it.
    cpu_.gpr[kPsxRegA1] = kTcbA;
    cpu_.pc = 0xBFC0AAA0;
    EXPECT_EQ(psx_syscall(&cpu_, 0), 0);
    EXPECT_EQ(cpu_.pc, 0xBFC0AAA0u);
    // 100 bytes past the table base: the current thread reloads its saved context.
    cpu_.gpr[kPsxRegA1] = kTcbBase + 100;
    EXPECT_EQ(psx_syscall(&cpu_, 0), 1);
    EXPECT_EQ(cpu_.gpr[16], 0xAAAA0016u);
    EXPECT_EQ(cpu_.pc, 0x80045670u);
    EXPECT_EQ(psx_sched_current_tcb(&cpu_), kTcbA);
}

TEST_F(SchedulerTest, RestoringATcbLeavesK0AtItsResumePc)
{
    make_threads();
    psx_write_word(kTcbB + kTcbRegs + 4 * 26, 0x0BADBAD0);
    cpu_.gpr[26] = 0;
    EXPECT_EQ(psx_restore_context_from_tcb(&cpu_, kTcbB), kThreadB);
    EXPECT_EQ(cpu_.gpr[26], kThreadB);
    EXPECT_EQ(cpu_.cop0[kPsxCop0Sr], 0x401u);
}

TEST_F(SchedulerTest, SnapshotPayloadChecks)
{
    make_threads();
    uint8_t payload[kSchedulerSnapshotBytes] = {};
    g_sched_return_tcb = kTcbB;
    psx_scheduler_snapshot_write(payload, sizeof payload);
    g_sched_return_tcb = 0;
    EXPECT_EQ(psx_scheduler_snapshot_read(payload, sizeof payload, &cpu_), 1);
    EXPECT_EQ(psx_scheduler_snapshot_return_tcb(), kTcbB);
    EXPECT_EQ(psx_scheduler_snapshot_read(payload, 12, &cpu_), 0);
    payload[8] = 1;
    EXPECT_EQ(psx_scheduler_snapshot_read(payload, sizeof payload, &cpu_), 0);
    const uint8_t zero[kSchedulerSnapshotBytes] = {};
    EXPECT_EQ(psx_scheduler_snapshot_read(zero, sizeof zero, &cpu_), 1);
    EXPECT_EQ(psx_scheduler_snapshot_return_tcb(), 0u);
    // Outside the loop a snapshot point refuses without unwinding.
    EXPECT_EQ(psx_scheduler_snapshot_at(0x80010000), 0);
}

TEST(BailLedger, SeventeenKeysOnOneHomeSlot)
{
    // With site ra 0, wild PCs that are multiples of 1,024 all hash to slot 0.
    for (uint32_t k = 1; k <= 17; ++k)
        psx_bail_record(0, 0x100, k * 1024, 0x200);
    uint32_t ra = 1, pc = 0, unique = 0;
    uint64_t count = 0;
    psx_bail_ledger_top(&ra, &pc, nullptr, nullptr, &count, &unique);
    EXPECT_EQ(unique, 16u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(pc, 1024u);
    EXPECT_EQ(ra, 0u);
}

TEST_F(SchedulerTest, FatalTexts)
{
    struct Case {
        const char* name;
        void (*run)(CPUState*);
        const char* text;
    };
    const Case cases[] = {
        {"sentinel save", [](CPUState* cpu) { psx_save_context_to_tcb(cpu, kTcbA, kPsxExceptionSentinel); },
         "fatal: exception sentinel 0x80000048 persisted in TCB 0x80002000 resume PC (save_context_to_tcb)\n"},
        {"syscall without handler",
         [](CPUState* cpu) {
             psx_write_word(0x80000080, 0);
             cpu->gpr[kPsxRegA0] = 0;
             cpu->pc = 0x80012344;
             psx_syscall(cpu, 0);
         },
         "SYSCALL 0 with no handler @ PC=0x80012344\n"},
        {"resume PC 0 in a TCB",
         [](CPUState* cpu) {
             psx_write_word(kTcbA + kTcbResumePc, 0);
             psx_scheduler_run(cpu);
         },
         "scheduler: TCB 0x80002000 has non-dispatchable resume PC 0x00000000\n"},
        {"break", [](CPUState* cpu) { psx_break(cpu, 0x12345, 0x80011110); }, "BREAK @ PC=0x80011110, code=0x12345\n"},
    };
    make_threads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder_.path() / "psx_crash.txt");
        EXPECT_EXIT((enter_folder(), c.run(&cpu_)), testing::ExitedWithCode(1), "");
        EXPECT_EQ(crash_text(folder_.path()), c.text);
    }
}

}  // namespace
}  // namespace sched_test
