// A guest program with COP2 instructions, translated and run through the dispatch loop: the GTE's
// moves and commands as generated code reaches them give the results computed here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/interp_fallback.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/elf_file.h"

namespace {

uint32_t xy(int x, int y) { return (uint32_t(uint16_t(int16_t(y))) << 16) | uint16_t(int16_t(x)); }

// The program's results, from the inputs it sets up (see programs/gte_fixture.S).
std::vector<uint32_t> expected_results()
{
    // RTPS of (0x100, -0x80, 0x400) with the identity rotation and H = 0x100: n = H / SZ3 = 1/4.
    const int64_t n = 0x10000 * 0x100 / 0x400;
    const int sx = 160 + int((n * 0x100) >> 16);
    const int sy = 120 + int((n * -0x80) >> 16);
    const uint32_t mac0 = uint32_t(n * 0x100 + 0x100000);
    // NCDS: V0.x lit fully, background (0x10, 0x20, 0x30), colour (0x80, 0x40, 0x20), half-way to 0xFF0.
    auto cue = [](int64_t ir, int64_t colour) {
        const int64_t m = colour * ir * 16;                // colour product, unshifted
        const int64_t towards = 0xFF0 - (m >> 12);         // IR of the depth cue
        return uint32_t(((m + towards * 0x800) >> 12) >> 4);  // MAC >> 4
    };
    const uint32_t rgb2 = 0x30000000u | cue(0x1000 + 0x10, 0x80) | (cue(0x20, 0x40) << 8) | (cue(0x30, 0x20) << 16);
    return {
        xy(sx, sy),           // SXY2
        0x400,                // SZ3
        uint32_t(mac0 >> 12), // IR0
        mac0,                 // MAC0
        0,                    // FLAG
        100,                  // NCLIP of (0,0), (10,0), (0,10)
        (0x555 * 600) >> 12,  // AVSZ3 OTZ
        0x555 * 600,          // AVSZ3 MAC0
        0xF80,                // IR1 after IRGB = 0x7FFF
        0x7FFF,               // ORGB
        16,                   // LZCR of 0x8000
        xy(10, 0),            // SXY0 after the SXYP push: the old SXY1
        xy(4, -4),            // SXYP
        rgb2,                 // NCDS RGB2
    };
}

class GteFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        psx_cycles_reset_for_boot();
        memory_init(CORVANE_TRANSLATED_ROM_gte_fixture_rom_units);
        interp_install_dispatch_fallback();
        ASSERT_NE(psx_bios_bundled(), nullptr);
        ASSERT_EQ(psx_bios_activate(psx_bios_bundled()), 1);
        fntrace_set_game_range(0, 0);
        psx_cpu_state_reset(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
    }

    const corvane_test::TempWorkingFolder folder_{"corvane_gte"};
    CPUState cpu_{};
};

TEST_F(GteFixture, TranslatedCop2CodeGivesTheComputedResults)
{
    fixture::ElfFile elf;
    std::string error;
    ASSERT_TRUE(fixture::elf_read_file(CORVANE_GUEST_ELF_gte_fixture, &elf, &error)) << error;
    ASSERT_FALSE(elf.segments.empty());
    for (const fixture::ElfSegment& seg : elf.segments)
        std::copy(seg.bytes.begin(), seg.bytes.end(), memory_get_ram_ptr() + (seg.vaddr & kPsxRamOffsetMask));
    const std::vector<uint8_t> text = elf.segments.front().bytes;
    dirty_ram_register_text_image(elf.segments.front().vaddr & kPsxRamOffsetMask, text.data(), uint32_t(text.size()));

    psx_dispatch(&cpu_, elf.entry);

    const auto results = elf.symbol_value("results");
    ASSERT_TRUE(results.has_value());
    const std::vector<uint32_t> expected = expected_results();
    for (size_t i = 0; i < expected.size(); ++i) {
        const uint32_t got = platform::le_get_u32(memory_get_ram_ptr() + ((*results + 4 * i) & kPsxRamOffsetMask));
        EXPECT_EQ(got, expected[i]) << "results[" << i << "]";
    }
    EXPECT_EQ(cpu_.pc, 0u);
    // Every command left its ready cycle: the last, NCDS, 18 cycles after it ran.
    EXPECT_GT(cpu_.gte_ready_cycle, 18u);
}

}  // namespace
