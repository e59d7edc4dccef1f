// The kernel calls of our test BIOS as a booted program meets them: threads opened until the table
// is full, closed and reopened, a handle past the table, unknown function numbers of each vector,
// the character output, and the interrupt chains of SysEnqIntRP and SysDeqIntRP. The character
// output reaches the guest TTY as "tty:" lines on standard error, from translated and interpreted
// callers alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/guest_tty.h"
#include "runtime/core/psx_scheduler.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/e2e/programs/e2e_calls_layout.h"
#include "demo/bios/bios_abi.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace e2e_test {
namespace {

// Where the kernel keeps them (see demo/bios/bios.ld).
inline constexpr uint32_t kTcbTable = 0x80008000;
inline constexpr uint32_t kTcbSize = 192;
inline constexpr uint32_t kIrqChains = 0x80008310;
inline constexpr uint32_t kTcbPc = 136, kTcbSp = 8 + 4 * 29, kTcbGp = 8 + 4 * 28, kTcbSr = 148;
inline constexpr uint32_t kNewThreadSr = 0x404;  // popped: IEc and IM2
inline constexpr uint32_t kVblankBound = 4;      // the program returns well within this

TEST(BiosCalls, KernelFunctionsAnswerABootedProgram)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    Fixture fixture;
    RunResult run;
    {
        const corvane_test::TempWorkingFolder folder("corvane_e2e_calls");
        std::string error;
        ASSERT_TRUE(load_fixture(CORVANE_GUEST_ELF_e2e_calls, CORVANE_GUEST_EXE_e2e_calls, &fixture, &error)) << error;
        run = run_machine(fixture, {kVblankBound, true, false});
    }

    // main returned to address 0, which ends the run.
    EXPECT_EQ(run.end_kind, kSchedLeave);
    const uint32_t results = fixture_symbol(fixture, "fx_results");
    const auto result = [&](int slot) { return run.word(results + 4 * uint32_t(slot)); };
    ASSERT_EQ(result(FX_DONE), 1u);

    struct Case {
        int slot;
        uint32_t expected;
    };
    const Case cases[] = {
        {FX_OPEN_1, BIOS_THREAD_HANDLE_TAG | 1},
        {FX_OPEN_2, BIOS_THREAD_HANDLE_TAG | 2},
        {FX_OPEN_3, BIOS_THREAD_HANDLE_TAG | 3},
        {FX_OPEN_FULL, 0xFFFFFFFFu},
        {FX_CLOSE_2, 1},
        {FX_REOPEN, BIOS_THREAD_HANDLE_TAG | 2},
        {FX_CLOSE_PAST_TABLE, 0},
        {FX_UNKNOWN_A0, BIOS_NO_FUNCTION},
        {FX_UNKNOWN_B0, BIOS_NO_FUNCTION},
        {FX_UNKNOWN_C0, BIOS_NO_FUNCTION},
        {FX_PUTCHAR, FX_PUTCHAR_CHAR},
        {FX_B_NEXT_AFTER_ENQ, fixture_symbol(fixture, "fx_rp_a")},
        {FX_B_NEXT_AFTER_DEQ, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(result(c.slot), c.expected) << "slot " << c.slot;

    // Every TCB is in use; an opened one starts at its entry with the given stack and gp and
    // interrupts enabled once its SR is popped.
    for (uint32_t i = 0; i < BIOS_THREAD_COUNT; ++i)
        EXPECT_EQ(run.word(kTcbTable + i * kTcbSize), 0x4000u) << "TCB " << i;
    const uint32_t tcb = kTcbTable + 2 * kTcbSize;
    EXPECT_EQ(run.word(tcb + kTcbPc), fixture_symbol(fixture, "fx_thread_entry"));
    EXPECT_NE(run.word(tcb + kTcbSp), 0u);
    EXPECT_EQ(run.word(tcb + kTcbGp), fixture_symbol(fixture, "_gp"));
    EXPECT_EQ(run.word(tcb + kTcbSr), kNewThreadSr);
    // The chain of the priority holds only the second record now.
    EXPECT_EQ(run.word(kIrqChains + 4 * FX_PRIORITY), fixture_symbol(fixture, "fx_rp_b"));
}

TEST(BiosCalls, CharacterOutputReachesTheGuestTtyFromTranslatedAndInterpretedCallers)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    Fixture fixture;
    std::string error;
    ASSERT_TRUE(load_fixture(CORVANE_GUEST_ELF_e2e_calls, CORVANE_GUEST_EXE_e2e_calls, &fixture, &error)) << error;
    const std::string program_text = FX_TTY_TEXT;
    for (const bool interpreted : {false, true}) {
        SCOPED_TRACE(interpreted ? "interpreted" : "translated");
        psx_guest_tty_reset();
        RunResult run;
        std::string err;
        {
            const corvane_test::TempWorkingFolder folder("corvane_e2e_tty");
            RunOptions options{kVblankBound, true, false};
            options.text_image = !interpreted;
            testing::internal::CaptureStderr();
            run = run_machine(fixture, options);
            err = testing::internal::GetCapturedStderr();
        }
        ASSERT_EQ(run.word(fixture_symbol(fixture, "fx_results") + 4 * FX_DONE), 1u);
        // Without its text image registered, the program runs in the interpreter.
        if (interpreted) {
            EXPECT_GT(run.interpreted_insns, 0u);
        }

        // The ring ends with the program's text as it was printed, carriage return included.
        uint64_t total = 0;
        std::vector<char> ring(program_text.size() * 4);
        const uint32_t n = psx_guest_tty_snapshot(ring.data(), uint32_t(ring.size()), &total);
        const std::string tail(ring.data(), n);
        ASSERT_GE(tail.size(), program_text.size()) << tail;
        EXPECT_EQ(tail.substr(tail.size() - program_text.size()), program_text);
        EXPECT_GT(total, program_text.size());
        // Each line once on standard error, without its carriage return; the BIOS's own boot line
        // comes before them.
        for (const char* line : {"tty: AB\n", "tty: through the A0 table\n", "tty: through the B0 table\n"}) {
            const size_t at = err.find(line);
            EXPECT_NE(at, std::string::npos) << line << " in " << err;
            EXPECT_EQ(err.find(line, at + 1), std::string::npos) << line << " twice in " << err;
        }
        EXPECT_NE(err.find("tty: corvane test bios:"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace e2e_test
