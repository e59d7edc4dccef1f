// A fixture program run through its generated functions, and a copy of it linked where a game
// loads code at run time (modified RAM without generated functions) run by the interpreter's loop
// from start to end, as such code runs: the words the program leaves in its data and the cycle
// count agree. The differential test of the low copy sees a clean text, which the interpreter runs
// one instruction per entry; this one holds the loop's own steps to the same results: the branch
// program's steady branches, the runs program's steady arithmetic and byte loads, the loads
// program's word and half loads and branches while load overlaps run, and the stores program's
// stores, moves from HI and LO and calls. Generated code times a move from HI or LO after a
// multiply or divide differently, so the stores program's cycles are held instead to those of the
// first copy interpreted one instruction per entry, before its text image is registered, where
// every instruction takes the full step. Built once per program (CORVANE_RUN_LOOP_PROGRAM).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/psx_cycles.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/fixture_program.h"
#include "tests/support/temp_folder.h"

namespace {

// The program's data words compared between the two runs.
struct ComparedWords {
    const char* symbol;
    int count;
};
struct ProgramWords {
    std::string_view program;
    ComparedWords words[2];
    bool cycles_of_full_steps;  // the cycles compared with the first copy's full steps
};
inline constexpr ProgramWords kPrograms[] = {
    {"branch", {{"branch_result", 1}, {"branch_scratch", 2}}, false},
    {"runs", {{"runs_result", 1}, {"runs_data", 4}}, false},
    {"loads", {{"loads_result", 1}, {"loads_data", 4}}, false},
    {"stores", {{"stores_result", 1}, {"stores_data", 9}}, true},
};
inline constexpr uint64_t kLeastInterpreted = 1000;

TEST(RunLoopDiffTest, InterpretedCopyAgreesWithGeneratedCodeToTheCycle)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::FixtureProgram generated, interpreted;
    std::string error;
    const ProgramWords* compared = nullptr;
    for (const ProgramWords& p : kPrograms)
        if (p.program == CORVANE_RUN_LOOP_PROGRAM)
            compared = &p;
    ASSERT_NE(compared, nullptr);
    ASSERT_TRUE(generated.load(CORVANE_RUN_LOOP_ELF, &error)) << error;
    ASSERT_TRUE(interpreted.load(CORVANE_RUN_LOOP_ELF_HIGH, &error)) << error;
    const corvane_test::TempFolder folder("corvane_run_loop_diff");
    generated.boot(folder.write_blank_bios());
    interpreted.place();
    generated.place();

    uint64_t full_step_cycles = 0;
    if (compared->cycles_of_full_steps) {
        const uint64_t full_step_start = psx_get_cycle_count();
        EXPECT_GT(generated.enter(false), kLeastInterpreted);
        full_step_cycles = psx_get_cycle_count() - full_step_start;
        generated.place();
    }
    const uint64_t generated_start = psx_get_cycle_count();
    EXPECT_EQ(generated.enter(true), 0u);
    const uint64_t generated_cycles = psx_get_cycle_count() - generated_start;

    const uint64_t interpreted_start = psx_get_cycle_count();
    EXPECT_GT(interpreted.run_interpreted(), kLeastInterpreted);
    const uint64_t interpreted_cycles = psx_get_cycle_count() - interpreted_start;

    EXPECT_EQ(interpreted.cpu().gpr[kPsxRegV0], generated.cpu().gpr[kPsxRegV0]);
    for (const ComparedWords& c : compared->words)
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(interpreted.ram_word(c.symbol, i), generated.ram_word(c.symbol, i)) << c.symbol << "[" << i << "]";
    EXPECT_EQ(interpreted_cycles, compared->cycles_of_full_steps ? full_step_cycles : generated_cycles);
}

}  // namespace
