// Shared set-up of the high-level BIOS and load-acceleration tests: a private folder with a blank
// BIOS file, the bus and the cycle count from boot, one CPUState wired to the bus.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/core/cpu_state.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/interp_fallback.h"
#include "tests/support/temp_folder.h"

namespace hle_test {

inline constexpr uint32_t kStackTop = 0x801FFF00;

class GuestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::filesystem::path bios = folder_.write_blank_bios();
        psx_cycles_reset_for_boot();
        memory_init(bios.c_str());
        interp_install_dispatch_fallback();
        fntrace_set_game_range(0, 0);
        psx_cpu_state_reset(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
        cpu_.gpr[kPsxRegSp] = kStackTop;
    }

    uint32_t word(uint32_t address) { return psx_read_word(address); }
    void set_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

    CPUState cpu_{};
    corvane_test::TempFolder folder_{"corvane_hle"};
};

}  // namespace hle_test
