#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/psx_exe.h"
#include "platform/byte_io.h"
#include "tools/fixture/elf_file.h"
#include "tools/fixture/mips1_check.h"
#include "tools/fixture/psx_exe_writer.h"

// The guest runtime's 64-bit division is plain C: checked here on the host against the host's own
// operators, in a namespace of its own so its names stay apart from the host's runtime.
namespace guest_runtime {
#include "tests/guest/runtime/divdi3.c"
}

namespace {

using namespace fixture;

TEST(GuestRuntime, SixtyFourBitDivisionTruncatesTowardZero)
{
    const int64_t values[] = {0, 1, -1, 7, -7, 1000003, -1000003, 0x0123456789ABCDEFll, -1000000000000ll,
                              INT64_MAX, INT64_MIN + 1, 0x100000000ll, -0x100000000ll};
    for (int64_t n : values)
        for (int64_t d : values) {
            if (d == 0)
                continue;
            EXPECT_EQ(guest_runtime::__divdi3(n, d), n / d) << n << " / " << d;
            EXPECT_EQ(guest_runtime::__moddi3(n, d), n % d) << n << " % " << d;
            const uint64_t un = uint64_t(n), ud = uint64_t(d);
            EXPECT_EQ(guest_runtime::__udivdi3(un, ud), un / ud) << un << " / " << ud;
            EXPECT_EQ(guest_runtime::__umoddi3(un, ud), un % ud) << un << " % " << ud;
        }
    // Division by zero gives quotient 0 and keeps the dividend as the remainder.
    EXPECT_EQ(guest_runtime::__udivdi3(42, 0), 0u);
    EXPECT_EQ(guest_runtime::__umoddi3(42, 0), 42u);
    EXPECT_EQ(guest_runtime::__divdi3(-42, 0), 0);
    EXPECT_EQ(guest_runtime::__moddi3(-42, 0), -42);
}

uint32_t word_at(const std::vector<uint8_t>& b, size_t offset) { return platform::le_get_u32(b.data() + offset); }

PsxExeLayout sample_layout()
{
    PsxExeLayout l;
    l.initial_pc = 0x80010000;
    l.initial_gp = 0x80018000;
    l.load_address = 0x80010000;
    l.bss_start = 0x80010C00;
    l.bss_size = 0x100;
    l.stack_base = 0x801FFF00;
    l.stack_offset = 0x10;
    l.payload.assign(3000, 0);
    for (size_t i = 0; i < l.payload.size(); ++i)
        l.payload[i] = uint8_t(i + 1);
    return l;
}

TEST(PsxExeWriter, HeaderFieldsAtTheirOffsetsAndPayloadPaddedToSectors)
{
    const PsxExeLayout l = sample_layout();
    const std::vector<uint8_t> exe = psx_exe_build(l);
    ASSERT_EQ(exe.size(), 2048u + 4096u);
    EXPECT_EQ(std::string(exe.begin(), exe.begin() + 8), "PS-X EXE");
    for (size_t i = 8; i < 16; ++i)
        EXPECT_EQ(exe[i], 0) << i;
    EXPECT_EQ(word_at(exe, 0x10), l.initial_pc);
    EXPECT_EQ(word_at(exe, 0x14), l.initial_gp);
    EXPECT_EQ(word_at(exe, 0x18), l.load_address);
    EXPECT_EQ(word_at(exe, 0x1C), 4096u);
    EXPECT_EQ(word_at(exe, 0x20), 0u);
    EXPECT_EQ(word_at(exe, 0x24), 0u);
    EXPECT_EQ(word_at(exe, 0x28), l.bss_start);
    EXPECT_EQ(word_at(exe, 0x2C), l.bss_size);
    EXPECT_EQ(word_at(exe, 0x30), l.stack_base);
    EXPECT_EQ(word_at(exe, 0x34), l.stack_offset);
    EXPECT_EQ(word_at(exe, 0x38), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(exe.data() + kPsxExeRegionOffset), kPsxExeRegionText);
    EXPECT_TRUE(std::equal(l.payload.begin(), l.payload.end(), exe.begin() + 2048));
    for (size_t i = 2048 + l.payload.size(); i < exe.size(); ++i)
        ASSERT_EQ(exe[i], 0) << i;
}

TEST(PsxExeWriter, OutputPassesTheProgramsParser)
{
    const std::vector<uint8_t> exe = psx_exe_build(sample_layout());
    std::string error;
    const auto parsed = Corvane::PS1ExeParser::parse_buffer(exe, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->header.initial_pc, 0x80010000u);
    EXPECT_EQ(parsed->header.load_address, 0x80010000u);
    EXPECT_EQ(parsed->header.payload_size, 4096u);
    EXPECT_EQ(parsed->header.stack_base, 0x801FFF00u);
    EXPECT_EQ(parsed->payload.size(), 4096u);
}

TEST(PsxExeWriter, LayoutFromElfJoinsSegmentsAndReadsLinkerSymbols)
{
    ElfFile elf;
    elf.entry = 0x80010010;
    elf.segments.push_back({0x80010000, 8, 5, {1, 2, 3, 4, 5, 6, 7, 8}});
    elf.segments.push_back({0x80010010, 0x40, 6, {9, 10}});  // memory beyond the file bytes is BSS
    elf.segments.push_back({0x80020000, 0x10, 6, {}});       // BSS only: not part of the payload
    elf.symbols = {{"_gp", 0x80018000, 0, 0, 1}, {"__bss_start", 0x80010012, 0, 0, 1},
                   {"__bss_end", 0x80010050, 0, 0, 1}, {"__stack_top", 0x801FFF00, 0, 0, 0xFFF1}};
    PsxExeLayout l;
    std::string error;
    ASSERT_TRUE(psx_exe_layout_from_elf(elf, &l, &error)) << error;
    EXPECT_EQ(l.load_address, 0x80010000u);
    EXPECT_EQ(l.initial_pc, 0x80010010u);
    EXPECT_EQ(l.initial_gp, 0x80018000u);
    EXPECT_EQ(l.bss_start, 0x80010012u);
    EXPECT_EQ(l.bss_size, 0x3Eu);
    EXPECT_EQ(l.stack_base, 0x801FFF00u);
    EXPECT_EQ(l.payload, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 9, 10}));

    ElfFile empty;
    EXPECT_FALSE(psx_exe_layout_from_elf(empty, &l, &error));
    EXPECT_EQ(error, "The ELF file has no loadable bytes.");

    // Segments far apart (RAM and ROM) would make a payload of gigabytes: refused.
    ElfFile apart;
    apart.segments.push_back({0x80010000, 4, 5, {1, 2, 3, 4}});
    apart.segments.push_back({0xBFC00000, 4, 5, {1, 2, 3, 4}});
    EXPECT_FALSE(psx_exe_layout_from_elf(apart, &l, &error));
    EXPECT_EQ(error, "The loadable bytes span 1069481988 bytes, more than the console's 2 MiB of RAM.");
}

// A 32-bit little-endian MIPS ELF header, zero-filled to file_size bytes.
std::vector<uint8_t> minimal_elf_header(size_t file_size = 52)
{
    std::vector<uint8_t> b(file_size, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(b.data(), ident, sizeof ident);
    platform::le_put_u16(b.data() + 18, 8);
    return b;
}

TEST(ElfFile, RefusesWhatIsNotAWellFormedMipsElf)
{
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        int width;
        const char* error;
    } cases[] = {
        {"bad magic", 1, 'X', 1, "Not an ELF file."},
        {"64-bit class", 4, 2, 1, "Not a 32-bit little-endian MIPS ELF file."},
        {"big-endian", 5, 2, 1, "Not a 32-bit little-endian MIPS ELF file."},
        {"x86 machine", 18, 3, 2, "Not a 32-bit little-endian MIPS ELF file."},
        {"program headers past the end", 44, 1, 2, "The ELF program header table lies outside the file."},
        {"section headers past the end", 48, 1, 2, "The ELF section header table lies outside the file."},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = minimal_elf_header();
        platform::le_put_u32(b.data() + 28, 52);  // both tables would start at the end of the file
        platform::le_put_u32(b.data() + 32, 52);
        platform::le_put_u16(b.data() + 42, 32);
        platform::le_put_u16(b.data() + 46, 40);
        if (c.width == 1)
            b[c.offset] = uint8_t(c.value);
        else
            platform::le_put_u16(b.data() + c.offset, uint16_t(c.value));
        ElfFile elf;
        std::string error;
        EXPECT_FALSE(elf_parse(b, &elf, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    ElfFile elf;
    std::string error;
    EXPECT_FALSE(elf_parse(std::vector<uint8_t>(10, 0), &elf, &error));

    // A loadable segment whose bytes lie past the end of the file.
    std::vector<uint8_t> b = minimal_elf_header(52 + 32);
    platform::le_put_u32(b.data() + 28, 52);
    platform::le_put_u16(b.data() + 42, 32);
    platform::le_put_u16(b.data() + 44, 1);
    platform::le_put_u32(b.data() + 52, 1);         // PT_LOAD
    platform::le_put_u32(b.data() + 52 + 4, 80);    // offset
    platform::le_put_u32(b.data() + 52 + 16, 100);  // file size
    platform::le_put_u32(b.data() + 52 + 20, 100);
    EXPECT_FALSE(elf_parse(b, &elf, &error));
    EXPECT_EQ(error, "An ELF segment lies outside the file.");
}

TEST(Mips1Check, AcceptsTheR3000InstructionSet)
{
    const uint32_t accepted[] = {
        0x00000000,  // nop (sll zero, zero, 0)
        0x000940C0,  // sll t0, t1, 3
        0x01495006,  // srlv t2, t1, t2
        0x27BDFFE0,  // addiu sp, sp, -32
        0x3C088001,  // lui t0, 0x8001
        0x8D090010,  // lw t1, 16(t0)
        0x89090001,  // lwl
        0x99090001,  // lwr
        0xA9090001,  // swl
        0xB9090001,  // swr
        0x03E00008,  // jr ra
        0x0120F809,  // jalr t1
        0x0000000C,  // syscall
        0x0000000D,  // break
        0x01090018,  // mult
        0x0109001B,  // divu
        0x00004010,  // mfhi
        0x0109402B,  // sltu
        0x0C004000,  // jal
        0x1000FFFF,  // b .
        0x05100003,  // bltzal
        0x05110003,  // bgezal
        0x40086000,  // mfc0 t0, SR
        0x40886000,  // mtc0 t0, SR
        0x42000010,  // rfe
        0x48890000,  // mtc2 t1, $0
        0x48C90000,  // ctc2
        0x4A180001,  // cop2 RTPS
        0xC9000000,  // lwc2
        0xE9000000,  // swc2
    };
    for (uint32_t w : accepted)
        EXPECT_EQ(mips1_reject_reason(w), nullptr) << std::hex << w;
}

TEST(Mips1Check, RefusesLaterIsasAndTheFpu)
{
    const uint32_t refused[] = {
        0x5000FFFF,  // beql
        0x5520FFFF,  // bnel
        0x0522FFFF,  // bltzl
        0x002940C2,  // rotr (srl with rs = 1)
        0x01495046,  // rotrv (srlv with sa = 1)
        0x012A400A,  // movz
        0x012A0034,  // teq
        0x0000000F,  // sync
        0x712A4002,  // mul (SPECIAL2)
        0x7C094420,  // seb (SPECIAL3)
        0xC1090000,  // ll
        0xE1090000,  // sc
        0xC5000000,  // lwc1
        0x46001000,  // add.s (COP1)
        0x42000018,  // eret
        0x42000002,  // tlbwi
        0x40486000,  // cfc0
        0xDD090000,  // ld
        0xBD000000,  // cache
        0x49000001,  // bc2f
    };
    for (uint32_t w : refused)
        EXPECT_NE(mips1_reject_reason(w), nullptr) << std::hex << w;
}

TEST(Mips1Check, ChecksOnlyExecutableSectionsAndNamesEachAddress)
{
    ElfFile elf;
    ElfSection text;
    text.name = ".text";
    text.flags = kElfSectionFlagExec;
    text.addr = 0x80010000;
    text.bytes.resize(12, 0);
    platform::le_put_u32(text.bytes.data() + 8, 0x5000FFFF);
    ElfSection data;
    data.name = ".data";
    data.addr = 0x80020000;
    data.bytes.resize(4, 0);
    platform::le_put_u32(data.bytes.data(), 0x5000FFFF);
    elf.sections = {text, data};
    std::vector<std::string> problems;
    EXPECT_FALSE(mips1_check_elf(elf, &problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "0x80010008: 0x5000FFFF: branch-likely (MIPS II)");
}

}  // namespace
