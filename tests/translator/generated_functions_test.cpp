// Translated game functions called directly, as the dispatch loop calls them: resumption at a label,
// an alias body asked for an entry it does not have, the edge cases of multiply and divide, and RFE
// read back by MFC0.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "runtime/core/dispatch_tables.h"
#include "tests/translator/translator_fixture.h"

#if CORVANE_GUEST_TOOLCHAIN
// _start sits at 0x80010000 (the fixture link puts it first) and has extra entry points.
void psx_alias_body_80010000(CPUState* cpu, uint32_t entry_pc);
#endif

namespace xlat_test {
namespace {

inline constexpr uint32_t kReturnTo = 0x80012340;  // a return address the tests only compare
inline constexpr uint32_t kScratchRam = 0x80100000;
inline constexpr uint32_t kNoEntryMark = 0xDEADBEEF;

class GeneratedFunctionsTest : public TranslatorTest {
protected:
    void SetUp() override
    {
        TranslatorTest::SetUp();
        if (!IsSkipped())
            elf_ = read_elf(CORVANE_GUEST_ELF_xlat_game);
    }

    static const PsxGameDispatchEntry* row_for(uint32_t pc)
    {
        for (size_t i = 0; k_psx_game_dispatch[i].fn != nullptr; ++i)
            if (k_psx_game_dispatch[i].pc == pc)
                return &k_psx_game_dispatch[i];
        return nullptr;
    }

    // Calls the function entered at pc as the dispatch loop would, with ra set to kReturnTo.
    void call_entry(const char* name)
    {
        const PsxGameDispatchEntry* row = row_for(symbol(elf_, name));
        ASSERT_NE(row, nullptr) << name;
        cpu_.gpr[kPsxRegRa] = kReturnTo;
        cpu_.pc = row->resume_pc;
        row->fn(&cpu_);
    }

    fixture::ElfFile elf_;
};

TEST_F(GeneratedFunctionsTest, ResumesAtItsLabelOrRunsFromTheStart)
{
    const uint32_t entry = symbol(elf_, "xl_asm_resume");
    const uint32_t label = entry + 12;  // after the call and its delay slot
    const PsxGameDispatchEntry* row = row_for(label);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->resume_pc, label);

    // At the label: only the code after it runs, and a game body leaves the entry mark alone.
    g_psx_last_fn_entry = kNoEntryMark;
    cpu_.gpr[kPsxRegV0] = 100;
    cpu_.gpr[kPsxRegRa] = kReturnTo;
    cpu_.pc = label;
    row->fn(&cpu_);
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 116u);
    EXPECT_EQ(cpu_.pc, kReturnTo);
    EXPECT_EQ(g_psx_last_fn_entry, kNoEntryMark);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);

    // A pc that is none of its labels: from the first instruction up to the call.
    cpu_.pc = 0x12345678;
    row->fn(&cpu_);
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 1u);
    EXPECT_EQ(cpu_.gpr[kPsxRegRa], label);
    EXPECT_EQ(cpu_.pc, symbol(elf_, "xl_asm_fall_next"));
    EXPECT_EQ(g_psx_last_fn_entry, entry);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(GeneratedFunctionsTest, AliasBodyAskedForAnotherEntryReturnsWithPcZero)
{
#if CORVANE_GUEST_TOOLCHAIN
    ASSERT_EQ(symbol(elf_, "_start"), 0x80010000u);
    cpu_.gpr[28] = 0x1234;
    const uint64_t cycles = psx_get_cycle_count();
    psx_alias_body_80010000(&cpu_, 0x80010004);
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(cpu_.gpr[28], 0x1234u);  // its first instruction, which sets gp, did not run
    EXPECT_EQ(psx_get_cycle_count(), cycles);
#endif
}

TEST_F(GeneratedFunctionsTest, MultiplyAndDivideEdgeCases)
{
    cpu_.gpr[kPsxRegA0] = kScratchRam;
    call_entry("xl_asm_muldiv_edges");
    EXPECT_EQ(cpu_.pc, kReturnTo);
    struct Expected {
        const char* what;
        uint32_t lo, hi;
    };
    const Expected expected[] = {
        {"DIV 0x80000000 / -1", 0x80000000u, 0},
        {"DIVU 5 / 0", 0xFFFFFFFFu, 5},
        {"DIV -1 / 0", 1, 0xFFFFFFFFu},
        {"DIV 5 / 0", 0xFFFFFFFFu, 5},
        {"MULT 0x80000000 * -1", 0x80000000u, 0},
        {"MULTU 0x80000000 * 0xFFFFFFFF", 0x80000000u, 0x7FFFFFFFu},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(ram_word(kScratchRam + 8 * uint32_t(i)), expected[i].lo) << expected[i].what;
        EXPECT_EQ(ram_word(kScratchRam + 8 * uint32_t(i) + 4), expected[i].hi) << expected[i].what;
    }
}

TEST_F(GeneratedFunctionsTest, RfePopsTheModeStackAndMfc0ReadsIt)
{
    memory_set_sr_ptr(nullptr);  // SR takes test values here, isolate-cache bit included
    cpu_.gpr[kPsxRegA0] = 0x14;  // previous mode bits set in 2 and 4
    call_entry("xl_asm_rfe");
    EXPECT_EQ(cpu_.cop0[kPsxCop0Sr], 0x15u);  // bits 2-5 copied to 0-3, bits 4-5 kept
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 0x15u);
    EXPECT_EQ(cpu_.pc, kReturnTo);
}

}  // namespace
}  // namespace xlat_test
