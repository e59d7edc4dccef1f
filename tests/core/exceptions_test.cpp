// Interrupt checks and exception delivery through a RAM exception vector, an RFE handler and an
// interrupted worker written in the continuation form of generated code.
#include <gtest/gtest.h>

#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/interrupts_checks_internal.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/dispatch.h"
#include "tests/core/sched_fixture.h"

namespace sched_test {
namespace {

using Trace = std::vector<std::string>;

class ExceptionTest : public SchedTest {
protected:
    void raise_vblank(uint32_t sr)
    {
        i_mask = 1;
        cpu_.cop0[kPsxCop0Sr] = sr;
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
    }
    const IrqContextRecord& last_record() const
    {
        return interrupts_irqctx_ring()[(g_irqctx_seq - 1) & (kIrqContextRingSize - 1)];
    }
};

TEST_F(ExceptionTest, DeliveryRunsTheVectorsHandlerAndTheReturnRestoresTheInterruptedRegisters)
{
    raise_vblank(0x401);
    psx_dispatch(&cpu_, kWorker);
    EXPECT_EQ(trace(), (Trace{"worker", "handler", "worker-cont"}));
    EXPECT_EQ(handler_k0(), (std::vector<uint32_t>{kHandler}));
    // The handler returned to the EPC: the worker goes on with its own registers.
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 0x1111u);
    EXPECT_EQ(cpu_.gpr[3], 0x2222u);
    EXPECT_EQ(cpu_.gpr[kPsxRegRa], 0x3333u);
    EXPECT_EQ(cpu_.cop0[kPsxCop0Epc], kWorkerCont);
    EXPECT_EQ(cpu_.cop0[kPsxCop0Sr], 0x401u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(exception_nest_depth, 0);
    const IrqContextRecord& rec = last_record();
    EXPECT_EQ(rec.epc, kWorkerCont);
    EXPECT_EQ(rec.candidate_pc, kWorkerCont);
    EXPECT_EQ(rec.escape_reason, kExcEscapeRfe);
    EXPECT_EQ(rec.restored, 1u);
    EXPECT_EQ(rec.same_thread, 1u);
    EXPECT_EQ(rec.v0_exit, 0xDEAD0002u);
    EXPECT_EQ(rec.v0_saved, 0x1111u);
    EXPECT_EQ(rec.vblank, 1u);
    EXPECT_EQ(psx_interrupt_last_outcome(), kIrqOutcomeDelivered);
    // The handler acknowledged the request: the short cooldown.
    EXPECT_EQ(post_exception_cooldown_until, psx_get_cycle_count() + 128);
}

TEST_F(ExceptionTest, VectorDecodeGivesTheHandlerAndItsRegister)
{
    struct Case {
        uint32_t w0, w1, sr;
        const char* ran;
        uint32_t k0;
    };
    const Case cases[] = {
        {0x3C1A8000, 0x275A1000, 0x401, "low-handler", kLowHandler},       // lui k0,0x8000 / addiu k0,k0,0x1000
        {0x3C1A8001, 0x275A9000, 0x401, "neg-handler", kNegHandler},       // the low half is sign-extended
        {0x3C1A8000, 0x275A1000, 0x401 | (1u << 22), "rom-handler", 0x77},  // BEV: ROM handler, k0 untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ran);
        trace().clear();
        handler_k0().clear();
        post_exception_cooldown_until = 0;
        set_vector(c.w0, c.w1);
        cpu_.gpr[26] = 0x77;
        raise_vblank(c.sr);
        psx_dispatch(&cpu_, kWorker);
        EXPECT_EQ(trace(), (Trace{"worker", c.ran, "worker-cont"}));
        EXPECT_EQ(handler_k0(), (std::vector<uint32_t>{c.k0}));
    }
}

TEST_F(ExceptionTest, CheckPathsByStatusRegister)
{
    struct Case {
        uint32_t sr, cause_soft, pending;
        bool delivers;
    };
    const Case cases[] = {
        {0x401, 0, 1, true},      // IEc and IM2 with an unmasked request
        {0x400, 0, 1, false},     // IEc clear: fast SR path
        {0x001, 0, 1, false},     // IM2 clear: fast SR path
        {0x101, 0x100, 0, true},  // a software interrupt with I_STAT empty
        {0x001, 0, 0, false},     // nothing at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "sr " << c.sr << " pending " << c.pending);
        trace().clear();
        post_exception_cooldown_until = 0;
        i_mask = 1;
        i_stat = c.pending;
        cpu_.cop0[kPsxCop0Sr] = c.sr;
        cpu_.cop0[kPsxCop0Cause] = c.cause_soft;
        psx_irq_refresh_cause_ip2();
        uint64_t fast_sr_before = 0, fast_sr_after = 0;
        psx_interrupt_check_path_diag(nullptr, &fast_sr_before, nullptr, nullptr, nullptr, nullptr);
        psx_dispatch(&cpu_, kWorker);
        psx_interrupt_check_path_diag(nullptr, &fast_sr_after, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(trace().size() == 3, c.delivers);
        EXPECT_EQ(fast_sr_after > fast_sr_before, c.pending != 0 && !c.delivers);
    }
}

TEST_F(ExceptionTest, MisalignedHintUsesTheSentinelAndTheSavedRegisters)
{
    psx_write_word(kPsxExceptionSentinel, 0x12345678);
    raise_vblank(0x401);
    cpu_.gpr[kPsxRegV0] = 0x5555;
    psx_check_interrupts_at(&cpu_, 0x80010002);
    EXPECT_EQ(trace(), (Trace{"handler", "sentinel"}));
    EXPECT_EQ(psx_read_word(kPsxExceptionSentinel), 0u);
    const IrqContextRecord& rec = last_record();
    EXPECT_EQ(rec.epc, kPsxExceptionSentinel);
    EXPECT_EQ(rec.escape_reason, kExcEscapeSentinel);
    EXPECT_EQ(rec.restored, 1u);
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 0x5555u);
}

TEST_F(ExceptionTest, CooldownFollowsWhatTheHandlerAcknowledged)
{
    // Left unacknowledged: no delivery for 8,192 cycles.
    handler_script().ack_bits = 0;
    raise_vblank(0x401);
    psx_dispatch(&cpu_, kWorker);
    const uint64_t now = psx_get_cycle_count();
    EXPECT_EQ(post_exception_cooldown_until, now + 8192);
    trace().clear();
    psx_dispatch(&cpu_, kWorker);
    EXPECT_EQ(trace(), (Trace{"worker", "worker-cont"}));
    EXPECT_EQ(psx_interrupt_last_outcome(), kIrqRefusedCooldown);

    // A serial request acknowledged by the handler: no cooldown at all.
    post_exception_cooldown_until = 0;
    handler_script().ack_bits = ~0u;
    i_mask = 1u << PSX_IRQ_SIO0;
    i_stat = 0;
    psx_irq_raise(PSX_IRQ_SIO0, 0);
    trace().clear();
    psx_dispatch(&cpu_, kWorker);
    EXPECT_EQ(trace().size(), 3u);
    EXPECT_EQ(post_exception_cooldown_until, 0u);
}

TEST_F(ExceptionTest, NestedDeliveryStacksTwoDeepAndRefusesTheThird)
{
    // Each handler enables interrupts again and raises another request.
    handler_script().nest_source = PSX_IRQ_GPU;
    handler_script().ack_bits = 0;
    i_mask = 0x3;
    cpu_.cop0[kPsxCop0Sr] = 0x401;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    const uint64_t blocks = exception_reentry_blocks;
    psx_dispatch(&cpu_, kWorker);
    EXPECT_EQ(trace(), (Trace{"worker", "handler", "handler", "handler-nested-back", "handler-cont",
                              "handler-nested-back", "handler-cont", "worker-cont"}));
    EXPECT_EQ(exception_reentry_blocks, blocks + 1);
    EXPECT_EQ(g_nestgate_depth, 1u);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(ExceptionTest, ChangeThreadInsideAHandlerLeavesItWithoutASwitch)
{
    make_threads();
    psx_write_word(kTcbA + kTcbRegs + 4 * 16, 0xAAAA0016);
    handler_script().change_thread = true;
    raise_vblank(0x401);
    psx_dispatch(&cpu_, kWorker);
    EXPECT_EQ(trace(), (Trace{"worker", "handler", "worker-cont"}));
    EXPECT_EQ(last_record().escape_reason, kExcEscapeChangeThread);
    EXPECT_EQ(psx_sched_current_tcb(&cpu_), kTcbA);
    // The thread's saved context was reloaded and kept: it did not return to the EPC.
    EXPECT_EQ(last_record().restored, 0u);
    EXPECT_EQ(cpu_.gpr[16], 0xAAAA0016u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST(ExceptionPolicy, ResumeDecisionRows)
{
    constexpr uint32_t S = kPsxExceptionSentinel, X = 0x80010000;
    constexpr auto R = IrqResume::kRestore, T = IrqResume::kTop, K = IrqResume::kKeep;
    struct Row {
        int32_t policy;
        uint32_t reason;
        bool same, returned;
        uint32_t epc;
        IrqResume outcome;
        uint32_t same_flag;
    };
    const Row rows[] = {
        {0, 3, false, false, X, R, 0}, {0, 1, true, false, S, T, 1}, {0, 1, true, true, X, K, 0},
        {1, 3, false, false, X, R, 0}, {1, 1, true, true, 0, K, 0},  {1, 2, true, false, S, T, 1},
        {1, 1, false, true, X, R, 1},  {1, 1, true, false, X, K, 0}, {2, 1, false, true, X, K, 0},
        {2, 1, true, true, X, R, 1},   {2, 0, true, false, S, K, 0}, {3, 1, true, false, S, T, 1},
        {3, 2, true, false, X, R, 1},  {3, 1, false, true, X, K, 0}, {3, 3, false, false, S, R, 0},
        {3, 0, true, true, X, K, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "policy " << r.policy << " reason " << r.reason << " same " << r.same
                                        << " returned " << r.returned << " epc " << std::hex << r.epc);
        uint32_t flag = 9;
        EXPECT_EQ(interrupts_resume_decision(r.policy, r.reason, r.same, r.returned, r.epc, &flag), r.outcome);
        EXPECT_EQ(flag, r.same_flag);
    }
}

TEST_F(ExceptionTest, DispatchEntryCheckRunsOncePerCycleAndPc)
{
    // A request refused by a running cooldown: the interrupt path records its point.
    raise_vblank(0x401);
    post_exception_cooldown_until = psx_get_cycle_count() + 1000;
    const uint64_t checks_before = psx_interrupt_total_checks();
    uint64_t entry_before = 0, entry_after = 0;
    psx_interrupt_check_path_diag(&entry_before, nullptr, nullptr, nullptr, nullptr, nullptr);
    psx_check_interrupts_dispatch_entry(&cpu_, 0x80010000);
    psx_check_interrupts_dispatch_entry(&cpu_, 0x00010000);
    psx_interrupt_check_path_diag(&entry_after, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(entry_after - entry_before, 1u);
    EXPECT_EQ(psx_interrupt_total_checks() - checks_before, 1u);
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(0xA0010000), 1);
}

}  // namespace
}  // namespace sched_test

namespace sched_test {
namespace {

// The quiet case decided inline counts exactly as the whole check does, gives way to it whenever
// something could happen, and leaves the periodic polls to it.
TEST_F(ExceptionTest, QuietCheckCountsLikeTheWholeCheckAndGivesWayWhenAnythingIsDue)
{
    psx_idle_skip_is_enabled();  // the idle skip is known to be off from here on
    cpu_.cop0[kPsxCop0Sr] = 0x401;
    i_mask = 1;
    struct Case {
        const char* what;
        void (*arrange)(CPUState* cpu);
        bool quiet;
    };
    const Case cases[] = {
        {"nothing due", [](CPUState*) {}, true},
        {"a request pending", [](CPUState*) { i_stat = 1; }, false},
        {"a software request", [](CPUState* cpu) { cpu->cop0[kPsxCop0Cause] = 0x100; cpu->cop0[kPsxCop0Sr] = 0x501; }, false},
        {"an open batch", [](CPUState*) { g_psx_cyc_batch = 3; }, false},
        {"inside a handler", [](CPUState*) { in_exception = 1; }, false},
        {"a deferred switch", [](CPUState*) { s_defer_switch_pending = 1; }, false},
        {"a poll due", [](CPUState*) { s_fast_maintenance = kPsxCheckPollPeriodMask; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPUState probe = cpu_;
        const uint32_t saved_maintenance = s_fast_maintenance;
        c.arrange(&probe);
        EXPECT_EQ(psx_check_interrupts_quiet(&probe), c.quiet);
        i_stat = 0;
        g_psx_cyc_batch = 0;
        in_exception = 0;
        s_defer_switch_pending = 0;
        if (!c.quiet)
            s_fast_maintenance = saved_maintenance;
    }

    // Counted alike: a run of quiet checks against the same run through the whole check.
    uint64_t entry0 = 0, none0 = 0, entry1 = 0, none1 = 0, entry2 = 0, none2 = 0;
    constexpr uint32_t kChecks = 40;
    psx_interrupt_check_path_diag(&entry0, nullptr, &none0, nullptr, nullptr, nullptr);
    const uint32_t maintenance0 = psx_interrupt_fast_maintenance();
    for (uint32_t i = 0; i < kChecks; ++i)
        psx_check_interrupts_at(&cpu_, kWorkerCont);
    psx_interrupt_check_path_diag(&entry1, nullptr, &none1, nullptr, nullptr, nullptr);
    const uint32_t maintenance1 = psx_interrupt_fast_maintenance();
    for (uint32_t i = 0; i < kChecks; ++i)
        psx_check_interrupts_at_full(&cpu_, kWorkerCont);
    psx_interrupt_check_path_diag(&entry2, nullptr, &none2, nullptr, nullptr, nullptr);
    EXPECT_EQ(entry1 - entry0, kChecks);
    EXPECT_EQ(none1 - none0, kChecks);
    EXPECT_EQ(entry2 - entry1, kChecks);
    EXPECT_EQ(none2 - none1, kChecks);
    EXPECT_EQ(maintenance1 - maintenance0, kChecks);
    EXPECT_EQ(psx_interrupt_fast_maintenance() - maintenance1, kChecks);
}

}  // namespace
}  // namespace sched_test

namespace sched_test {
namespace {

// What an interrupt check leaves that later checks, the idle skip and the polls read.
struct CheckMarks {
    uint64_t cycle, check_cycle, entries, fast_none, checks, skips, delivered;
    uint32_t check_pc, maintenance;
    bool operator==(const CheckMarks&) const = default;
};

CheckMarks check_marks()
{
    CheckMarks m{};
    m.cycle = psx_get_cycle_count();
    m.check_cycle = psx_last_irq_check_cycle();
    psx_interrupt_check_path_diag(&m.entries, nullptr, &m.fast_none, &m.checks, nullptr, &m.delivered);
    m.skips = g_idle_skip_count;
    m.check_pc = psx_last_irq_check_pc();
    m.maintenance = psx_interrupt_fast_maintenance();
    return m;
}

// A loop in RAM of 16 cycles a turn, its taken branch checked each turn with the idle skip on and
// the vblank enabled, until the check has delivered an interrupt or the turns run out; a storing
// loop stores to RAM every turn.
std::vector<CheckMarks> loop_until_delivered(CPUState* cpu, bool storing, void (*check_at)(CPUState*, uint32_t))
{
    constexpr uint32_t kLoopPc = 0x80012340;
    constexpr uint32_t kStoreAddress = 0x80001000;
    constexpr uint32_t kTurnCycles = 16;
    constexpr int kMostTurns = 32;
    g_idle_skip_enabled = 1;
    i_mask = 1;
    cpu->cop0[kPsxCop0Sr] = 0x401;
    std::vector<CheckMarks> marks;
    const CheckMarks start = check_marks();
    for (int turn = 0; turn < kMostTurns && check_marks().delivered == start.delivered; ++turn) {
        if (storing)
            psx_write_word(kStoreAddress, uint32_t(turn));
        psx_advance_cycles(kTurnCycles);
        check_at(cpu, kLoopPc);
        CheckMarks m = check_marks();
        // Counts since the loop began (they run on across a fixture's start).
        m.entries -= start.entries;
        m.fast_none -= start.fast_none;
        m.checks -= start.checks;
        m.skips -= start.skips;
        m.delivered -= start.delivered;
        marks.push_back(m);
    }
    g_idle_skip_enabled = 0;
    return marks;
}

void whole_check_at(CPUState* cpu, uint32_t pc)
{
    const uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = pc;
    psx_check_interrupts(cpu);
    s_compiled_interrupt_resume_pc = saved;
}

// The check at a taken branch of generated code decides the idle case with the skip on by itself;
// the turns it watches, skips and delivers, and the turns of a loop it must not skip, leave
// everything as the whole check leaves them.
TEST_F(ExceptionTest, IdleCheckWithTheSkipOnWatchesSkipsAndDeliversAsTheWholeCheck)
{
    struct Case {
        const char* loop;
        bool storing;
        uint64_t skips;
        uint64_t delivered;
        Trace handlers;
    };
    const Case cases[] = {
        {"idle", false, 1, 1, Trace{"handler"}},
        {"storing", true, 0, 0, Trace{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        TearDown();
        SetUp();
        const std::vector<CheckMarks> inline_marks = loop_until_delivered(&cpu_, c.storing, psx_check_interrupts_at);
        const Trace inline_trace = trace();
        TearDown();
        SetUp();
        const std::vector<CheckMarks> whole_marks = loop_until_delivered(&cpu_, c.storing, whole_check_at);
        ASSERT_FALSE(inline_marks.empty());
        EXPECT_EQ(inline_marks.back().skips, c.skips);
        EXPECT_EQ(inline_marks.back().delivered, c.delivered);
        EXPECT_EQ(inline_trace, c.handlers);
        EXPECT_EQ(trace(), inline_trace);
        ASSERT_EQ(whole_marks.size(), inline_marks.size());
        for (size_t i = 0; i < inline_marks.size(); ++i)
            EXPECT_TRUE(whole_marks[i] == inline_marks[i]) << "turn " << i + 1;
    }
}

}  // namespace
}  // namespace sched_test
