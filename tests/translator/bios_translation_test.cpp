// The translated fixture ROM: run from its reset address through the kernel it copies to RAM and
// back, and the BIOS dispatch table, kernel-body records and image record the translator wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/disc/crc32.h"
#include "runtime/disc/sha256.h"
#include "tests/translator/translator_fixture.h"
#include "tools/fixture/elf_file.h"

namespace xlat_test {
namespace {

inline constexpr uint32_t kResetPc = 0xBFC00000;
inline constexpr uint32_t kTestReturn = 0x80001230;  // where the reset routine returns to (no code)
inline constexpr uint32_t kKernelRam = 0x500;
inline constexpr uint32_t kKernelRomOffset = 0x1E4D4;

std::vector<uint8_t> read_rom()
{
    std::vector<uint8_t> rom;
    std::string error;
    EXPECT_TRUE(fixture::fixture_read_file(CORVANE_TRANSLATED_ROM_xlat_rom_units, &rom, &error)) << error;
    return rom;
}

size_t table_rows()
{
    size_t n = 0;
    while (dispatch_table[n].key != 0 || dispatch_table[n].fn != nullptr)
        ++n;
    return n;
}

const PsxBiosDispatchEntry* row_for(uint32_t key)
{
    for (size_t i = 0; i < table_rows(); ++i)
        if (dispatch_table[i].key == key)
            return &dispatch_table[i];
    return nullptr;
}

TEST_F(TranslatorTest, RomRunsFromResetThroughTheCopiedKernelAndBack)
{
    cpu_.gpr[kPsxRegRa] = kTestReturn;
    psx_dispatch_call(&cpu_, kResetPc, kTestReturn);

    // kernel: 16 * leaf(7) + 1 (interrupts were on) = 337; ROM helper: 2 * (337 + 5); ADD doubles it.
    EXPECT_EQ(cpu_.gpr[2], 684u);
    EXPECT_EQ(cpu_.gpr[3], 1368u);
    EXPECT_EQ(cpu_.gpr[25], 9u);  // entered the delay slot, skipping its branch
    EXPECT_EQ(cpu_.cop0[kPsxCop0Sr], kSrInterruptsOn & ~1u);
    EXPECT_EQ(cpu_.gpr[kPsxRegSp], kStackTop);
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    const fixture::ElfFile elf = read_elf(CORVANE_GUEST_ELF_xlat_rom);
    const uint32_t kernel_size = symbol(elf, "xl_kernel_end") - symbol(elf, "xl_kernel_entry");
    EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + kKernelRam, memory_get_bios_rom_ptr() + kKernelRomOffset, kernel_size), 0);
    // The last routine run was the reset routine, resumed through a continuation stub.
    EXPECT_EQ(g_psx_last_fn_entry, kResetPc);
}

TEST_F(TranslatorTest, BiosTableHoldsKernelRamAndRomKeysSortedAndUnique)
{
    const fixture::ElfFile elf = read_elf(CORVANE_GUEST_ELF_xlat_rom);
    const size_t rows = table_rows();
    ASSERT_GT(rows, 0u);
    for (size_t i = 1; i < rows; ++i)
        EXPECT_LT(dispatch_table[i - 1].key, dispatch_table[i].key) << "row " << i;
    for (size_t i = 0; i < rows; ++i)
        EXPECT_EQ(dispatch_table[i].zero, 0u);

    // Kernel routines by their RAM address, ROM routines and the shell (which runs at 0x80030000)
    // by their physical ROM address, and the resume points after calls in each.
    const uint32_t kernel_entry = psx_phys(symbol(elf, "xl_kernel_entry"));
    const uint32_t kernel_leaf = psx_phys(symbol(elf, "xl_kernel_leaf"));
    EXPECT_EQ(kernel_entry, kKernelRam);
    EXPECT_EQ(symbol(elf, "xl_shell_entry"), 0x80030000u);
    const uint32_t shell_entry = 0x1FC0A500;
    const uint32_t shell_leaf = shell_entry + (symbol(elf, "xl_shell_leaf") - symbol(elf, "xl_shell_entry"));
    for (uint32_t key : {kernel_entry, kernel_leaf, kernel_entry + 16, psx_phys(kResetPc),
                         psx_phys(symbol(elf, "xl_rom_helper")), shell_entry, shell_entry + 12, shell_leaf})
        EXPECT_NE(row_for(key), nullptr) << std::hex << key;
    EXPECT_EQ(row_for(0x30000), nullptr);
    // The delay slot that a branch enters is a continuation of its own; the text behind the last
    // jump is not code: the routine before it has rows, the note none.
    const uint32_t noted = psx_phys(symbol(elf, "xl_rom_noted"));
    EXPECT_NE(row_for(noted), nullptr);
    EXPECT_NE(row_for(noted + 12), nullptr);
    EXPECT_EQ(row_for(psx_phys(symbol(elf, "xl_rom_build_note"))), nullptr);
    EXPECT_NE(row_for(kernel_entry)->fn, row_for(kernel_entry + 16)->fn);

    // One kernel-body record per kernel row, sorted, giving the routine that holds it.
    const PsxBiosBackend* backend = psx_bios_bundled();
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(psx_bios_registry_count, 1u);
    EXPECT_EQ(backend->dispatch != nullptr && backend->dispatch_call != nullptr, true);
    size_t kernel_rows = 0;
    for (size_t i = 0; i < rows; ++i)
        kernel_rows += dispatch_table[i].key >= 0x500 && dispatch_table[i].key < 0x4BA0;
    ASSERT_EQ(backend->kernel_body_count, kernel_rows);
    const PsxBiosKernelBody* bodies = backend->kernel_bodies;
    EXPECT_EQ(bodies[kernel_rows].key, 0u);
    for (size_t i = 0; i < kernel_rows; ++i) {
        EXPECT_LE(bodies[i].start, bodies[i].key);
        EXPECT_LT(bodies[i].key, bodies[i].end);
        if (i > 0) {
            EXPECT_LT(bodies[i - 1].key, bodies[i].key);
        }
    }
    EXPECT_EQ(bodies[0].key, kernel_entry);
    EXPECT_EQ(bodies[0].start, kernel_entry);
    EXPECT_EQ(bodies[0].end, kernel_leaf);
}

TEST_F(TranslatorTest, BiosImageRecordDescribesTheRomFile)
{
    const std::vector<uint8_t> rom = read_rom();
    ASSERT_EQ(rom.size(), kPsxBiosRomSize);
    const PsxBiosImage& image = *psx_bios_bundled()->image;
    // The kernel and shell windows are where the ELF puts them: the kernel from RAM 0x500 to its
    // end, copied from ROM offset 0x1E4D4; the shell at 0x30000, copied from ROM offset 0xA500.
    const fixture::ElfFile elf = read_elf(CORVANE_GUEST_ELF_xlat_rom);
    EXPECT_EQ(image.kbless_ram_lo, 0x500u);
    EXPECT_EQ(image.kbless_ram_hi, psx_phys(symbol(elf, "xl_kernel_end")));
    EXPECT_EQ(image.kbless_rom_off, kKernelRomOffset);
    EXPECT_EQ(image.shell_entry_phys, 0x30000u);
    EXPECT_EQ(image.shell_ram_lo, 0x30000u);
    EXPECT_EQ(image.shell_ram_hi, psx_phys(symbol(elf, "xl_shell_leaf")) + 8);
    EXPECT_EQ(image.shell_rom_off, 0xA500u);
    EXPECT_EQ(image.deliver_event_ret, 0u);
    EXPECT_EQ(image.size, kPsxBiosRomSize);
    EXPECT_EQ(image.crc32, crc32_compute(rom.data(), rom.size()));
    EXPECT_EQ(image.image_wordsum, memory_get_bios_checksum());
    uint8_t digest[kPsxSha256DigestSize];
    psx_sha256_compute(rom.data(), rom.size(), digest);
    std::string hex;
    for (uint8_t b : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    EXPECT_STREQ(image.sha256, hex.c_str());
    EXPECT_STREQ(image.image_id, "OPENBIOS");
    EXPECT_EQ(image.bundled, 1);
}

}  // namespace
}  // namespace xlat_test
