// The same translated fixture program run once through its generated functions and once forced
// through the interpreter ends in the same registers and RAM, and (CORVANE_DIFF_COMPARE_CYCLES)
// the same cycle count. A third run slices every generated block through the interpreter's step.
//
// Cycles are compared only for a program without multiply or divide: the ready cycle of HI/LO is
// taken from the committed count, which lags behind the instructions that generated code keeps in
// its open batch, while the interpreter commits every instruction at once; so a MULT/DIV followed
// by MFLO/MFHI in one generated block stalls longer than the same code interpreted, and a flush
// between the two (a branch) commits the instructions before the MULT/DIV as well, which shortens
// the stall. With conservative event stepping every charge is committed at once on both sides, so
// there every program, multiplies and divides included, agrees to the cycle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/timers/timers.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/fixture_program.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/elf_file.h"

#ifndef CORVANE_DIFF_COMPARE_CYCLES
#define CORVANE_DIFF_COMPARE_CYCLES 0
#endif
#ifndef CORVANE_DIFF_HAND_WRITTEN_FLOW
#define CORVANE_DIFF_HAND_WRITTEN_FLOW 0
#endif

namespace {

inline constexpr uint32_t kSrInterruptsOn = 0x401;
inline constexpr uint64_t kLeastInterpreted = 1000;

struct Outcome {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    uint64_t cycles = 0;
    uint64_t interpreted = 0;
};

class DifferentialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(program_.load(CORVANE_DIFF_ELF, &error)) << error;
        bios_ = folder_.write_blank_bios();
        setenv("PSX_FORCE_INTERP", "1", 1);
    }
    // One run from the program's entry. PSX_FORCE_INTERP is on for the whole process; once the
    // reference image is registered the generated functions still run where RAM equals it, and
    // before that none of them may (their code cannot be shown unchanged): so the interpreted run
    // comes first.
    Outcome run(bool generated, bool conservative = false)
    {
        psx_set_event_step_conservative(conservative ? 1 : 0);
        program_.boot(bios_);
        timers_init();  // the root counters count, so a program's reads of them show the cycle
        program_.place(kSrInterruptsOn);
        Outcome out;
        out.interpreted = program_.enter(generated);
        out.cpu = program_.cpu();
        out.cycles = psx_cycle_count;
        out.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + kPsxRamSize);
        psx_set_event_step_conservative(0);
        return out;
    }

    corvane_test::FixtureProgram program_;
    corvane_test::TempFolder folder_{"corvane_diff"};
    std::filesystem::path bios_;
};

void expect_same_state(const Outcome& a, const Outcome& b)
{
    for (int r = 0; r < kPsxGprCount; ++r)
        EXPECT_EQ(a.cpu.gpr[r], b.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(a.cpu.hi, b.cpu.hi);
    EXPECT_EQ(a.cpu.lo, b.cpu.lo);
    EXPECT_EQ(a.cpu.pc, b.cpu.pc);
    for (int r = 0; r < kPsxCop0Count; ++r)
        EXPECT_EQ(a.cpu.cop0[r], b.cpu.cop0[r]) << "cop0 r" << r;
    const auto diff = std::mismatch(b.ram.begin(), b.ram.end(), a.ram.begin());
    EXPECT_TRUE(diff.first == b.ram.end()) << "first RAM difference at offset 0x" << std::hex << (diff.first - b.ram.begin());
}

TEST_F(DifferentialTest, GeneratedInterpretedAndSlicedRunsAgree)
{
    const Outcome interpreted = run(false);
    const Outcome interpreted_conservative = run(false, true);
    const Outcome generated = run(true);
    const Outcome generated_conservative = run(true, true);
    EXPECT_EQ(generated.interpreted, 0u);
    EXPECT_GT(interpreted.interpreted, kLeastInterpreted);
    EXPECT_GT(generated.cycles, kLeastInterpreted);
    expect_same_state(interpreted, generated);
    if (CORVANE_DIFF_COMPARE_CYCLES) {
        EXPECT_EQ(interpreted.cycles, generated.cycles);
    }
    EXPECT_EQ(generated_conservative.interpreted, 0u);
    expect_same_state(interpreted_conservative, generated_conservative);
    EXPECT_EQ(interpreted_conservative.cycles, generated_conservative.cycles);

    setenv("PSX_PRECISE_ALWAYS", "1", 1);
    psx_precise_slice_reload_switches();
    g_psx_precise_slice = 1;
    const uint64_t slices = g_slice_fired;
    const Outcome sliced = run(true);
    g_psx_precise_slice = 0;
    unsetenv("PSX_PRECISE_ALWAYS");
    psx_precise_slice_reload_switches();
    EXPECT_GT(g_slice_fired, slices);
    EXPECT_GT(sliced.interpreted, 0u);
    expect_same_state(sliced, generated);
}

// The hand-written program's jump tables were found from the code that indexes them: every entry,
// delay slots included and entries past the jumping function's end, is a place the dispatch loop
// can enter, and so is every branch of the chain whose delay slots the entries are; the routine
// named by a plain label
// is a function; the build note behind the last jump is no entry point and lies outside the code of
// the function before it.
TEST_F(DifferentialTest, HandWrittenCodeIsFoundAndTheBuildNoteIsData)
{
    if (!CORVANE_DIFF_HAND_WRITTEN_FLOW)
        GTEST_SKIP() << "not the hand-written control-flow program";
    const auto symbol = [this](const char* name) {
        const std::optional<uint32_t> value = program_.elf().symbol_value(name);
        EXPECT_TRUE(value.has_value()) << name;
        return value.value_or(0);
    };
    const auto word_at = [this](uint32_t address) {
        for (const fixture::ElfSegment& seg : program_.elf().segments)
            if (address >= seg.vaddr && address + 4 <= seg.vaddr + seg.bytes.size())
                return platform::le_get_u32(seg.bytes.data() + (address - seg.vaddr));
        return 0u;
    };
    const struct {
        const char* table;
        uint32_t entries;
    } tables[] = {{"flow_tail_table", 8}, {"flow_switch_table", 4}, {"flow_far_table", 2}, {"flow_chain_table", 4}};
    for (const auto& t : tables)
        for (uint32_t i = 0; i < t.entries; ++i)
            EXPECT_EQ(psx_game_is_function_entry(word_at(symbol(t.table) + 4 * i)), 1) << t.table << "[" << i << "]";

    for (const char* branch : {"flow_chain_1", "flow_chain_2"})
        EXPECT_EQ(psx_game_is_function_entry(symbol(branch)), 1) << branch;
    EXPECT_EQ(psx_game_is_function_entry(symbol("flow_plain")), 1);
    const uint32_t note = symbol("flow_build_note");
    EXPECT_EQ(psx_game_is_function_entry(note), 0);
    const PsxGameDispatchEntry* row = k_psx_game_dispatch;
    while (row->pc != 0 && row->pc != symbol("flow_switch"))
        ++row;
    ASSERT_NE(row->pc, 0u);
    const PsxGameCodeRange& range = k_psx_game_code_ranges[row->first_range];
    EXPECT_EQ(range.start + range.length, note);
}

// The table look-up answers for every word of RAM, in each segment that maps it and off the word
// boundary, exactly as a scan of the table's rows does: its quick refusals of addresses where no
// row starts never refuse a row.
TEST_F(DifferentialTest, TableLookUpAgreesWithAScanOfTheRowsAtEveryAddress)
{
    std::vector<uint32_t> rows;
    for (const PsxGameDispatchEntry* row = k_psx_game_dispatch; row->pc != 0 || row->fn != nullptr; ++row)
        rows.push_back(psx_phys(row->pc));
    ASSERT_GT(rows.size(), 1u);
    std::sort(rows.begin(), rows.end());
    const uint32_t segments[] = {0x00000000, 0x80000000, 0xA0000000};
    const uint32_t offsets[] = {0, 1, 2, 3};
    uint32_t found = 0;
    uint32_t wrong = 0;
    uint32_t first_wrong = 0;
    for (uint32_t segment : segments)
        for (uint32_t phys = 0; phys < kPsxRamSize; phys += 4)
            for (uint32_t offset : offsets) {
                const uint32_t pc = segment + phys + offset;
                const int32_t starts = offset == 0 && std::binary_search(rows.begin(), rows.end(), phys) ? 1 : 0;
                found += uint32_t(starts);
                if (psx_game_is_function_entry(pc) != starts && wrong++ == 0)
                    first_wrong = pc;
            }
    EXPECT_EQ(wrong, 0u) << "first at 0x" << std::hex << first_wrong;
    EXPECT_EQ(found, std::size(segments) * rows.size());
}

}  // namespace
