// The names and shapes of what the translator wrote: game bodies, alias bodies and their stubs,
// fall-through calls and unknown-dispatch stubs; BIOS bodies under their dispatch keys and their
// continuation stubs named by the ROM address of the label.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "runtime/core/dispatch_tables.h"

#include "tests/translator/translator_fixture.h"

namespace xlat_test {
namespace {

std::string hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string game_units()
{
    std::string all;
    for (const char* unit : {"SZZZ_123.45_full_00.cpp", "SZZZ_123.45_full_01.cpp", "SZZZ_123.45_full_02.cpp"})
        all += read_text(std::filesystem::path(CORVANE_TRANSLATED_DIR_xlat_game_units) / unit);
    return all;
}

TEST(TranslatedUnits, GameFunctionsHaveTheContractsNamesAndShapes)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const fixture::ElfFile elf = read_elf(CORVANE_GUEST_ELF_xlat_game);
    const std::string code = game_units();
    const std::string start = hex8(symbol(elf, "_start"));
    const std::string after = hex8(symbol(elf, "xl_after_main"));
    // _start has extra entry points: an alias body, entered by one alias stub per entry.
    EXPECT_NE(code.find("void psx_alias_body_" + start + "(CPUState* cpu, uint32_t entry_pc)"), std::string::npos);
    EXPECT_NE(code.find("void func_" + after + "(CPUState* cpu)\n{\n    g_psx_last_fn_entry = 0x" + after +
                        "u;\n    psx_alias_body_" + start + "(cpu, 0x" + after + "u);\n}"),
              std::string::npos);
    EXPECT_NE(code.find("void func_" + hex8(symbol(elf, "xl_classify")) + "(CPUState* cpu)"), std::string::npos);
    // A function that runs on into the next calls it; one that runs past the end of the code
    // calls the unknown-dispatch stub there.
    EXPECT_NE(code.find("    func_" + hex8(symbol(elf, "xl_asm_fall_next")) + "(cpu);\n    goto L_exit;"),
              std::string::npos);
    const uint32_t end = symbol(elf, "xl_asm_runs_off") + 4;
    EXPECT_NE(code.find("void func_" + hex8(end) + "(CPUState* cpu)\n{\n    psx_unknown_dispatch(cpu, 0x" + hex8(end) +
                        "u, 0x" + hex8(end & 0x1FFFFFFF) + "u);\n}"),
              std::string::npos);
    // Game SYSCALL passes the code field and ignores the result; a store marks its PC first.
    EXPECT_NE(code.find("(void)psx_syscall(cpu, 0x00000000u);"), std::string::npos);
    const uint32_t swl = symbol(elf, "xl_asm_unaligned") + 8;
    EXPECT_NE(code.find("g_debug_last_store_pc = 0x" + hex8(swl) + "u;\n        psx_swl(cpu, a, cpu->gpr[2]);"),
              std::string::npos);
    // No BIOS-only checks in game code.
    EXPECT_EQ(code.find("psx_unaligned_access"), std::string::npos);
    EXPECT_EQ(code.find("psx_arith_overflow"), std::string::npos);
    const std::string dispatch =
        read_text(std::filesystem::path(CORVANE_TRANSLATED_DIR_xlat_game_units) / "SZZZ_123.45_dispatch.cpp");
    EXPECT_NE(dispatch.find("psx_cps_mark_game_ctor"), std::string::npos);
}

TEST(TranslatedUnits, EveryPcAnInterruptCheckNamesHasAGameDispatchRow)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    // A thread switch made at a check resumes at its PC later, through the dispatch loop.
    const std::string code = game_units();
    const std::string call = "psx_check_interrupts_at(cpu, ";
    std::set<uint32_t> pcs;
    for (size_t at = code.find(call); at != std::string::npos; at = code.find(call, at + 1)) {
        // The constant next PCs of the call: "0x...u", or "taken ? 0x...u : 0x...u".
        const std::string args = code.substr(at + call.size(), code.find(')', at) - at - call.size());
        for (size_t lit = args.find("0x"); lit != std::string::npos; lit = args.find("0x", lit + 2))
            pcs.insert(uint32_t(std::stoul(args.substr(lit + 2, 8), nullptr, 16)));
    }
    ASSERT_GT(pcs.size(), 20u);
    std::set<uint32_t> rows;
    for (size_t i = 0; k_psx_game_dispatch[i].fn != nullptr; ++i)
        rows.insert(k_psx_game_dispatch[i].pc);
    for (uint32_t pc : pcs)
        EXPECT_EQ(rows.count(pc), 1u) << "no row for 0x" << hex8(pc);
}

TEST(TranslatedUnits, BiosFunctionsAreNamedByDispatchKeyAndLabelRomAddress)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const fixture::ElfFile elf = read_elf(CORVANE_GUEST_ELF_xlat_rom);
    const std::string code = read_text(std::filesystem::path(CORVANE_TRANSLATED_DIR_xlat_rom_units) / "OpenBIOS_full.cpp");
    // The kernel runs at 0x500 and was read from ROM 0xBFC1E4D4: the body is named by the RAM
    // address, its resume label by the KSEG1 ROM address.
    EXPECT_NE(code.find("void OpenBIOS_func_00000500(CPUState* cpu)\n{\n    g_psx_last_fn_entry = 0x80000500u;"),
              std::string::npos);
    EXPECT_NE(code.find("void OpenBIOS_func_00000500_cont_BFC1E4E4(CPUState* cpu)\n{\n    cpu->pc = 0xBFC1E4E4u;\n"
                        "    OpenBIOS_func_00000500(cpu);\n}"),
              std::string::npos);
    EXPECT_NE(code.find("void OpenBIOS_func_" + hex8(symbol(elf, "xl_rom_helper") & 0x1FFFFFFF) + "(CPUState* cpu)"),
              std::string::npos);
    EXPECT_NE(code.find("OpenBIOS_func_1FC00000_cont_BFC"), std::string::npos);
    // The shell runs at 0x80030000 and is named, and labelled, by its ROM copy at 0xBFC0A500.
    EXPECT_NE(code.find("void OpenBIOS_func_1FC0A500(CPUState* cpu)\n{\n    g_psx_last_fn_entry = 0x80030000u;"),
              std::string::npos);
    EXPECT_NE(code.find("void OpenBIOS_func_1FC0A500_cont_BFC0A50C(CPUState* cpu)"), std::string::npos);
    EXPECT_NE(code.find("psx_check_interrupts_at(cpu, 0x80030014u);\n        cpu->pc = 0x80030014u;"), std::string::npos);
    // BIOS SYSCALL hands over its own ROM label address; loads, stores and ADD are checked.
    EXPECT_NE(code.find("cpu->pc = 0xBFC1E4F4u;\n    if (psx_syscall(cpu, cpu->gpr[2]) != 0) goto L_exit;"),
              std::string::npos);
    EXPECT_NE(code.find("psx_unaligned_access(cpu, a, 0xBFC1E4D8u);"), std::string::npos);
    EXPECT_NE(code.find("psx_arith_overflow(cpu);"), std::string::npos);
    EXPECT_EQ(code.find("psx_slice_block_impl"), std::string::npos);
}

}  // namespace
}  // namespace xlat_test
