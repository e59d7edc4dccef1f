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

namespace hle_test {

inline constexpr uint32_t kStackTop = 0x801FFF00;

class GuestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane_hle_XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        const std::filesystem::path bios = folder_ / "bios.bin";
        std::ofstream(bios, std::ios::binary) << std::string(kPsxBiosRomSize, '\0');
        psx_cycles_reset_for_boot();
        memory_init(bios.c_str());
        fntrace_set_game_range(0, 0);
        psx_cpu_state_reset(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
        cpu_.gpr[kPsxRegSp] = kStackTop;
    }

    void TearDown() override { std::filesystem::remove_all(folder_); }

    uint32_t word(uint32_t address) { return psx_read_word(address); }
    void set_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

    CPUState cpu_{};
    std::filesystem::path folder_;
};

}  // namespace hle_test
