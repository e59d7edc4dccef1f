// Fingerprints of images and stock ranges, and the data file behind a cue sheet.
#include <gtest/gtest.h>

#include "mods/mod_disc_image.h"
#include "mods/mod_values.h"
#include "tests/support/temp_folder.h"

using namespace CorvaneV4;
namespace fs = std::filesystem;

namespace {

// The shifted index makes neighbouring 512-byte blocks differ, where the multiplication alone
// would repeat every 256 bytes. A range read from the wrong sector therefore gives another hash.
std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = char(i * 13 + (i >> 9));
    return s;
}

// The first FILE line wins, in upper or lower case, after blanks or a tab, and with or without
// quotes. A sheet without one gives an empty path and an error that names the sheet.
TEST(ModDiscImage, ACueSheetsFirstFileLineNamesTheDataFile)
{
    corvane_test::TempFolder folder("mod_disc_image");
    struct Case {
        const char* sheet;
        const char* file;  // empty: no result
        const char* error;
    } cases[] = {
        {"REM x\n  FILE \"My Game (Disc 1).bin\" BINARY\nFILE \"b.bin\" BINARY\n", "My Game (Disc 1).bin", ""},
        {"\tfile plain.bin BINARY\n", "plain.bin", ""},
        {"TRACK 01 MODE2/2352\n", "", "disc CUE has no source file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        const fs::path cue = folder.write("game.cue", c.sheet);
        std::string error;
        const fs::path got = raw_image_path(cue, &error);
        if (c.file[0] == '\0') {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(error, c.error + cue.string());
        } else {
            // A name in the sheet is taken relative to the sheet's own folder.
            EXPECT_EQ(got, (folder.path() / c.file).lexically_normal());
        }
    }
    // A path that is not a cue sheet comes back as it is. The file was not created, so it need not
    // exist.
    EXPECT_EQ(raw_image_path(folder.path() / "x.iso", nullptr), folder.path() / "x.iso");
}

TEST(ModDiscImage, FileFingerprints)
{
    corvane_test::TempFolder folder("mod_disc_image");
    std::string sha256 = "stale", error;
    // An empty path is a success with an empty hash, which differs from the hash of empty data,
    // and the stale value is replaced. A path to a file that does not exist is a failure.
    EXPECT_TRUE(sha256_file("", sha256, &error));
    EXPECT_EQ(sha256, "");
    EXPECT_FALSE(sha256_file(folder.path() / "missing.exe", sha256, &error));
    EXPECT_EQ(error, "cannot fingerprint image: " + (folder.path() / "missing.exe").string());

    // Larger than one read chunk.
    const std::string bytes = pattern(1048576 + 5);
    // The 5 bytes past 1048576 make the last read a short one; the hash must match the one taken
    // of the whole text in memory.
    ASSERT_TRUE(sha256_file(folder.write("game.exe", bytes), sha256, &error)) << error;
    EXPECT_EQ(sha256, fingerprint_text(bytes));
}

// A user-data range is read at the plain offset of a 2048-byte image, and from the user-data
// areas of an image of 2352-byte sectors, across sector boundaries.
TEST(ModDiscImage, StockRangesFollowTheTargetsGeometry)
{
    corvane_test::TempFolder folder("mod_disc_image");
    const std::string iso = pattern(4 * kModUserSectorSize);
    const std::string raw = pattern(4 * kModRawSectorSize);
    const fs::path iso_path = folder.write("game.iso", iso), raw_path = folder.write("game.bin", raw);
    const uint64_t offset = kModUserSectorSize - 10, length = 30;  // the last 10 bytes of sector 0, 20 of 1
    // In the raw image the same 30 user bytes lie in two pieces: 2062 to 2071 at the end of sector
    // 0's user area, and 2376 to 2395 at the start of sector 1's. The bytes between them belong to
    // no user area and must be skipped.
    const std::string user_in_raw = raw.substr(kModUserDataOffset + kModUserSectorSize - 10, 10) +
                                    raw.substr(kModRawSectorSize + kModUserDataOffset, 20);
    // Raw ranges use plain file offsets, so 5000 to 7999 runs across the sector boundary at 7056
    // with nothing left out. A length of 0 is valid and gives the hash of no bytes.
    struct Case {
        fs::path image;
        ModPatchTarget target;
        uint64_t offset, length;
        std::string bytes;
    } cases[] = {
        {iso_path, ModPatchTarget::disc_user, offset, length, iso.substr(offset, length)},
        {raw_path, ModPatchTarget::disc_user, offset, length, user_in_raw},
        {raw_path, ModPatchTarget::disc_raw, 5000, 3000, raw.substr(5000, 3000)},
        {raw_path, ModPatchTarget::disc_raw, 7, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.string() + " " + std::to_string(c.offset));
        std::string sha256, error;
        ASSERT_TRUE(sha256_disc_range(c.image, c.target, c.offset, c.length, sha256, &error)) << error;
        EXPECT_EQ(sha256, fingerprint_text(c.bytes));
    }

    std::string sha256, error;
    // The image has 8192 bytes. Five bytes from 8188 would end one past it and are refused, while
    // four end exactly at its end and are accepted.
    EXPECT_FALSE(sha256_disc_range(iso_path, ModPatchTarget::disc_raw, iso.size() - 4, 5, sha256, &error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
    EXPECT_TRUE(sha256_disc_range(iso_path, ModPatchTarget::disc_raw, iso.size() - 4, 4, sha256, &error));
}

}  // namespace
