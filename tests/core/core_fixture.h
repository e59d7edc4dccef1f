// Shared set-up of the guest-core tests: a private working folder, a BIOS file, the bus, the test
// backend activated and one CPUState wired to the bus.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/interp_fallback.h"
#include "tests/core/fake_devices.h"
#include "tests/support/temp_folder.h"

namespace core_test {

// The stack pointer every test starts with.
inline constexpr uint32_t kStackTop = 0x801FFF00;

// The backend of the fixture tables (the program's own image layout).
extern const PsxBiosBackend kTestBackend;

// What the fixture functions did, in order.
std::vector<std::string>& trace();

inline std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bios_path_ = folder_.write_blank_bios();
        psx_cycles_reset_for_boot();
        memory_init(bios_path_.c_str());
        interp_install_dispatch_fallback();
        ASSERT_EQ(psx_bios_activate(&kTestBackend), 1);
        fntrace_set_game_range(0, 0);
        psx_cpu_state_reset(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
        cpu_.gpr[kPsxRegSp] = kStackTop;
        memory_set_sr_ptr(&cpu_.cop0[kPsxCop0Sr]);
        fake_devices().reset();
        attach_fake_devices();
        trace().clear();
    }

    void TearDown() override { memory_set_sr_ptr(nullptr); }

    // Runs a statement that must end the process in the private folder (death tests).
    void enter_folder() const
    {
        if (::chdir(folder_.path().c_str()) != 0)
            std::abort();
    }

    CPUState cpu_{};
    corvane_test::TempFolder folder_{"corvane_core"};
    std::filesystem::path bios_path_;
};

}  // namespace core_test
