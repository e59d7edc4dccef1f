// Our BIOS boots from the disc when no loader put a PS-X EXE in RAM: it reads SYSTEM.CNF through
// the CD-ROM drive, loads the executable its BOOT line names and enters it. Discs are written at
// test time. With a disc it cannot boot (an EXE that would not fit in RAM among them), or none, it
// stays on its shell's screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/memory.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"

namespace e2e_test {
namespace {

// Enough frames for the drive's initialisation, the directory reads and the EXE at double speed,
// and then for the program to draw.
inline constexpr uint32_t kVblanks = 40;
inline constexpr uint32_t kExeHeaderBytes = 2048;
inline constexpr uint32_t kBootHeader = 0x8000F800;  // where our BIOS boots a PS-X EXE from

struct DiscCase {
    const char* name;
    const char* exe_path;    // where the EXE lies on the disc; null: not on it
    const char* system_cnf;  // null: no SYSTEM.CNF
    uint32_t load_address = 0;  // replaces the EXE header's when not 0
};

inline constexpr uint32_t kExeLoadAddressOffset = 0x18;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

class DiscBootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(load_fixture(CORVANE_GUEST_ELF_e2e_game, CORVANE_GUEST_EXE_e2e_game, &fixture_, &error)) << error;
    }

    // Writes the disc of a case (with a text file beside the EXE, so the BIOS has to pick) and
    // returns its cue sheet.
    std::string write_disc(const DiscCase& c)
    {
        fixture::IsoBuilder iso("CORVANE");
        std::string error;
        EXPECT_TRUE(iso.add_file("README.TXT", bytes_of("not the program\n"), &error)) << error;
        if (c.exe_path != nullptr) {
            std::vector<uint8_t> exe = fixture_.exe;
            if (c.load_address != 0)
                platform::le_put_u32(exe.data() + kExeLoadAddressOffset, c.load_address);
            EXPECT_TRUE(iso.add_file(c.exe_path, exe, &error)) << error;
        }
        if (c.system_cnf != nullptr) {
            EXPECT_TRUE(iso.add_file("SYSTEM.CNF", bytes_of(c.system_cnf), &error)) << error;
        }
        fixture::WrittenDisc written;
        EXPECT_TRUE(fixture::write_data_disc(iso, folder_.path() / c.name, &written, &error)) << error;
        return written.cue.string();
    }

    corvane_test::TempWorkingFolder folder_{"corvane_disc_boot"};
    Fixture fixture_;
};

TEST_F(DiscBootTest, TheExecutableThatSystemCnfNamesIsLoadedAndRuns)
{
    const DiscCase cases[] = {
        {"root", "SZZZ_123.45", "BOOT = cdrom:\\SZZZ_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"},
        {"folder", "GAME/MAIN.EXE", "BOOT=cdrom:\\GAME\\MAIN.EXE;1\n"},
        {"lower_case_no_slash", "MAIN.EXE", "boot = cdrom:main.exe;1\n"},
    };
    for (const DiscCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cue = write_disc(c);
        RunOptions options{kVblanks, true, false};
        options.disc = cue.c_str();
        const RunResult run = run_machine(fixture_, options);
        EXPECT_EQ(cdrom_has_disc(), 1);
        EXPECT_EQ(run.callbacks, kVblanks);
        EXPECT_NE(cdrom_get_setloc_lba(), -1);
        // The header lies where the BIOS boots from, and the program drew its frames.
        EXPECT_TRUE(std::equal(fixture_.exe.begin(), fixture_.exe.begin() + kExeHeaderBytes,
                               run.ram.begin() + (kBootHeader & kPsxRamOffsetMask)));
        EXPECT_GT(run.word(fixture_symbol(fixture_, "fx_frames")), 0u);
        const std::vector<uint32_t> gp1 = run.word_list(fixture_symbol(fixture_, "fx_gp1_list"));
        const std::vector<uint32_t> gp0 = run.word_list(fixture_symbol(fixture_, "fx_gp0_list"));
        ASSERT_FALSE(gp0.empty());
        EXPECT_EQ(run.vram_digest, reference_vram_digest(gp1, gp0));
    }
}

TEST_F(DiscBootTest, WithNothingToBootTheBiosStaysOnItsShellScreen)
{
    // The shell's intro: GPU reset, display on at 320x240, that area filled.
    const std::vector<uint32_t> shell_gp1 = {0x00000000, 0x03000000, 0x08000001};
    const std::vector<uint32_t> shell_gp0 = {0x02401000, 0x00000000, 0x00F00140};
    const std::string shell_screen = reference_vram_digest(shell_gp1, shell_gp0);
    const DiscCase cases[] = {
        {"no_system_cnf", "SZZZ_123.45", nullptr},
        {"no_boot_line", "SZZZ_123.45", "TCB = 4\n"},
        {"boot_file_missing", nullptr, "BOOT = cdrom:\\SZZZ_123.45;1\n"},
        {"boot_file_not_an_exe", "SZZZ_123.45", "BOOT = cdrom:\\README.TXT;1\n"},
        {"boot_names_a_folder", "GAME/MAIN.EXE", "BOOT = cdrom:\\GAME;1\n"},
        {"loads_over_the_kernel", "SZZZ_123.45", "BOOT = cdrom:\\SZZZ_123.45;1\n", 0x80000000},
        {"runs_past_the_boot_stack", "SZZZ_123.45", "BOOT = cdrom:\\SZZZ_123.45;1\n", 0x801EFF00},
    };
    std::vector<std::string> discs;
    for (const DiscCase& c : cases)
        discs.push_back(write_disc(c));
    discs.push_back((folder_.path() / "no_disc.cue").string());
    for (const std::string& disc : discs) {
        SCOPED_TRACE(disc);
        RunOptions options{kVblanks, true, false};
        options.disc = disc.c_str();
        const RunResult run = run_machine(fixture_, options);
        EXPECT_EQ(run.callbacks, kVblanks);
        EXPECT_EQ(run.word(fixture_symbol(fixture_, "fx_frames")), 0u);
        EXPECT_EQ(run.vram_digest, shell_screen);
    }
}

}  // namespace
}  // namespace e2e_test
