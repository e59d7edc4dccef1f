// The disc check of a launch against images the fixture writer makes: a game disc, a disc of
// another game, a readable file without a file system and a file that is no image at all.
#include <gtest/gtest.h>

#include "app/disc_resolve.h"
#include "app/shell_messages.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

// A one-track raw disc whose SYSTEM.CNF boots SZZZ_123.45; returns its data file.
fs::path write_game_disc(const fs::path& stem)
{
    fixture::IsoBuilder iso("MOTH_CROWN");
    std::string error;
    EXPECT_TRUE(iso.add_file("SZZZ_123.45", std::vector<uint8_t>(4096, 0x24), &error)) << error;
    EXPECT_TRUE(iso.add_system_cnf("SZZZ_123.45", &error)) << error;
    fixture::WrittenDisc written;
    EXPECT_TRUE(fixture::write_data_disc(iso, stem, &written, &error)) << error;
    return written.bins.front();
}

struct Checked {
    bool usable;
    std::string told;
};

Checked check(const fs::path& path, const std::string& expected)
{
    host_settings_edit().headless = 1;
    testing::internal::CaptureStderr();
    const bool usable = validate_disc_for_launch(path, expected);
    return {usable, testing::internal::GetCapturedStderr()};
}

TEST(DiscCheck, TheGameDiscPassesSilently)
{
    TempFolder tmp;
    const fs::path bin = write_game_disc(tmp.path() / "game");
    const Checked right = check(bin, "SZZZ-12345");
    EXPECT_TRUE(right.usable);
    EXPECT_EQ(right.told, "");
    EXPECT_TRUE(check(bin, "").usable);
    EXPECT_EQ(check(bin, "").told, "");
}

TEST(DiscCheck, AnotherGameIsWarnedAboutAndStillUsed)
{
    TempFolder tmp;
    const fs::path bin = write_game_disc(tmp.path() / "game");
    const Checked other = check(bin, "SLUS-00001");
    EXPECT_TRUE(other.usable);
    EXPECT_TRUE(other.told.starts_with("Disc Image Warning: ")) << other.told;
    EXPECT_NE(other.told.find("This may be the wrong game or a corrupt image. The runtime will try to run it anyway."),
              std::string::npos);
}

TEST(DiscCheck, UnreadableImagesAreRefused)
{
    TempFolder tmp;
    const fs::path junk = tmp.write("junk.iso", std::string(64 * 2352, 'j'));
    const Checked no_fs = check(junk, "SZZZ-12345");
    EXPECT_TRUE(no_fs.usable) << "a readable image without ISO 9660 is tried anyway";
    EXPECT_TRUE(no_fs.told.starts_with("Disc Image Warning: ")) << no_fs.told;

    const fs::path missing = tmp.path() / "missing.bin";
    const Checked gone = check(missing, "SZZZ-12345");
    EXPECT_FALSE(gone.usable);
    EXPECT_TRUE(gone.told.starts_with("Disc Image Not Found: ")) << gone.told;
    EXPECT_NE(gone.told.find("\n\nSelected path:\n" + missing.string() + "\n"), std::string::npos);
}

}  // namespace
