// The first end-to-end run: our translated test BIOS boots from its reset address, copies its kernel
// and shell, runs the shell and boots the translated fixture program from RAM; vblank interrupts
// reach the program through the BIOS's exception handler and interrupt chain, the program switches
// BIOS threads, draws into VRAM and calls a function it copied into RAM, which the interpreter runs.
// The run stops from the host's vblank callback after a fixed number of frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/bios_dispatch_table.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_scheduler.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace e2e_test {
namespace {

inline constexpr uint32_t kVblanks = 8;
inline constexpr uint64_t kNtscVblankCycles = 564480;
// What the interpreter runs: the function the program copies into RAM (e2e_ram_func.S) at each
// call, and the shell's 28 instructions once (its window lies in the game's text range but outside
// the program's small text image, which the dispatch loop leaves to the interpreter before the game
// has started).
inline constexpr uint64_t kRamFuncInsns = 6;
inline constexpr uint64_t kShellInsns = 28;
inline constexpr uint32_t kShellKseg0 = 0x80000000;  // the shell's entry as the reset code calls it

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(load_fixture(CORVANE_GUEST_ELF_e2e_game, CORVANE_GUEST_EXE_e2e_game, &fixture_, &error)) << error;
    }

    void TearDown() override
    {
        ::unsetenv("PSX_HLE_SCHEDULER");
        psx_hle_scheduler_reload_switch();
    }

    // Fatal halts write their reports into the working folder.
    corvane_test::TempWorkingFolder folder_{"corvane_e2e"};
    Fixture fixture_;
};

// The program's counters and the word lists it sent (each list: its length, then the words).
struct Program {
    uint32_t vblanks, worker, frames, interp_calls;
    std::vector<uint32_t> gp1_words, gp0_words;
};

Program program_of(const Fixture& fixture, const RunResult& run)
{
    return {run.word(fixture_symbol(fixture, "fx_vblank_count")), run.word(fixture_symbol(fixture, "fx_worker_count")),
            run.word(fixture_symbol(fixture, "fx_frames")), run.word(fixture_symbol(fixture, "fx_interp_count")),
            run.word_list(fixture_symbol(fixture, "fx_gp1_list")), run.word_list(fixture_symbol(fixture, "fx_gp0_list"))};
}

// What every run of the program shows when it stops after kVblanks host callbacks.
void expect_program_ran(const Fixture& fixture, const RunResult& run)
{
    const Program program = program_of(fixture, run);
    EXPECT_EQ(run.end_kind, kSchedReturnToLauncher);
    EXPECT_EQ(run.callbacks, kVblanks);
    const uint64_t expected_cycles = kVblanks * kNtscVblankCycles;
    const uint64_t off = run.cycles_at_stop > expected_cycles ? run.cycles_at_stop - expected_cycles
                                                               : expected_cycles - run.cycles_at_stop;
    EXPECT_LT(off, kNtscVblankCycles) << run.cycles_at_stop << " cycles";
    // The handler counted the vblanks delivered before the stop; the last one is raised as the
    // callback runs and would be delivered after it. Each counted frame switched to the worker
    // thread and back and called the copied function.
    EXPECT_GE(program.vblanks, kVblanks - 2);
    EXPECT_LE(program.vblanks, kVblanks);
    EXPECT_GE(program.frames + 1, program.vblanks);
    EXPECT_TRUE(program.worker == program.frames || program.worker == program.frames + 1)
        << program.worker << " worker turns, " << program.frames << " frames";
    EXPECT_GE(program.interp_calls, program.frames);
    EXPECT_GT(program.frames, 0u);
    EXPECT_GT(run.interpreted_insns, 0u);
    // The frame equals the program's GP1 and GP0 words drawn directly by a fresh GPU.
    ASSERT_FALSE(program.gp0_words.empty());
    EXPECT_EQ(run.vram_digest, reference_vram_digest(program.gp1_words, program.gp0_words));
}

TEST_F(EndToEndTest, BiosBootsTheProgramWhichTakesVblanksDrawsAndRunsInterpretedCode)
{
    const RunResult run = run_machine(fixture_, {kVblanks, true, false});
    expect_program_ran(fixture_, run);
    EXPECT_EQ(run.shell_skips, 0u);
}

// The BIOS's image record says where its kernel and shell really are (after the boot RAM holds the
// ROM's copies there), every kernel body the check compared with the ROM was verified, and nothing
// but the copied function and the shell was interpreted.
TEST_F(EndToEndTest, KernelAndShellRunWhereTheImageRecordPutsThem)
{
    const RunResult run = run_machine(fixture_, {kVblanks, true, false});
    expect_program_ran(fixture_, run);
    const PsxBiosImage& image = psx_bios_image;
    const uint8_t* rom = memory_get_bios_rom_ptr();
    ASSERT_LT(image.kbless_ram_lo, image.kbless_ram_hi);
    EXPECT_TRUE(std::equal(rom + image.kbless_rom_off, rom + image.kbless_rom_off + (image.kbless_ram_hi - image.kbless_ram_lo),
                           run.ram.begin() + image.kbless_ram_lo));
    ASSERT_LT(image.shell_ram_lo, image.shell_ram_hi);
    EXPECT_TRUE(std::equal(rom + image.shell_rom_off, rom + image.shell_rom_off + (image.shell_ram_hi - image.shell_ram_lo),
                           run.ram.begin() + image.shell_ram_lo));
    // The shell is translated under its ROM copy.
    EXPECT_NE(psx_bios_table_find(psx_dispatch_key(kShellKseg0 | image.shell_entry_phys)), nullptr);

    EXPECT_GT(run.kernel_check.verified, 0u);
    EXPECT_EQ(run.kernel_check.mismatched, 0u);
    EXPECT_EQ(run.kernel_check.verifies, run.kernel_check.verified);
    EXPECT_EQ(run.interpreted_insns, kRamFuncInsns * program_of(fixture_, run).interp_calls + kShellInsns);
}

TEST_F(EndToEndTest, HighLevelAndFiberSchedulersEndInTheSameMachineState)
{
    const RunResult hle = run_machine(fixture_, {kVblanks, true, false});
    const RunResult fibers = run_machine(fixture_, {kVblanks, false, false});
    expect_program_ran(fixture_, fibers);

    // The high-level scheduler switched by unwinding to its loop; the fibers never did.
    EXPECT_GE(hle.scheduler_escapes, 2 * uint64_t(program_of(fixture_, hle).frames));
    EXPECT_EQ(fibers.scheduler_escapes, 0u);
    EXPECT_EQ(hle.cycles_at_stop, fibers.cycles_at_stop);
    EXPECT_EQ(hle.ram_digest, fibers.ram_digest);
    EXPECT_EQ(hle.vram_digest, fibers.vram_digest);
    EXPECT_EQ(hle.register_digest, fibers.register_digest);
}

TEST_F(EndToEndTest, BootSkipReturnsFromTheShellAndTheProgramStillBoots)
{
    const RunResult run = run_machine(fixture_, {kVblanks, true, true});
    expect_program_ran(fixture_, run);
    EXPECT_EQ(run.shell_skips, 1u);
}

}  // namespace
}  // namespace e2e_test
