// The debugger's stepping interface finds nothing to do: every operation gives its empty result,
// and with an instruction waiting at the PC nothing is executed, traced or stopped at.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "runtime/interp/interp_stepping.h"
#include "runtime/interp/interp_state.h"
#include "tests/interp/interp_fixture.h"
#include "tests/interp/mips_words.h"

namespace interp_test {
namespace {

// One row of the table: the name becomes the test's suffix, and the call's result is widened to
// uint32_t so that operations with different signatures share one test body.
struct Case {
    std::string name;
    std::function<uint32_t(CPUState*)> call;
    uint32_t result;
};

// GoogleTest finds this overload by argument lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"step", [](CPUState* cpu) { return interp_step(cpu); }, 0},
    {"run", [](CPUState* cpu) { return interp_run(cpu, 1000); }, 0},
    {"break_add", [](CPUState*) { return interp_break_add(kCode); }, kInterpNoBreakpoint},
    {"hit_breakpoint", [](CPUState*) { return interp_hit_breakpoint(); }, 0},
    {"break_remove", [](CPUState*) { return interp_break_remove(0); }, 0},
    {"trace_count", [](CPUState*) { return interp_trace_count(); }, 0},
    {"trace_get", [](CPUState*) {
         // Preset to values that a write would disturb, so the checks show that the caller's entry
         // is left alone when nothing is copied.
         InterpTraceEntry entry{1, 2};
         const uint32_t copied = interp_trace_get(0, &entry);
         EXPECT_EQ(entry.pc, 1u);
         EXPECT_EQ(entry.word, 2u);
         return copied;
     }, 0},
};

class SteppingInterface : public InterpTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SteppingInterface, GivesItsEmptyResultAndRunsNothing)
{
    // Real code waits at the PC: had the first word run, r8 would be 1 and the register comparison
    // would fail.
    write_words(kCode, {mips::addiu(8, 0, 1), mips::jr(0), mips::nop()});
    cpu_.pc = kCode;
    interp_init();
    // Tracing is switched on so that an empty trace cannot be put down to tracing being off.
    interp_trace_enable(1);
    const CPUState before = cpu_;
    const uint64_t insns = g_dirty_ram_insns_run;

    EXPECT_EQ(GetParam().call(&cpu_), GetParam().result);
    // This operation returns nothing to compare, so it has no row and runs in every case, ahead of
    // the state checks.
    interp_break_clear_all();
    EXPECT_TRUE(std::equal(std::begin(before.gpr), std::end(before.gpr), std::begin(cpu_.gpr)));
    EXPECT_TRUE(std::equal(std::begin(before.cop0), std::end(before.cop0), std::begin(cpu_.cop0)));
    EXPECT_EQ(cpu_.pc, kCode);
    EXPECT_EQ(g_dirty_ram_insns_run, insns);
    EXPECT_EQ(ram_word(kCode), mips::addiu(8, 0, 1));
}

// Row names must be unique and made of letters, digits and underscores, as they become part of the
// test names.
INSTANTIATE_TEST_SUITE_P(Operations, SteppingInterface, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace interp_test
