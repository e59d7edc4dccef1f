// Shared set-up of the translated-code tests: a private working folder, the translated ROM loaded
// and its backend activated, and one CPUState wired to the bus.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/core/cpu_state.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/interp_fallback.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"
#include "tests/translator/translator_files.h"

namespace xlat_test {

// 0x100 bytes below 0x80200000, the end of the 2 MiB of main RAM in KSEG0.
inline constexpr uint32_t kStackTop = 0x801FFF00;
inline constexpr uint32_t kSrInterruptsOn = 0x401;  // IEc and IM2

class TranslatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        psx_cycles_reset_for_boot();
        memory_init(CORVANE_TRANSLATED_ROM_xlat_rom_units);
        interp_install_dispatch_fallback();
        ASSERT_NE(psx_bios_bundled(), nullptr);
        // A failed ASSERT here ends SetUp, and gtest then leaves out the test body but still calls
        // TearDown.
        ASSERT_EQ(psx_bios_activate(psx_bios_bundled()), 1);
        fntrace_set_game_range(0, 0);
        psx_cpu_state_reset(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
        // SP and SR are set after the reset, so these are the values each test starts with.
        cpu_.gpr[kPsxRegSp] = kStackTop;
        cpu_.cop0[kPsxCop0Sr] = kSrInterruptsOn;
        memory_set_sr_ptr(&cpu_.cop0[kPsxCop0Sr]);
    }

    void TearDown() override
    {
        // The memory code was given a pointer into cpu_, which dies with this fixture object, so
        // the pointer is withdrawn first.
        memory_set_sr_ptr(nullptr);
    }

    // Reads the host copy of RAM directly instead of going through the bus functions. The mask
    // turns a guest address into a RAM offset.
    uint32_t ram_word(uint32_t address) const { return platform::le_get_u32(memory_get_ram_ptr() + (address & kPsxRamOffsetMask)); }

    CPUState cpu_{};
    corvane_test::TempFolder folder_{"corvane_xlat"};
};

}  // namespace xlat_test
