// Translated code that ends the program through the fatal traps: each halt names the PC the
// contract gives it (the run address in game code, the ROM label address in BIOS code) and leaves
// its message in "psx_crash.txt".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/core/bios_dispatch_table.h"
#include "runtime/core/dispatch_tables.h"
#include "tests/translator/translator_fixture.h"

namespace xlat_test {
namespace {

// ROM address of the kernel's first byte. Together with kKernelRun it converts a run address to
// the ROM label that BIOS code reports.
inline constexpr uint32_t kKernelRomKseg1 = 0xBFC1E4D4;
inline constexpr uint32_t kKernelRun = 0x80000500;
// The base itself is word-aligned; the load under test adds 2 to it.
inline constexpr uint32_t kMisalignedBase = 0x80100000;

std::string hex_address(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Returns the instruction word at a guest address. The segment must hold all four bytes, so a word
// that would cross its end is not read. An address outside every segment records a failure and
// gives 0.
uint32_t code_word(const fixture::ElfFile& elf, uint32_t address)
{
    for (const fixture::ElfSegment& seg : elf.segments)
        if (address >= seg.vaddr && address + 4 <= seg.vaddr + seg.bytes.size())
            return platform::le_get_u32(seg.bytes.data() + (address - seg.vaddr));
    ADD_FAILURE() << "no code at " << hex_address(address);
    return 0;
}

class TrapsTest : public TranslatorTest {
protected:
    // Runs a generated function that must halt, in the private folder; returns the crash text.
    std::string expect_halt(PsxGeneratedFn fn, const std::string& message)
    {
        // EXPECT_EXIT runs the block in a child process, so the change of folder, the writes to
        // cpu_ and the exit do not touch the test itself. The message is matched as a regular
        // expression against the child's stderr; the parent then reads the file the child left
        // behind.
        EXPECT_EXIT(
            {
                enter_folder();
                fn(&cpu_);
            },
            ::testing::ExitedWithCode(1), message);
        return read_text(folder_.path() / "psx_crash.txt");
    }

    // Runs in the child only. abort ends it by a signal instead of exit code 1, so a failed chdir
    // fails the test rather than passing for a halt.
    void enter_folder() const
    {
        if (::chdir(folder_.path().c_str()) != 0)
            std::abort();
    }

    // Scans up to the row with a null fn, which ends the table. The PC must equal the row's
    // exactly, segment bits included; with no such row the result is nullptr, which callers check
    // before running it.
    static PsxGeneratedFn game_fn(uint32_t pc)
    {
        for (size_t i = 0; k_psx_game_dispatch[i].fn != nullptr; ++i)
            if (k_psx_game_dispatch[i].pc == pc)
                return k_psx_game_dispatch[i].fn;
        return nullptr;
    }

    // Unlike game rows, BIOS rows are looked up here by physical address, so callers pass the
    // symbol through psx_phys.
    static PsxGeneratedFn bios_fn(uint32_t key)
    {
        const PsxBiosDispatchEntry* row = psx_bios_table_find(key);
        return row != nullptr ? row->fn : nullptr;
    }
};

TEST_F(TrapsTest, GameBreakHaltsWithItsPcAndCode)
{
    const fixture::ElfFile elf = read_elf(CORVANE_GUEST_ELF_xlat_game);
    const uint32_t pc = symbol(elf, "xl_asm_break");
    // BREAK keeps its 20-bit code in bits 6 to 25. A word 0x0000018D, for example, gives 0x18D >>
    // 6 = 6.
    const uint32_t code = (code_word(elf, pc) >> 6) & 0xFFFFF;
    // A zero code could not show that the field was really passed on.
    ASSERT_NE(code, 0u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    ASSERT_NE(game_fn(pc), nullptr);
    EXPECT_EQ(expect_halt(game_fn(pc), expected), std::string(expected) + "\n");
}

TEST_F(TrapsTest, GameSystemCallWithoutAVectorHalts)
{
    const fixture::ElfFile elf = read_elf(CORVANE_GUEST_ELF_xlat_game);
    const PsxGeneratedFn fn = game_fn(symbol(elf, "xl_asm_syscall_unserved"));
    ASSERT_NE(fn, nullptr);
    // Game code leaves the resume PC as it was (0 here) when it makes the call.
    EXPECT_EQ(expect_halt(fn, "SYSCALL 9 with no handler @ PC=0x00000000"), "SYSCALL 9 with no handler @ PC=0x00000000\n");
}

TEST_F(TrapsTest, BiosOverflowHaltsAtTheAddsRomAddress)
{
    const fixture::ElfFile elf = read_elf(CORVANE_GUEST_ELF_xlat_rom);
    const uint32_t entry = symbol(elf, "xl_rom_overflow");
    // The ADD is the second instruction of the routine, hence entry + 4. The symbol is already a
    // ROM address and needs no conversion.
    const std::string expected = "OVERFLOW @ PC=" + hex_address(entry + 4);
    ASSERT_NE(bios_fn(psx_phys(entry)), nullptr);
    EXPECT_EQ(expect_halt(bios_fn(psx_phys(entry)), expected), expected + "\n");
}

TEST_F(TrapsTest, BiosMisalignedLoadReportsTheRomLabelOfTheKernelLoad)
{
    const fixture::ElfFile elf = read_elf(CORVANE_GUEST_ELF_xlat_rom);
    const uint32_t run = symbol(elf, "xl_kernel_misaligned");
    // The offset within the kernel is the same in RAM and in ROM. A run address of 0x80000504
    // would give 0xBFC1E4D4 + 4 = 0xBFC1E4D8.
    const uint32_t rom_label = kKernelRomKseg1 + (run - kKernelRun);
    cpu_.gpr[kPsxRegA0] = kMisalignedBase;
    const PsxGeneratedFn fn = bios_fn(psx_phys(run));
    ASSERT_NE(fn, nullptr);
    const std::string crash = expect_halt(fn, "ADEL: addr=" + hex_address(kMisalignedBase + 2) + " PC=" + hex_address(rom_label));
    // rfind with position 0 tests for a prefix. The file goes on after this line with the callback
    // table and the mask, so it is not compared as a whole.
    EXPECT_EQ(crash.rfind("ADEL: addr=" + hex_address(kMisalignedBase + 2) + " PC=" + hex_address(rom_label), 0), 0u) << crash;
    EXPECT_NE(crash.find("\n  Callback table at 0x800DFEE0: [0]=0x"), std::string::npos) << crash;
    EXPECT_NE(crash.find("\n  Mask=0x"), std::string::npos) << crash;
}

}  // namespace
}  // namespace xlat_test
