// A translated fixture program run bare from its entry: a blank BIOS with the fixture backend, the
// program's segments in RAM, and its generated functions in use only once its text image is
// registered (before that, with PSX_FORCE_INTERP on, everything runs interpreted). A test boots,
// sets up its devices, places the program, may patch RAM, then enters it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/interp/dirty_ram_dispatch.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/interp/interp_state.h"
#include "tests/support/fixture_backend.h"
#include "tools/fixture/elf_file.h"

namespace corvane_test {

// The BIOS image record and backend of every bare fixture run: the program's own layout, no
// kernel bodies, dispatch straight into the loop.
inline const PsxBiosImage kFixtureImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kPsxBiosRomSize, 0, 0, "",
                                           "GUEST-FIXTURE", 1};
inline const PsxBiosKernelBody kFixtureNoBodies[] = {{0, 0, 0}};
inline const PsxBiosBackend kFixtureBackend = {&kFixtureImage, fixture_bios_dispatch, fixture_bios_dispatch_call,
                                               kFixtureNoBodies, 0};

class FixtureProgram {
public:
    static constexpr uint32_t kStackTop = 0x801FFF00;

    ~FixtureProgram() { memory_set_sr_ptr(nullptr); }

    bool load(const char* elf_path, std::string* error)
    {
        return fixture::elf_read_file(elf_path, &elf_, error) && !elf_.segments.empty();
    }
    const fixture::ElfFile& elf() const { return elf_; }
    CPUState& cpu() { return cpu_; }

    // Memory on the BIOS file, the fixture backend active, the cycle count and caches reset.
    void boot(const std::filesystem::path& bios)
    {
        psx_cycles_reset_for_boot();
        memory_init(bios.c_str());
        interp_install_dispatch_fallback();
        psx_icache_reset();
        EXPECT_EQ(psx_bios_activate(&kFixtureBackend), 1);
        fntrace_set_game_range(0, 0);
    }
    // The CPU reset with its stack and status register (which the bus watches), the segments in RAM.
    void place(uint32_t status = 0)
    {
        cpu_ = CPUState{};
        psx_cpu_state_reset(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
        cpu_.gpr[kPsxRegSp] = kStackTop;
        cpu_.cop0[kPsxCop0Sr] = status;
        memory_set_sr_ptr(&cpu_.cop0[kPsxCop0Sr]);
        for (const fixture::ElfSegment& seg : elf_.segments)
            std::copy(seg.bytes.begin(), seg.bytes.end(), memory_get_ram_ptr() + (seg.vaddr & kPsxRamOffsetMask));
    }
    // Registers the text image when `generated`, runs the program to its return and flushes the cycle
    // batch; the instructions interpreted meanwhile.
    uint64_t enter(bool generated)
    {
        const std::vector<uint8_t>& text = elf_.segments.front().bytes;
        if (generated)
            dirty_ram_register_text_image(elf_.segments.front().vaddr & kPsxRamOffsetMask, text.data(),
                                          uint32_t(text.size()));
        const uint64_t insns = g_dirty_ram_insns_run;
        psx_dispatch(&cpu_, elf_.entry);
        psx_cyc_batch_flush();
        return g_dirty_ram_insns_run - insns;
    }
    // Runs the program from its entry, with a fresh stack, through the interpreter's dispatch alone
    // until it returns to address 0, as code a game loads at run time runs (a copy linked outside
    // the text has no generated functions); flushes the cycle batch and returns the instructions
    // interpreted.
    uint64_t run_interpreted()
    {
        cpu_.gpr[kPsxRegSp] = kStackTop;
        const uint64_t insns = g_dirty_ram_insns_run;
        uint32_t pc = elf_.entry;
        while (pc != 0 && dirty_ram_dispatch(&cpu_, pc, 0) != 0)
            pc = cpu_.pc;
        psx_cyc_batch_flush();
        return g_dirty_ram_insns_run - insns;
    }

    uint8_t* ram_at(const char* symbol) const
    {
        const std::optional<uint32_t> address = elf_.symbol_value(symbol);
        EXPECT_TRUE(address.has_value()) << "no symbol " << symbol;
        return memory_get_ram_ptr() + (address.value_or(0) & kPsxRamOffsetMask);
    }
    std::vector<uint8_t> ram_bytes(const char* symbol, size_t n) const
    {
        const uint8_t* at = ram_at(symbol);
        return std::vector<uint8_t>(at, at + n);
    }
    uint32_t ram_word(const char* symbol, int index = 0) const
    {
        return platform::le_get_u32(ram_at(symbol) + size_t(index) * 4);
    }

private:
    fixture::ElfFile elf_;
    CPUState cpu_{};
};

}  // namespace corvane_test
