// The text-image guard's sources in their order (local EXE, the disc file the EXE path names, the
// SYSTEM.CNF boot line) against small executables and fixture-written discs.
#include <gtest/gtest.h>

#include "app/text_image_guard.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

inline constexpr uint32_t kLoad = 0x80010000;

std::string bytes_text(size_t n, char fill)
{
    return std::string(n, fill);
}

std::vector<uint8_t> as_bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A disc with the named files; returns its data file.
fs::path write_disc(const TempFolder& folder, const std::vector<std::pair<std::string, std::string>>& files)
{
    fixture::IsoBuilder iso("GUARD");
    std::string error;
    for (const auto& [name, text] : files)
        EXPECT_TRUE(iso.add_file(name, as_bytes(text), &error)) << error;
    fixture::WrittenDisc written;
    EXPECT_TRUE(fixture::write_data_disc(iso, folder.path() / "disc", &written, &error)) << error;
    return written.bins.front();
}

std::string arm(const std::string& exe, const std::string& disc)
{
    testing::internal::CaptureStdout();
    arm_text_image_guard(exe, kLoad, disc);
    return testing::internal::GetCapturedStdout();
}

const std::string kWarning =
    "corvane: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch will be "
    "conservative\n";

TEST(TextImageGuard, LocalExecutableComesFirst)
{
    TempFolder folder;
    const fs::path exe = folder.write("GAME.EXE", bytes_text(2048, 'H') + bytes_text(4096, 'T'));
    EXPECT_EQ(arm(exe.string(), ""), "corvane: text image guard armed (0x80010000..0x80011000, local EXE)\n");
    EXPECT_TRUE(dirty_ram_text_image_registered());
}

TEST(TextImageGuard, DiscSourcesAndTheirFallThrough)
{
    TempFolder folder;
    const std::string exe_bytes = bytes_text(2048, 'H') + bytes_text(2048, 'T');
    const fs::path header_only = folder.write("SHORT.EXE", bytes_text(2048, 'H'));
    struct Case {
        std::string exe_path;
        std::vector<std::pair<std::string, std::string>> files;
        std::string line;
    };
    const Case cases[] = {
        // the named local file is missing, the disc holds a file of that name
        {(folder.path() / "MAIN.EXE").string(), {{"MAIN.EXE", exe_bytes}},
         "corvane: text image guard armed (0x80010000..0x80010800, disc MAIN.EXE)\n"},
        // a local file of exactly the header's size is passed over; the disc has no such name
        {header_only.string(), {{"MAIN.EXE", exe_bytes}}, kWarning},
        {"", {{"SYSTEM.CNF", "BOOT = CDROM:\\SZZZ_123.45;1\r\n"}, {"SZZZ_123.45", exe_bytes}},
         "corvane: text image guard armed (0x80010000..0x80010800, disc SZZZ_123.45)\n"},
        {"", {{"SYSTEM.CNF", "BOOT = host:MAIN.EXE\r\n"}, {"MAIN.EXE", exe_bytes}}, kWarning},
        {"", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}, {"MAIN.EXE", bytes_text(2048, 'H')}}, kWarning},
    };
    for (const Case& c : cases) {
        TempFolder disc_folder;
        const fs::path disc = write_disc(disc_folder, c.files);
        EXPECT_EQ(arm(c.exe_path, disc.string()), c.line) << c.exe_path;
    }
    EXPECT_EQ(arm("", ""), kWarning);
}

TEST(TextImageGuard, SourcesLargerThanGuestRamArePassedOver)
{
    TempFolder folder;
    const std::string fits = bytes_text(2048, 'H') + bytes_text(kPsxRamSize, 'T');
    const std::string too_large = fits + "T";
    const fs::path large_exe = folder.write("LARGE.EXE", too_large);
    const fs::path fitting_exe = folder.write("FITS.EXE", fits);
    const std::string small = bytes_text(2048, 'H') + bytes_text(2048, 'T');
    struct Case {
        std::string exe_path;
        std::vector<std::pair<std::string, std::string>> files;  // none: no disc
        std::string line;
    };
    const Case cases[] = {
        // the whole of guest RAM still fits
        {fitting_exe.string(), {}, "corvane: text image guard armed (0x80010000..0x80210000, local EXE)\n"},
        // one byte more: the local file is passed over and the disc's file of that name is used
        {large_exe.string(), {{"LARGE.EXE", small}}, "corvane: text image guard armed (0x80010000..0x80010800, disc LARGE.EXE)\n"},
        {large_exe.string(), {}, kWarning},
        {"", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}, {"MAIN.EXE", too_large}}, kWarning},
    };
    for (const Case& c : cases) {
        TempFolder disc_folder;
        const std::string disc = c.files.empty() ? std::string() : write_disc(disc_folder, c.files).string();
        EXPECT_EQ(arm(c.exe_path, disc), c.line) << c.exe_path;
    }
}

}  // namespace
