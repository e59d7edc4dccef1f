// Precise interrupt slices (when a block is sliced, where a slice hands back) and the lockstep
// record and replay of memory traffic.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/interp/lockstep.h"
#include "runtime/interp/precise_slice.h"
#include "tests/interp/interp_fixture.h"
#include "tests/interp/mips_words.h"

namespace interp_test {
namespace {

using namespace mips;

inline constexpr uint32_t kBlock = 0x80010400;  // clean game text without a row
inline constexpr uint32_t kBlockLen = 32;
inline constexpr uint32_t kImaskVblank = 1;
// Bit 0 is IEc, the current interrupt enable, and bit 10 (0x400) unmasks the CPU's hardware
// interrupt line. Both must be set for an interrupt to be taken.
inline constexpr uint32_t kSrIecAndIrqLine = 0x401;
inline constexpr uint32_t kFarAway = 100000;  // cycles: no vblank during the test

class SliceTest : public InterpTest {
protected:
    // The switches come from the environment, so values inherited from the shell are removed
    // before reload_switches() reads them again. The interrupt registers and the slice switch are
    // globals that outlive a test, so they are set here and put back in TearDown.
    void SetUp() override
    {
        InterpTest::SetUp();
        unsetenv("PSX_PRECISE_MARGIN");
        unsetenv("PSX_PRECISE_ALWAYS");
        reload_switches();
        g_psx_precise_slice = 1;
        i_stat = 0;
        i_mask = kImaskVblank;
        // The block's two words hand over at the generated function the jump reaches.
        write_words(kBlock, {j(kGameFn), addiu(8, 8, 1)});
    }
    void TearDown() override
    {
        g_psx_precise_slice = 0;
        i_stat = 0;
        i_mask = 0;
        unsetenv("PSX_PRECISE_MARGIN");
        reload_switches();
        InterpTest::TearDown();
    }
    // Puts the vblank, the only enabled event, `cycles` away.
    void vblank_in(uint32_t cycles) { interrupts_set_cycles_since_vblank(interrupts_vblank_period() - cycles); }
    // The last argument is the force flag: 0 lets the event check decide, 1 slices whether or not
    // an event is near. The result is 1 when the block was run as a slice and 0 when it was
    // declined.
    int slice() { return psx_slice_block_impl(&cpu_, kBlock, kBlockLen, 0); }
};

TEST_F(SliceTest, BlockIsSlicedWhenNextEventFallsWithinIt)
{
    // The limit is inclusive: an event 32 cycles away falls within a 32-cycle block, while one 33
    // cycles away does not.
    vblank_in(kBlockLen);
    EXPECT_EQ(slice(), 1);
    EXPECT_EQ(cpu_.pc, kGameFn);
    // The addiu sits in the jump's delay slot, so it runs once before control reaches kGameFn.
    EXPECT_EQ(cpu_.gpr[8], 1u);
    EXPECT_EQ(psx_precise_slice_diag().exit_reason, kSliceExitSafeAddress);
    EXPECT_EQ(psx_precise_slice_diag().exit_dispatchable, 1u);
    // The mode must be 0 again after a slice, because a nonzero value makes the next unforced
    // request be declined as nested.
    EXPECT_EQ(g_precise_mode, 0);

    vblank_in(kBlockLen + 1);
    EXPECT_EQ(slice(), 0);

    // A margin of 1 extends the reach to 32 + 1 = 33 cycles, so the distance declined just above
    // is now accepted. The variable takes effect only after reload_switches().
    setenv("PSX_PRECISE_MARGIN", "1", 1);
    reload_switches();
    vblank_in(kBlockLen + 1);
    EXPECT_EQ(slice(), 1);
}

TEST_F(SliceTest, NoSliceWhenOffNestedOrForcedOnly)
{
    // At 132 cycles the vblank is far beyond the block, so only the force flag can bring about a
    // slice.
    vblank_in(kBlockLen + 100);
    EXPECT_EQ(slice(), 0);
    EXPECT_EQ(psx_slice_block_impl(&cpu_, kBlock, kBlockLen, 1), 1);

    // The event is now within reach, so each 0 below comes from the one condition under test:
    // first the nested mode, then the switch.
    vblank_in(kBlockLen);
    g_precise_mode = 1;
    EXPECT_EQ(slice(), 0);
    g_precise_mode = 0;
    g_psx_precise_slice = 0;
    EXPECT_EQ(slice(), 0);
}

TEST_F(SliceTest, PendingInterruptSlicesOnlyWhenDeliverable)
{
    // With the vblank out of reach, the pending interrupt is the only possible reason to slice.
    vblank_in(kBlockLen + 100);
    i_stat = kImaskVblank;
    // 0x401 becomes 0x400: the line stays unmasked and only the global enable is off.
    cpu_.cop0[kPsxCop0Sr] = kSrIecAndIrqLine & ~1u;  // IEc clear
    EXPECT_EQ(slice(), 0);

    cpu_.cop0[kPsxCop0Sr] = kSrIecAndIrqLine;
    // The counter is not reset between tests, so the check is on its increase.
    const uint64_t taken = g_slice_irq_taken;
    EXPECT_EQ(slice(), 1);
    EXPECT_EQ(g_slice_entry_deliverable, 1);
    EXPECT_EQ(g_slice_irq_taken, taken + 1);
    EXPECT_EQ(g_slice_last_committed, kBlock);  // before the block's first instruction
}

// An interrupt that becomes deliverable inside the block is delivered right after the instruction
// that enabled it; the handler resumes mid-block and the slice runs on to the next function entry.
TEST_F(SliceTest, InterruptEnabledMidBlockIsDeliveredThereAndSliceRunsToNextEntry)
{
    constexpr uint32_t kHandler = kCode + 0x800;
    constexpr int kK0 = 26, kK1 = 27;
    constexpr uint32_t kIoBase = 0x1F801000;
    constexpr int32_t kIstatOffset = 0x70, kImaskOffset = 0x74;
    // Loads k0 with the handler's address at the general exception vector. addiu sign-extends its
    // immediate, so the pair forms kHandler only while its low half is below 0x8000.
    write_words(0x80000080, {lui(kK0, kHandler >> 16), addiu(kK0, kK0, int32_t(kHandler & 0xFFFF))});
    // Storing 0 to the status register acknowledges the interrupt; left pending, it would be taken
    // again on return. The nop covers the delay of mfc0, and rfe in the jump's delay slot restores
    // the interrupt enable as control goes back to EPC.
    write_words(kHandler, {lui(kK1, kIoBase >> 16), ori(kK1, kK1, kIoBase & 0xFFFF), sw(0, kIstatOffset, kK1),
                           mfc0(kK0, kPsxCop0Epc), nop(), jr(kK0), rfe()});
    // The first store writes 1 to 0x1F801074, the interrupt mask, which makes the waiting vblank
    // deliverable from the second instruction on.
    write_words(kBlock, {sw(9, kImaskOffset, 10), addiu(8, 8, 1), j(kGameFn), addiu(8, 8, 1)});
    vblank_in(kFarAway);
    cpu_.gpr[9] = kImaskVblank;
    cpu_.gpr[10] = kIoBase;
    cpu_.cop0[kPsxCop0Sr] = kSrIecAndIrqLine;
    i_mask = 0;
    i_stat = kImaskVblank;  // pending, not yet enabled
    const uint64_t taken = g_slice_irq_taken;
    // Nothing is deliverable at entry and no event is near, so the slice has to be forced.
    EXPECT_EQ(psx_slice_block_impl(&cpu_, kBlock, kBlockLen, 1), 1);
    EXPECT_EQ(g_slice_irq_taken, taken + 1);
    // The store at kBlock has run and the addiu at kBlock + 4 has not: that is where the interrupt
    // comes in.
    EXPECT_EQ(g_slice_last_committed, kBlock + 4);
    EXPECT_EQ(cpu_.pc, kGameFn);
    EXPECT_EQ(psx_precise_slice_diag().exit_reason, kSliceExitSafeAddress);
    // One increment mid-block and one in the delay slot: returning from the handler neither
    // skipped nor repeated an instruction.
    EXPECT_EQ(cpu_.gpr[8], 2u);
}

TEST_F(SliceTest, InstructionLimitEndsEndlessLoop)
{
    // Branch offsets count words from the delay slot, so -1 leads from kBlock + 4 back to kBlock
    // and the loop never reaches a function entry.
    write_words(kBlock, {beq(0, 0, -1), nop()});
    vblank_in(1);
    i_mask = 0;  // no event: forced
    EXPECT_EQ(psx_slice_block_impl(&cpu_, kBlock, kBlockLen, 1), 1);
    EXPECT_EQ(psx_precise_slice_diag().exit_reason, kSliceExitLimit);
    EXPECT_EQ(psx_precise_slice_diag().exit_iter, kSliceInstructionLimit);
    EXPECT_EQ(cpu_.pc, kBlock);
}

class LockstepTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves the test early, so a recording or replay still open is dropped here
    // before it can reach the next test.
    void TearDown() override { ls_shadow_abort(); }
};

TEST_F(LockstepTest, ReplayAnswersRecordedReadsAndComparesWrites)
{
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // A second begin is refused while a recording is open.
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    EXPECT_EQ(ls_read_hook(0x80001000, 4, 0x1234), 0x1234u);
    ls_write_hook(0x80001004, 2, 0xBEEF);
    uint32_t count = 0;
    int saw_exception = 1;
    EXPECT_EQ(ls_shadow_record_end(&count, &saw_exception), 1);
    // Reads and writes share one trace in call order: the read is entry 0 and the write entry 1.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(saw_exception, 0);

    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(g_ls_replay_active, 1);
    // The live value passed in is 0, so 0x1234 can only come from the recording.
    EXPECT_EQ(ls_read_hook(0x80001000, 4, 0), 0x1234u);
    ls_write_hook(0x80001004, 2, 0xBEEF);
    uint32_t index = 0, kind = 9, pc = 0, addr = 0, expected = 0, actual = 0;
    EXPECT_EQ(ls_shadow_replay_end(&index, &kind, &pc, &addr, &expected, &actual), 1);
    EXPECT_EQ(kind, uint32_t(kLsMismatchNone));

    // A recording survives its replays, and each new replay starts again from the first entry.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(ls_read_hook(0x80001000, 4, 0), 0x1234u);
    ls_write_hook(0x80001004, 2, 0xF00D);
    EXPECT_EQ(ls_shadow_replay_end(&index, &kind, &pc, &addr, &expected, &actual), 0);
    EXPECT_EQ(kind, uint32_t(kLsMismatchWriteValue));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(expected, 0xBEEFu);
    EXPECT_EQ(actual, 0xF00Du);

    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(ls_read_hook(0x80002000, 4, 0), 0u);  // a different address reads 0
    EXPECT_EQ(ls_shadow_replay_end(&index, &kind, &pc, &addr, &expected, &actual), 0);
    EXPECT_EQ(kind, uint32_t(kLsMismatchReadAddr));
}

TEST_F(LockstepTest, OverflowedRecordingIsRefusedForReplay)
{
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // The <= makes one access more than the trace holds. The count stays at the capacity, and the
    // failed end also bars replay.
    for (uint32_t i = 0; i <= kLsTraceCapacity; ++i)
        ls_read_hook(i * 4, 4, i);
    uint32_t count = 0;
    int saw_exception = 0;
    EXPECT_EQ(ls_shadow_record_end(&count, &saw_exception), 0);
    EXPECT_EQ(count, kLsTraceCapacity);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

}  // namespace
}  // namespace interp_test
