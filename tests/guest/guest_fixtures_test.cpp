/*
 * Checks the built guest fixture programs from the host side, comparing each ELF with the PS-X EXE
 * made from it and inspecting the instruction words in between. Each test first skips when the
 * cross compiler was not found, then loads its inputs through load_elf or starts the check tool as
 * a child process. symbol turns names into guest addresses, and code_words reads instructions at
 * such an address.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/psx_exe.h"
#include "platform/byte_io.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/guest/run_program.h"
#include "tools/fixture/elf_file.h"
#include "tools/fixture/mips1_check.h"

namespace {

using fixture::ElfFile;

// Uses EXPECT because a gtest ASSERT cannot return from a function with a result. After a failed
// read the caller still gets an ELF object, so its later checks run as well.
ElfFile load_elf(const char* path)
{
    ElfFile elf;
    std::string error;
    EXPECT_TRUE(fixture::elf_read_file(path, &elf, &error)) << error;
    return elf;
}

// A missing symbol fails the test by name and yields 0, so the comparison that uses it still runs.
uint32_t symbol(const ElfFile& elf, const char* name)
{
    const auto v = elf.symbol_value(name);
    EXPECT_TRUE(v) << name;
    return v.value_or(0);
}

// The words of the executable bytes from `address` on.
std::vector<uint32_t> code_words(const ElfFile& elf, uint32_t address, size_t count)
{
    // The whole range must lie inside one executable section. Otherwise the result is empty, which
    // cannot equal a non-empty expected list.
    for (const fixture::ElfSection& s : elf.sections)
        if ((s.flags & fixture::kElfSectionFlagExec) && address >= s.addr && address + 4 * count <= s.addr + s.size) {
            std::vector<uint32_t> words;
            for (size_t i = 0; i < count; ++i)
                words.push_back(platform::le_get_u32(s.bytes.data() + (address - s.addr) + 4 * i));
            return words;
        }
    return {};
}

TEST(GuestFixtures, CProgramBecomesAPsxExeOfItsLinkedImage)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const ElfFile elf = load_elf(CORVANE_GUEST_ELF_guest_arith);
    std::string error;
    const auto exe = Corvane::PS1ExeParser::parse_file(CORVANE_GUEST_EXE_guest_arith, &error);
    ASSERT_TRUE(exe) << error;

    EXPECT_EQ(elf.entry, 0x80010000u);
    EXPECT_EQ(symbol(elf, "_start"), 0x80010000u);
    EXPECT_EQ(exe->header.initial_pc, elf.entry);
    EXPECT_EQ(exe->header.load_address, 0x80010000u);
    EXPECT_EQ(exe->header.initial_gp, symbol(elf, "_gp"));
    EXPECT_EQ(exe->header.stack_base, 0x801FFF00u);
    EXPECT_EQ(exe->header.bss_start, symbol(elf, "__bss_start"));
    EXPECT_EQ(exe->header.bss_size, symbol(elf, "__bss_end") - symbol(elf, "__bss_start"));
    EXPECT_EQ(exe->header.payload_size % 2048, 0u);

    // With exactly one segment, segments[0] is the complete linked image.
    ASSERT_EQ(elf.segments.size(), 1u);
    const std::vector<uint8_t>& image = elf.segments[0].bytes;
    // The payload is a multiple of 2048 bytes and may be longer than the image. The size check
    // must come first, since std::equal reads image.size() bytes from the payload.
    ASSERT_LE(image.size(), exe->payload.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), exe->payload.begin()));

    // The guest runtime was linked in place of libgcc, and the result is plain MIPS I.
    for (const char* name : {"__udivdi3", "__umoddi3", "__divdi3", "__moddi3", "memcpy", "memset", "main",
                             "__guest_exit", "arith_results"})
        EXPECT_TRUE(elf.symbol_value(name)) << name;
    std::vector<std::string> problems;
    EXPECT_TRUE(fixture::mips1_check_elf(elf, &problems)) << problems.front();
}

TEST(GuestFixtures, AssemblyKeepsItsExactInstructionOrder)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const ElfFile elf = load_elf(CORVANE_GUEST_ELF_guest_exact_order);
    const uint32_t word = symbol(elf, "exact_word");
    // lw sign-extends its 16-bit offset, so the upper half is rounded up when bit 15 is set. For
    // 0x80018010, hi is 0x8002 and lo is 0x8010 (-0x7FF0), which add up to the address again.
    const uint32_t hi = (word + 0x8000) >> 16, lo = word & 0xFFFF;
    // The branch offset 2 counts from the delay slot, so the jump lands on mtc2 and skips the load
    // of 99, leaving 7 in v0.
    const std::vector<uint32_t> expected = {
        0x3C080000 | hi,  // lui t0, %hi(exact_word)
        0x8D090000 | lo,  // lw t1, %lo(exact_word)(t0)
        0x01205025,       // move t2, t1 in the load delay slot, no nop added
        0x10000002,       // beq zero, zero, 1f
        0x24020007,       // addiu v0, zero, 7 in the delay slot
        0x24020063,       // addiu v0, zero, 99
        0x48890000,       // mtc2 t1, $0
        0x00000000,       // nop
        0x4A180001,       // cop2 RTPS
        0x480B7000,       // mfc2 t3, $14
        0x03E00008,       // jr ra
        0x004A1021,       // addu v0, v0, t2 in the delay slot
    };
    EXPECT_EQ(code_words(elf, symbol(elf, "main"), expected.size()), expected);
    std::string error;
    EXPECT_TRUE(Corvane::PS1ExeParser::parse_file(CORVANE_GUEST_EXE_guest_exact_order, &error)) << error;
}

TEST(GuestFixtures, CheckToolRefusesLaterIsaInstructions)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    // The process id keeps test processes running at the same time from sharing a log.
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("corvane_mips1_check_" + std::to_string(getpid()) + ".log");
    EXPECT_EQ(test_support::run_program({CORVANE_MIPS1_CHECK, CORVANE_GUEST_NOT_MIPS1_ELF}, log), 1);
    // Read the log before the second run below, because run_program truncates it.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    for (const char* expected : {"0x80010000: 0x5000FFFF: branch-likely", "0x80010008: 0x002940C2: rotate",
                                 "0x8001000C: 0x012A400A: SPECIAL function", "0x80010010: 0x712A4002: SPECIAL2",
                                 "4 instruction(s) outside MIPS I"})
        EXPECT_NE(text.str().find(expected), std::string::npos) << expected << "\n" << text.str();
    EXPECT_EQ(test_support::run_program({CORVANE_MIPS1_CHECK, CORVANE_GUEST_ELF_guest_arith}, log), 0);
    std::filesystem::remove(log);
}

}  // namespace
