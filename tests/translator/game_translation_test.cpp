// The translated game fixture run through psx_dispatch against a reference computed here, and the
// game dispatch table and code ranges the translator wrote for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_tables.h"
#include "tests/translator/translator_fixture.h"

namespace xlat_test {
namespace {

// The fixture's C functions, computed on the host.
uint32_t classify(uint32_t v)
{
    switch (v % 8) {
    case 0: return v * 3;
    case 1: return v + 17;
    case 2: return v ^ 0x5A5A;
    case 3: return v << 3;
    case 4: return v >> 1;
    case 5: return ~v;
    case 6: return v * v;
    default: return v - 1;
    }
}

uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

uint32_t muldiv(int32_t a, int32_t b)
{
    const int64_t p = int64_t(a) * b;
    return uint32_t(uint64_t(p) >> 32) ^ uint32_t(p) ^ uint32_t(a / b) ^ (uint32_t(a % b) << 4);
}

uint32_t umuldiv(uint32_t a, uint32_t b)
{
    const uint64_t p = uint64_t(a) * b;
    return uint32_t(p >> 32) + uint32_t(p) + a / b + a % b;
}

struct Reference {
    uint32_t results[9] = {};
    uint32_t main_result = 0;
};

Reference reference()
{
    Reference r;
    uint32_t acc = 0;
    for (uint32_t i = 0; i < 24; ++i)
        acc = acc * 31 + classify(i * 7 + 3);
    r.results[0] = acc;
    r.results[1] = fib(12);
    r.results[2] = muldiv(-123456, 789);
    r.results[3] = muldiv(0x7FFFFFF0, -3);
    r.results[4] = umuldiv(0xFFFFFFF0u, 7u);
    r.results[5] = 0x55443322;  // the bytes 0x22 to 0x55 read as one unaligned little-endian word
    r.results[6] = 1;           // EnterCriticalSection saw interrupts on; ExitCriticalSection gives 0
    r.results[7] = 40 + 3;
    r.main_result = acc ^ r.results[1];
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 8; ++i)
        sum += r.results[i] * (i + 1);
    r.results[8] = sum ^ r.main_result;
    return r;
}

class GameTranslationTest : public TranslatorTest {
protected:
    void load_program()
    {
        elf_ = read_elf(CORVANE_GUEST_ELF_xlat_game);
        ASSERT_FALSE(elf_.segments.empty());
        for (const fixture::ElfSegment& seg : elf_.segments)
            std::copy(seg.bytes.begin(), seg.bytes.end(), memory_get_ram_ptr() + (seg.vaddr & kPsxRamOffsetMask));
        // The text guard compares the functions' code with the image they were translated from.
        text_image_ = elf_.segments.front().bytes;
        dirty_ram_register_text_image(elf_.segments.front().vaddr & kPsxRamOffsetMask, text_image_.data(),
                                      uint32_t(text_image_.size()));
    }

    fixture::ElfFile elf_;
    std::vector<uint8_t> text_image_;
};

TEST_F(GameTranslationTest, RunsThroughDispatchToTheReferenceRegistersAndRam)
{
    load_program();
    constexpr uint32_t kSavedBase = 0x5A000010;  // s0-s7 and fp, which the program must preserve
    for (int reg = 16; reg <= 23; ++reg)
        cpu_.gpr[reg] = kSavedBase + uint32_t(reg);
    cpu_.gpr[30] = kSavedBase + 30;

    psx_dispatch(&cpu_, elf_.entry);

    const Reference ref = reference();
    const uint32_t results = symbol(elf_, "xl_results");
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(ram_word(results + 4 * i), ref.results[i]) << "xl_results[" << i << "]";
    EXPECT_EQ(ram_word(symbol(elf_, "xl_main_result")), ref.main_result);
    // The unaligned store wrote the four bytes at xl_out + 3 and nothing around them.
    const uint32_t out = symbol(elf_, "xl_out");
    EXPECT_EQ(ram_word(out), 0x22000000u);
    EXPECT_EQ(ram_word(out + 4), 0x00554433u);

    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(cpu_.gpr[kPsxRegSp], kStackTop);
    EXPECT_EQ(cpu_.gpr[28], symbol(elf_, "_gp"));
    EXPECT_EQ(cpu_.gpr[kPsxRegRa], symbol(elf_, "xl_done"));
    for (int reg = 16; reg <= 23; ++reg)
        EXPECT_EQ(cpu_.gpr[reg], kSavedBase + uint32_t(reg)) << "r" << reg;
    EXPECT_EQ(cpu_.gpr[30], kSavedBase + 30);
    EXPECT_EQ(cpu_.gpr[0], 0u);
    EXPECT_EQ(cpu_.cop0[kPsxCop0Sr], kSrInterruptsOn);
    // The run ended in the code behind the alias stub of xl_done, with every body's batch closed.
    EXPECT_EQ(g_psx_last_fn_entry, symbol(elf_, "xl_done"));
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_GT(psx_get_cycle_count(), 1000u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_psx_cps_mode, 1);
}

TEST_F(GameTranslationTest, DispatchTableIsSortedUniqueWithEntriesContinuationsAndRanges)
{
    elf_ = read_elf(CORVANE_GUEST_ELF_xlat_game);
    size_t rows = 0;
    while (k_psx_game_dispatch[rows].pc != 0 || k_psx_game_dispatch[rows].fn != nullptr)
        ++rows;
    size_t ranges = 0;
    while (k_psx_game_code_ranges[ranges].start != 0 || k_psx_game_code_ranges[ranges].length != 0)
        ++ranges;
    ASSERT_GT(rows, ranges);
    size_t entries = 0;
    for (size_t i = 0; i < rows; ++i) {
        const PsxGameDispatchEntry& row = k_psx_game_dispatch[i];
        if (i > 0) {
            EXPECT_LT(psx_phys(k_psx_game_dispatch[i - 1].pc), psx_phys(row.pc)) << "row " << i;
        }
        EXPECT_TRUE(row.resume_pc == 0 || row.resume_pc == row.pc) << std::hex << row.pc;
        EXPECT_EQ(row.range_count, 1u);
        ASSERT_LT(row.first_range, ranges);
        const PsxGameCodeRange& range = k_psx_game_code_ranges[row.first_range];
        EXPECT_GE(row.pc, range.start);
        EXPECT_LT(row.pc, range.start + range.length) << std::hex << row.pc;
        entries += row.resume_pc == 0;
    }
    // One range per function entry, bodies and alias stubs alike.
    EXPECT_EQ(entries, ranges);

    const auto row_for = [&](uint32_t pc) -> const PsxGameDispatchEntry* {
        for (size_t i = 0; i < rows; ++i)
            if (k_psx_game_dispatch[i].pc == pc)
                return &k_psx_game_dispatch[i];
        return nullptr;
    };
    // Every function symbol and each extra entry point of _start is an entry row; the extra
    // entries are alias stubs of their own, all over the range of _start.
    for (const char* name : {"_start", "xl_after_main", "xl_done", "main", "xl_classify", "xl_fib", "xl_muldiv",
                             "xl_asm_unaligned", "xl_asm_fall", "xl_asm_fall_next"}) {
        const PsxGameDispatchEntry* row = row_for(symbol(elf_, name));
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->resume_pc, 0u) << name;
    }
    const PsxGameDispatchEntry* start = row_for(symbol(elf_, "_start"));
    const PsxGameDispatchEntry* after = row_for(symbol(elf_, "xl_after_main"));
    ASSERT_NE(start, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(start->fn, after->fn);
    EXPECT_EQ(k_psx_game_code_ranges[start->first_range].start, k_psx_game_code_ranges[after->first_range].start);
    EXPECT_EQ(k_psx_game_code_ranges[start->first_range].length, k_psx_game_code_ranges[after->first_range].length);
    // The return point after a call in main is a continuation row naming main's body.
    size_t main_continuations = 0;
    const PsxGameDispatchEntry* main_row = row_for(symbol(elf_, "main"));
    ASSERT_NE(main_row, nullptr);
    for (size_t i = 0; i < rows; ++i)
        main_continuations += k_psx_game_dispatch[i].resume_pc != 0 && k_psx_game_dispatch[i].fn == main_row->fn;
    EXPECT_GE(main_continuations, 8u);
}

}  // namespace
}  // namespace xlat_test
