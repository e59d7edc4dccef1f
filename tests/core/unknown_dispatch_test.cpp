// The unknown dispatch: sentinel and quiet key, trampolines decoded from guest words, the
// misaligned-target report and the fail-fast report of a real gap.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/unknown_dispatch.h"
#include "runtime/diag/debug_server.h"
#include "tests/core/core_fixture.h"

namespace core_test {
namespace {

class UnknownDispatchTest : public CoreTest {
protected:
    void put_words(uint32_t address, std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words) {
            psx_write_word(address, w);
            address += 4;
        }
    }
};

TEST_F(UnknownDispatchTest, TargetZeroEndsTheRunWithReasonFour)
{
    g_pc0_reason = 0;
    cpu_.pc = 0x1234;
    psx_unknown_dispatch(&cpu_, 0, 0);
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
}

TEST_F(UnknownDispatchTest, SentinelContinuesAtTheAsyncResumePcOrEndsAtTheQuietKey)
{
    const uint64_t fired = g_async_rfe_fire_count;
    g_async_rfe_resume_pc = 0x80012000;
    psx_unknown_dispatch(&cpu_, 0x80000048, 0x48);
    EXPECT_EQ(cpu_.pc, 0x80012000u);
    EXPECT_EQ(g_async_rfe_fire_count, fired + 1);
    EXPECT_EQ(g_sentinel_reach_async, 0x80012000u);

    g_async_rfe_resume_pc = 0;
    cpu_.pc = 1;
    psx_unknown_dispatch(&cpu_, 0x80000048, 0xE10);
    EXPECT_EQ(cpu_.pc, 0u);

    // The quiet key is tested before alignment.
    cpu_.pc = 1;
    psx_unknown_dispatch(&cpu_, 0x80000E12, 0xE10);
    EXPECT_EQ(cpu_.pc, 0u);
}

// A jump into the scratchpad or the I/O ports is the guest's Instruction Bus Error at the target: its
// words are neither run as a trampoline nor read (the MDEC data port would give up output).
TEST_F(UnknownDispatchTest, FetchesFromScratchpadAndPortsRaiseInstructionBusErrors)
{
    put_words(0x1F800000, {0x08004000});  // a J in the scratchpad, which is no trampoline there
    for (const uint32_t target : {0x1F800000u, 0x9F801070u /* I_STAT */, 0xBF801820u /* MDEC data */}) {
        cpu_.cop0[kPsxCop0Sr] = 0x1;
        cpu_.cop0[kPsxCop0Cause] = 0;
        const uint64_t before = g_fetch_bus_errors;
        psx_unknown_dispatch(&cpu_, target, psx_dispatch_key(target));
        EXPECT_EQ(cpu_.pc, 0x80000080u) << std::hex << target;
        EXPECT_EQ(cpu_.cop0[kPsxCop0Epc], target);
        EXPECT_EQ(cpu_.cop0[kPsxCop0Cause], 6u << 2);
        EXPECT_EQ(cpu_.cop0[kPsxCop0Sr], 0x4u);
        EXPECT_EQ(g_fetch_bus_errors, before + 1);
    }
}

TEST_F(UnknownDispatchTest, TrampolinesContinueAtTheirComputedDestination)
{
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> words;
        uint32_t expected_pc;
    } cases[] = {
        {"J into the segment", {0x08004000}, 0x80010000},
        {"JR register", {0x01400008}, 0x80054321},                          // JR t2
        {"LUI/ADDIU/JR", {0x3C028001, 0x2442FFFC, 0x00400008}, 0x8000FFFC},  // r2
        {"LUI/ORI/JR", {0x3C028001, 0x3442FFFC, 0x00400008}, 0x8001FFFC},
    };
    for (const Case& c : cases) {
        put_words(0x12340, c.words);
        cpu_.gpr[10] = 0x80054321;
        psx_unknown_dispatch(&cpu_, 0x80012340, 0x12340);
        EXPECT_EQ(cpu_.pc, c.expected_pc) << c.name;
    }
}

TEST_F(UnknownDispatchTest, BiosCallIdiomLoadsTheCallNumberFromTheDelaySlot)
{
    put_words(0x12340, {0x240A00B0, 0x01400008, 0x2409003D});  // ADDIU t2, zero, 0xB0 / JR t2 / ADDIU t1, zero, 0x3D
    psx_unknown_dispatch(&cpu_, 0x80012340, 0x12340);
    EXPECT_EQ(cpu_.pc, 0xB0u);
    EXPECT_EQ(cpu_.gpr[9], 0x3Du);
}

TEST_F(UnknownDispatchTest, JumpTableReadsTheEntryWhereTheLoadReadsIt)
{
    // LUI r2, 0x8002 / ADDIU r2, r2, 0x0100 / SLL r3, r4, 2 / ADDU r2, r2, r3 / LW r2, off(r2) / [NOP] / JR r2
    put_words(0x20100, {0x80030000, 0x80030010, 0x80030020, 0x80030030});
    cpu_.gpr[4] = 1;

    put_words(0x12340, {0x3C028002, 0x24420100, 0x00041880, 0x00431021, 0x8C420000, 0x00400008});
    psx_unknown_dispatch(&cpu_, 0x80012340, 0x12340);
    EXPECT_EQ(cpu_.pc, 0x80030010u);

    // A NOP between the load and the jump, and a load offset of 8 (two entries further).
    put_words(0x12340, {0x3C028002, 0x24420100, 0x00041880, 0x00431021, 0x8C420008, 0x00000000, 0x00400008});
    psx_unknown_dispatch(&cpu_, 0x80012340, 0x12340);
    EXPECT_EQ(cpu_.pc, 0x80030030u);
}

TEST_F(UnknownDispatchTest, MisalignedTargetReportsAndStops)
{
    psx_write_word(0x4000, 0x80012340);  // the aligned form is found in the RAM scan
    cpu_.gpr[kPsxRegRa] = 0x80011111;
    EXPECT_EXIT(
        {
            enter_folder();
            psx_unknown_dispatch(&cpu_, 0x80012342, 0x12342);
        },
        ::testing::ExitedWithCode(1), "DISPATCH FATAL: misaligned target 0x80012342");
    const std::string crash = read_file(folder_.path() / "psx_crash.txt");
    EXPECT_NE(crash.find("  aligned form: 0x80012340\n"), std::string::npos);
    EXPECT_NE(crash.find("  $ra:          0x80011111\n"), std::string::npos);
    EXPECT_NE(crash.find("dispatch_tail (last 0 of 0):"), std::string::npos);
    EXPECT_NE(crash.find("RAM scan for 0x80012342:\n    (not found in 2MB PSX RAM)\n"), std::string::npos);
    EXPECT_NE(crash.find("RAM scan for 0x80012340:\n    RAM[0x80004000] = 0x80012340\n"), std::string::npos);
}

TEST_F(UnknownDispatchTest, RealGapFailsFastWithTheCompleteMessage)
{
    cpu_.gpr[kPsxRegRa] = 0x80011111;
    cpu_.gpr[kPsxRegA0] = 0xA0;
    cpu_.gpr[kPsxRegA1] = 0xA1;
    EXPECT_EXIT(
        {
            enter_folder();
            psx_unknown_dispatch(&cpu_, 0x800F4FD4, 0xF4FD4);
        },
        ::testing::ExitedWithCode(1), "FAIL-FAST unknown dispatch");
    EXPECT_EQ(read_file(folder_.path() / "psx_crash.txt"),
              "FAIL-FAST unknown dispatch: addr=0x800F4FD4 phys=0x000F4FD4 ra=0x80011111 a0=0x000000A0 a1=0x000000A1 — "
              "see psx_last_run_report.json\n(zodevuvu discovery gap: if addr is BIOS ROM, seed it — zodevuvu/seeds/ — "
              "and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n\n");
}

TEST_F(UnknownDispatchTest, GapIsRecordedAndSurvivedWhenFailFastIsOff)
{
    EXPECT_EXIT(
        {
            enter_folder();
            ::setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
            const uint64_t before = crash_trace_unknown_seq_get();
            cpu_.pc = 1;
            psx_unknown_dispatch(&cpu_, 0x800F4FD4, 0xF4FD4);
            psx_unknown_dispatch(&cpu_, 0x800F4FD4, 0xF4FD4);
            uint32_t distinct = 0;
            const UnknownDispatchTarget* targets = psx_unknown_dispatch_targets(&distinct);
            const UnknownDispatchTarget& slot = targets[(0xF4FD4 >> 2) & 0x3FF];
            UnknownDispatchRecord first{};
            crash_trace_unknown_get(&first, before);
            const bool ok = cpu_.pc == 0 && g_pc0_reason == 4 && crash_trace_unknown_seq_get() == before + 2 &&
                            first.addr == 0x800F4FD4 && slot.phys == 0xF4FD4 &&
                            slot.count == 2 && distinct >= 1;
            std::exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace core_test
