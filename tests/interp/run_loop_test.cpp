// The interpreter's entry and run loop: where a run stops and what it leaves in pc, the
// instruction and recursion guards, and the crossings into generated code and nested dispatch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/interp/dirty_ram_dispatch.h"
#include "platform/fiber.h"
#include "runtime/interp/interp_resync.h"
#include "runtime/interp/interp_state.h"
#include "tests/interp/interp_fixture.h"
#include "tests/interp/mips_words.h"

namespace interp_test {
namespace {

using namespace mips;

inline constexpr uint32_t kKernelCode = 0x80001000;
inline constexpr uint32_t kTextLeaving = 0x80010300;  // text without rows around it
inline constexpr size_t kKiB = 1024;

TEST_F(InterpTest, CleanTextEntryRunsOneInstructionThenLeaves)
{
    write_word(kTextLeaving, addiu(8, 0, 5));
    const uint64_t insns = g_dirty_ram_insns_run;
    EXPECT_EQ(run(kTextLeaving), 1);
    EXPECT_EQ(cpu_.gpr[8], 5u);
    EXPECT_EQ(cpu_.pc, kTextLeaving + 4);
    EXPECT_EQ(g_dirty_ram_insns_run, insns + 1);
}

TEST_F(InterpTest, CleanTextEntryHandsOverToFollowingGeneratedFunction)
{
    write_word(kTextNoRow, addiu(8, 0, 5));
    const uint64_t handoffs = g_dirty_ram_native_handoffs;
    EXPECT_EQ(run(kTextNoRow), 1);
    EXPECT_EQ(cpu_.gpr[8], 5u);
    EXPECT_EQ(fixture_calls().next_row, 1);
    EXPECT_EQ(g_dirty_ram_native_handoffs, handoffs + 1);
}

TEST_F(InterpTest, EntryAtGeneratedFunctionCallsIt)
{
    EXPECT_EQ(run(kGameFn), 1);
    EXPECT_EQ(fixture_calls().game_fn, 1);
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], kGameFnResult);
}

TEST_F(InterpTest, JumpToZeroEndsWithPcZero)
{
    write_words(kCode, {addiu(8, 0, 1), jr(0), nop()});
    const uint64_t zeros = g_pczero_count;
    EXPECT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(g_pczero_count, zeros + 1);
}

TEST_F(InterpTest, ExpectedReturnStopsSequentialFlowAndJumps)
{
    write_words(kCode, {addiu(8, 0, 1), addiu(9, 0, 1), addiu(10, 0, 1)});
    EXPECT_EQ(run(kCode, kCode + 8), 1);
    EXPECT_EQ(cpu_.pc, kCode + 8);
    EXPECT_EQ(cpu_.gpr[10], 0u);

    write_words(kCode + 0x40, {j(kCode + 0x80), nop()});
    write_word(kCode + 0x80, addiu(11, 0, 1));
    EXPECT_EQ(run(kCode + 0x40, kCode + 0x80), 1);
    EXPECT_EQ(cpu_.pc, kCode + 0x80);
    EXPECT_EQ(cpu_.gpr[11], 0u);
}

// Sequential flow is tested again at the end of each page and at the expected return address,
// wherever the run entered the page: by its entry or by a transfer, with the expected address ahead
// of it or already behind it, into a next page that is modified or is not.
TEST_F(InterpTest, SequentialFlowStopsWhereItLeavesModifiedRamOrReachesTheExpectedReturn)
{
    constexpr uint32_t kTextPage = 0x80061000;  // in the text: clean unless marked
    constexpr uint32_t kPageBytes = 0x1000;
    struct Case {
        const char* name;
        uint32_t entry;
        uint32_t expected;
        uint32_t ends_at;  // pc left behind (0: the code's own jump to 0)
        int first_set;     // of r8, r9, r10 (run in that order), the first and last ones written
        int last_set;
    };
    // Three ADDIUs at kCode + 0x80 behind a jump at kCode + 0x40, three across the page end at
    // kCode + 0xFF8 and at kTextPage - 8, each followed by JR r0.
    write_words(kCode + 0x40, {j(kCode + 0x80), nop()});
    for (uint32_t base : {kCode + 0x80, kCode + kPageBytes - 8, kTextPage - 8})
        write_words(base, {addiu(8, 0, 1), addiu(9, 0, 1), addiu(10, 0, 1), jr(0), nop()});
    dirty_ram_mark_executable_range(psx_phys(kTextPage - kPageBytes), kPageBytes);
    const Case cases[] = {
        {"expected ahead after a transfer", kCode + 0x40, kCode + 0x88, kCode + 0x88, 8, 9},
        {"expected behind", kCode + 0x84, kCode + 0x80, 0, 9, 10},
        {"into a modified page", kCode + kPageBytes - 8, 0, 0, 8, 10},
        {"expected in the next page", kCode + kPageBytes - 8, kCode + kPageBytes, kCode + kPageBytes, 8, 9},
        {"into a clean page", kTextPage - 8, 0, kTextPage, 8, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int r = 8; r <= 10; ++r)
            cpu_.gpr[r] = 0;
        EXPECT_EQ(run(c.entry, c.expected), 1);
        EXPECT_EQ(cpu_.pc, c.ends_at);
        for (int r = 8; r <= 10; ++r)
            EXPECT_EQ(cpu_.gpr[r], r >= c.first_set && r <= c.last_set ? 1u : 0u) << "r" << r;
    }
}

TEST_F(InterpTest, KernelEntryStopsAtFirstTransfer)
{
    dirty_ram_mark_executable_range(psx_phys(kKernelCode), 0x200);
    write_words(kKernelCode, {j(kKernelCode + 0x100), nop()});
    write_word(kKernelCode + 0x100, addiu(8, 0, 1));
    EXPECT_EQ(run(kKernelCode), 1);
    EXPECT_EQ(cpu_.pc, kKernelCode + 0x100);
    EXPECT_EQ(cpu_.gpr[8], 0u);
}

TEST_F(InterpTest, UninterpretableFirstWordsReturnZero)
{
    write_word(0x80008000, 0xFFFFFFFF);
    EXPECT_EQ(run(0x80008000), 0);
    write_word(kCode, 0xFC000000);
    EXPECT_EQ(run(kCode + 2), 0);  // not an instruction boundary
}

// A word the processor has no decoding for, first or later in a run, is the guest's exception, not
// a stop: the run goes on at the vector.
TEST_F(InterpTest, ReservedAndCoprocessorWordsRaiseExceptionsInsteadOfStopping)
{
    struct Case {
        uint32_t word;
        uint32_t cause;
    };
    for (const Case c : {Case{0xFC000000, 10u << 2}, Case{0x4C000000 /* COP3 */, (3u << 28) | (11u << 2)}}) {
        write_words(kCode, {addiu(8, 0, 1), c.word});
        cpu_.cop0[kPsxCop0Cause] = 0;
        const uint64_t midblock = g_dirty_ram_unsupported_midblock;
        EXPECT_EQ(run(kCode), 1);
        EXPECT_EQ(cpu_.pc, 0x80000080u);
        EXPECT_EQ(cpu_.cop0[kPsxCop0Epc], kCode + 4);
        EXPECT_EQ(cpu_.cop0[kPsxCop0Cause], c.cause);
        EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock);
    }
}

TEST_F(InterpTest, InstructionGuardYieldsEveryMillion)
{
    write_words(kCode, {beq(0, 0, -1), nop()});
    const uint64_t yields = g_dirty_ram_guard_yields;
    EXPECT_EQ(run(kCode), 1);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
    EXPECT_EQ(cpu_.pc, kCode);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
}

TEST_F(InterpTest, RecursionGuardTripsAboveLimit)
{
    write_words(kCode, {jr(0), nop()});
    unsetenv("PSX_RECURSION_LIMIT");
    reload_switches();
    g_psx_dispatch_depth = 256;
    EXPECT_EQ(run(kCode), 1);
    g_psx_dispatch_depth = 257;
    EXPECT_EXIT((enter_folder(), run(kCode)), ::testing::ExitedWithCode(1), "dispatch recursion guard tripped");

    setenv("PSX_RECURSION_LIMIT", "8", 1);
    reload_switches();
    g_psx_dispatch_depth = 32;
    EXPECT_EQ(run(kCode), 1);
    g_psx_dispatch_depth = 33;
    EXPECT_EXIT((enter_folder(), run(kCode)), ::testing::ExitedWithCode(1), "dispatch recursion guard tripped");
    unsetenv("PSX_RECURSION_LIMIT");
    reload_switches();
    g_psx_dispatch_depth = 0;
}

// MTC0 making a software interrupt deliverable takes it at once: the guest handler (found through
// the RAM vector) runs, returns through JR/RFE, and interpretation goes on after the MTC0.
TEST_F(InterpTest, SoftwareInterruptFromCauseWriteIsDeliveredAtOnce)
{
    constexpr uint32_t kHandler = kCode + 0x800;
    constexpr uint32_t kMarker = kData + 0x100;
    constexpr int kK0 = 26, kK1 = 27;
    write_words(0x80000080, {lui(kK0, kHandler >> 16), addiu(kK0, kK0, int32_t(kHandler & 0xFFFF))});
    write_words(kHandler, {lui(kK1, kMarker >> 16), addiu(kK0, 0, 0x55), sw(kK0, int32_t(kMarker & 0xFFFF), kK1),
                           mtc0(0, kPsxCop0Cause), mfc0(kK0, kPsxCop0Epc), nop(), jr(kK0), rfe()});
    cpu_.gpr[8] = 0x100;
    cpu_.cop0[kPsxCop0Sr] = 0x101;
    write_words(kCode, {mtc0(8, kPsxCop0Cause), addiu(9, 0, 1), jr(0), nop()});
    EXPECT_EQ(run(kCode), 1);
    EXPECT_EQ(ram_word(kMarker), 0x55u);
    EXPECT_EQ(cpu_.gpr[9], 1u);
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(cpu_.cop0[kPsxCop0Sr] & 0x3F, 0x01u);
}

// A quiet interrupt check at a transfer holds for the next ones only while nothing but steady steps
// runs between them: after a loop of steady steps whose checks were all quiet, a store that makes
// a pending request deliverable has it delivered at the first transfer after it, where the handler
// records the second loop's counter. Every other transfer makes one fast check, remembered or not.
TEST_F(InterpTest, QuietInterruptCheckEndsWhereAStoreMakesARequestDeliverable)
{
    constexpr uint32_t kHandler = kCode + 0x800;
    constexpr uint32_t kMarker = kData + 0x100;
    constexpr uint32_t kIoBase = 0x1F801000;
    constexpr int32_t kIstatOffset = 0x70, kImaskOffset = 0x74;
    constexpr uint32_t kVblankBit = 1;
    constexpr uint32_t kSrIecAndIrqLine = 0x401;
    constexpr int32_t kFirstLoop = 300, kSecondLoop = 2000;
    constexpr int kK0 = 26, kK1 = 27;
    write_words(0x80000080, {lui(kK0, kHandler >> 16), addiu(kK0, kK0, int32_t(kHandler & 0xFFFF))});
    write_words(kHandler, {lui(kK1, kMarker >> 16), sw(9, int32_t(kMarker & 0xFFFF), kK1), lui(kK1, kIoBase >> 16),
                           ori(kK1, kK1, kIoBase & 0xFFFF), sw(0, kIstatOffset, kK1), mfc0(kK0, kPsxCop0Epc), nop(),
                           jr(kK0), rfe()});
    write_words(kCode, {addiu(8, 0, kFirstLoop), addiu(8, 8, -1), bne(8, 0, -2), nop(), sw(11, kImaskOffset, 10),
                        addiu(9, 0, kSecondLoop), addiu(9, 9, -1), bne(9, 0, -2), nop(), jr(0), nop()});
    cpu_.gpr[10] = kIoBase;
    cpu_.gpr[11] = kVblankBit;
    cpu_.cop0[kPsxCop0Sr] = kSrIecAndIrqLine;
    // A first run with nothing pending fills the instruction cache, so that the second run's steps
    // after the store are steady ones.
    i_stat = 0;
    i_mask = 0;
    EXPECT_EQ(run(kCode), 1);
    i_stat = kVblankBit;  // pending, not yet enabled
    i_mask = 0;
    dirty_ram_irq_ambient_resync_after_restore();  // no entry poll
    const uint32_t fast_checks = psx_interrupt_fast_maintenance();
    EXPECT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(cpu_.gpr[9], 0u);
    EXPECT_EQ(ram_word(kMarker), uint32_t(kSecondLoop - 1));
    // The check that delivers takes the interrupt path instead.
    EXPECT_EQ(psx_interrupt_fast_maintenance() - fast_checks, uint32_t(kFirstLoop + kSecondLoop - 1));
    i_stat = 0;
    i_mask = 0;
}

TEST_F(InterpTest, CallIntoGeneratedFunctionContinuesAfterReturn)
{
    write_words(kCode, {jal(kGameFn), nop(), addiu(9, kPsxRegV0, 1), jr(0), nop()});
    EXPECT_EQ(run(kCode), 1);
    EXPECT_EQ(fixture_calls().game_fn, 1);
    EXPECT_EQ(cpu_.gpr[9], kGameFnResult + 1);
    EXPECT_EQ(g_psx_call_bail, 0);
}

TEST_F(InterpTest, CalleeMovingStackRaisesBail)
{
    write_words(kCode, {jal(kGameBadStack), nop(), addiu(9, 0, 1)});
    const uint64_t first = g_psx_bail_first;
    EXPECT_EQ(run(kCode), 1);
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(cpu_.pc, kCode + 8);
    EXPECT_EQ(cpu_.gpr[9], 0u);
}

TEST_F(InterpTest, CallToBiosFunctionRunsNestedDispatch)
{
    cpu_.gpr[8] = kBiosFn;
    write_words(kCode, {jalr(kPsxRegRa, 8), nop(), addiu(9, 3, 1), jr(0), nop()});
    EXPECT_EQ(run(kCode), 1);
    EXPECT_EQ(fixture_calls().bios_fn, 1);
    EXPECT_EQ(cpu_.gpr[9], kBiosFnResult + 1);
}

// A page of the text that leaves the dirty map during a run (here in a call the run makes) is no
// longer run by the interpreter: the next transfer into it ends the run there, even within the page.
TEST_F(InterpTest, TransferIntoAPageThatLeftTheDirtyMapEndsTheRun)
{
    constexpr uint32_t kTextCode = 0x80060000;  // in the text, below the overlay floor
    dirty_ram_mark_executable_range(psx_phys(kTextCode), 0x1000);
    cpu_.gpr[8] = kBiosClearMapFn;
    write_words(kTextCode, {jalr(kPsxRegRa, 8), nop(), beq(0, 0, 1), nop(), addiu(9, 0, 5), jr(0), nop()});
    EXPECT_EQ(run(kTextCode), 1);
    EXPECT_EQ(cpu_.pc, kTextCode + 0x10);
    EXPECT_EQ(cpu_.gpr[9], 0u);
}

TEST_F(InterpTest, CallIntoModifiedRamIsFollowedAsJump)
{
    write_words(kCode, {jal(kCode + 0x40), nop()});
    write_words(kCode + 0x40, {addiu(9, 0, 3), jr(0), nop()});
    EXPECT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu_.gpr[9], 3u);
    EXPECT_EQ(cpu_.gpr[kPsxRegRa], kCode + 8);
}

// The host-stack guard measures from the base of the stack in use: here the stack of a fiber, on
// which the interpreter runs after a recursion has taken the given amount of it.
struct FiberRun {
    InterpTest* test;
    size_t used_kib;
    int32_t bail;
    int calls;
    platform::Fiber* home;
};
FiberRun* s_fiber_run = nullptr;

void use_stack_then_run(size_t kib)
{
    if (kib == 0) {
        FiberRun& fr = *s_fiber_run;
        g_psx_call_bail = 0;
        fixture_calls() = FixtureCalls{};
        fr.test->run_at_code();
        fr.bail = g_psx_call_bail;
        fr.calls = fixture_calls().game_fn;
        return;
    }
    volatile char pad[kKiB];
    pad[0] = 1;
    use_stack_then_run(kib - 1);
    pad[kKiB - 1] = pad[0];
}

void fiber_entry(void*)
{
    for (;;) {
        use_stack_then_run(s_fiber_run->used_kib);
        platform::fiber_switch(s_fiber_run->home);
    }
}

TEST_F(InterpTest, HostStackGuardOnFiberStackTurnsDeepCallIntoBail)
{
    constexpr size_t kFiberStack = 2 * kKiB * kKiB;
    write_words(kCode, {jal(kGameFn), nop(), jr(0), nop()});
    platform::Fiber* home = platform::fiber_convert_thread();
    ASSERT_NE(home, nullptr);
    platform::Fiber* fiber = platform::fiber_create(kFiberStack, fiber_entry, nullptr);
    ASSERT_NE(fiber, nullptr);
    struct Case {
        const char* limit_kb;
        size_t used_kib;
        bool bails;
    };
    for (const Case c : {Case{nullptr, 800, true}, Case{nullptr, 8, false}, Case{"10", 80, true}, Case{"10", 40, false}}) {
        if (c.limit_kb != nullptr)
            setenv("PSX_MIXED_STACK_KB", c.limit_kb, 1);
        else
            unsetenv("PSX_MIXED_STACK_KB");
        reload_switches();
        FiberRun fr{this, c.used_kib, -1, -1, home};
        s_fiber_run = &fr;
        platform::fiber_switch(fiber);
        EXPECT_EQ(fr.bail, c.bails ? 1 : 0) << c.used_kib;
        EXPECT_EQ(fr.calls, c.bails ? 0 : 1) << c.used_kib;
    }
    unsetenv("PSX_MIXED_STACK_KB");
    setenv("PSX_MIXED_OWNER", "0", 1);
    reload_switches();
    FiberRun fr{this, 800, -1, -1, home};
    s_fiber_run = &fr;
    platform::fiber_switch(fiber);
    EXPECT_EQ(fr.bail, 0);
    unsetenv("PSX_MIXED_OWNER");
    reload_switches();
    g_psx_call_bail = 0;
    s_fiber_run = nullptr;
    platform::fiber_destroy(fiber);
}

}  // namespace
}  // namespace interp_test
