// Installing package archives: what is extracted where, every refusal with its sentence, and that
// a failed install leaves no package and no staging folder behind.
#include <gtest/gtest.h>

#include "mods/mod_archive.h"
#include "tests/mods/mod_test_store.h"
#include "tests/mods/zip_writer.h"

using namespace CorvaneV4;
using namespace mods_test;
namespace fs = std::filesystem;

namespace {

// Installs ZIP archives built in memory and checks the resulting folders, the manager's package
// list and the exact refusal sentences. Installer writes each archive into a temporary store and
// hands its path to install_archive, which unpacks under .staging before the package appears under
// packages/id/version. Cases in a loop share one store, so each refusal must leave it as it was
// for the next case to mean anything. The size limit test calls read_zip_directory directly,
// because its entries only declare huge sizes and could not be extracted.
const std::string kManifest = manifest("pkg", "1.2.0", feature("f", true));

// Method 8 is deflate and 0 is stored; the default therefore sends the manifest through inflation.
ZipItem manifest_item(uint16_t method = 8) { return {"manifest.toml", kManifest, method}; }

class Installer : public ::testing::Test {
protected:
    bool install(const std::string& archive, std::string* error, std::string* id = nullptr,
                 std::string* version = nullptr)
    {
        // Each call writes to the same file name, so a later archive replaces the earlier one.
        const fs::path path = store_.write("incoming.psxmod", archive);
        return store_.manager.install_archive(path, id, version, error);
    }
    // Nothing of a failed install stays: no package, no staging folder.
    void expect_nothing_left()
    {
        EXPECT_FALSE(fs::exists(store_.root() / "packages"));
        // The .staging folder itself may remain as long as it is empty. The packages folder must
        // not exist, so this check only suits a store where no install has succeeded.
        if (fs::exists(store_.root() / ".staging")) {
            EXPECT_TRUE(fs::is_empty(store_.root() / ".staging"));
        }
        EXPECT_TRUE(store_.manager.packages.empty());
    }
    Store store_;
};

TEST_F(Installer, StoredAndDeflatedEntriesArriveUnderTheManifestsIdAndVersion)
{
    const std::string big(5000, 'q');
    std::string error, id, version;
    // Names are normalised on the way in: backslashes become slashes, "./" parts vanish, and a
    // trailing slash makes a folder. So "a\b\c.txt" lands in a/b/c.txt and "a/./d.bin" in a/d.bin.
    ASSERT_TRUE(install(zip({manifest_item(), {"data/", ""}, {"a\\b\\c.txt", "backslashes", 0}, {"a/./d.bin", big, 8},
                             {"empty.txt", ""}}),
                        &error, &id, &version))
        << error;
    EXPECT_EQ(id, "pkg");
    EXPECT_EQ(version, "1.2.0");
    const fs::path dir = store_.root() / "packages/pkg/1.2.0";
    EXPECT_EQ(corvane_test::TempFolder::read(dir / "manifest.toml"), kManifest);
    EXPECT_EQ(corvane_test::TempFolder::read(dir / "a/b/c.txt"), "backslashes");
    EXPECT_EQ(corvane_test::TempFolder::read(dir / "a/d.bin"), big);
    EXPECT_TRUE(fs::is_directory(dir / "data"));
    EXPECT_TRUE(fs::is_regular_file(dir / "empty.txt"));
    EXPECT_EQ(store_.manager.packages.at("pkg").at("1.2.0").package_dir, dir);
    EXPECT_TRUE(fs::is_empty(store_.root() / ".staging"));

    // The same archive again.
    EXPECT_FALSE(install(zip({manifest_item()}), &error));
    // This archive holds just the manifest, so its bytes differ from the first one's; the refusal
    // rests on the id and version, not on the archive.
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_TRUE(fs::is_empty(store_.root() / ".staging"));
}

TEST_F(Installer, NamesThatCouldLeaveTheFolderAreRefused)
{
    // Covers parent steps, absolute paths with either slash, a drive prefix, an empty name and
    // control characters. "a/.." is refused too, although it climbs no higher than the package
    // folder.
    const char* names[] = {"../x", "/x", "\\x", "C:x", "a/../../x", "a/..", "", "a/\x01name", "tab\there", "x/\x1f/"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(install(zip({manifest_item(), {name, "evil"}}), &error));
        std::string shown = name;
        // The sentence shows the name after backslashes were turned into slashes, so "\x" is
        // reported as "/x".
        std::replace(shown.begin(), shown.end(), '\\', '/');
        EXPECT_EQ(error, "unsafe ZIP path: " + shown);
        EXPECT_FALSE(fs::exists(store_.root() / ".staging"));  // refused before anything is written
    }
}

TEST_F(Installer, BrokenArchivesAreRefusedWithTheirSentence)
{
    std::vector<ZipItem> too_many(4097, ZipItem{"f.txt", "x"});
    // A real manifest in the first slot means the refusal cannot come from a missing manifest.
    too_many[0] = manifest_item();
    ZipItem deflated_short = {"big.bin", std::string(300, 'a') + "tail", 8};
    // The deltas change the declared size, not the data. The content is 300 + 4 = 304 bytes, so
    // 303 and 305 are declared, and inflation has to produce exactly the declared number.
    deflated_short.uncompressed_delta = -1;
    ZipItem deflated_long = deflated_short;
    deflated_long.uncompressed_delta = 1;
    ZipItem stored_sizes = {"s.bin", std::string(12, 's'), 0};
    // A stored entry is a plain copy, so its two sizes must agree; here they are 10 and 12.
    stored_sizes.compressed_delta = -2;
    ZipItem flipped = {"f.bin", "contents", 0};
    // One content byte changes while both sizes stay right, which leaves the checksum as the only
    // thing that can catch it.
    flipped.flip_byte = 3;
    // The last value sets bit 0 of the entry's flags, which marks it as encrypted.
    ZipItem encrypted = {"e.bin", "x", 0, 1};
    ZipItem method12 = {"m.bin", "x", 12};
    std::string past_end = zip({manifest_item()});
    // Without a comment the end record is the last 22 bytes, and the directory size is the
    // little-endian field at its bytes 12 to 15. Setting byte 15 to 0x7F makes that size at least
    // 0x7F000000.
    past_end[past_end.size() - 22 + 15] = '\x7f';  // the directory's size reaches past the file

    struct Case {
        const char* what;
        std::string archive;
        std::string sentence;
    } cases[] = {
        {"short", "PK\x05\x06", "not a ZIP archive"},
        {"no end record", std::string(100, 'z'), "ZIP end record is missing"},
        {"4,097 entries", zip(too_many), "ZIP central directory is invalid"},
        {"no entries", zip({}), "archive root does not contain manifest.toml"},
        {"manifest in a sub-folder", zip({{"pkg/manifest.toml", kManifest}}), "archive root does not contain manifest.toml"},
        {"manifest as a folder", zip({{"manifest.toml/", ""}}), "archive root does not contain manifest.toml"},
        {"method 12", zip({manifest_item(), method12}), "ZIP compression method is not supported"},
        {"encrypted", zip({manifest_item(), encrypted}), "encrypted ZIP entries are not supported"},
        {"declared one byte short", zip({manifest_item(), deflated_short}), "cannot inflate ZIP entry: big.bin"},
        {"declared one byte long", zip({manifest_item(), deflated_long}), "cannot inflate ZIP entry: big.bin"},
        {"stored 10 of 12", zip({manifest_item(), stored_sizes}), "stored ZIP entry has inconsistent size"},
        {"flipped byte", zip({manifest_item(), flipped}), "ZIP entry checksum failed: f.bin"},
        {"directory past the end", past_end, "ZIP central directory is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(install(c.archive, &error));
        EXPECT_EQ(error, c.sentence);
        expect_nothing_left();
    }
}

TEST_F(Installer, ALongArchiveCommentIsSteppedOver)
{
    std::string error;
    // 65535 is the most the 16-bit comment length can hold, so the end record starts 22 + 65535 =
    // 65557 bytes before the end and the search has to reach that far back.
    EXPECT_TRUE(install(zip({manifest_item()}, std::string(65535, 'c')), &error)) << error;
}

TEST_F(Installer, ALeftoverStagingFolderStopsTheInstallUntilRemoved)
{
    const std::string archive = zip({manifest_item()});
    // The staging folder is named after the archive's CRC-32 in decimal, so the same archive
    // always meets the same folder. That lets the test plant a leftover in its way.
    const fs::path staging =
        store_.root() / ".staging" / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    store_.write(".staging/install-" + std::to_string(crc32_compute(archive.data(), archive.size())) + "/keep", "x");
    std::string error;
    EXPECT_FALSE(install(archive, &error));
    EXPECT_EQ(error, "install staging path already exists; remove " + staging.string());
    // The installer neither reuses nor deletes a folder it did not create in this run.
    EXPECT_TRUE(fs::exists(staging / "keep"));
    fs::remove_all(staging);
    EXPECT_TRUE(install(archive, &error)) << error;
}

TEST_F(Installer, AManifestTheReaderRefusesRemovesTheStagingFolder)
{
    std::string error;
    EXPECT_FALSE(install(zip({{"manifest.toml", "format_version = 5\n"}}), &error));
    // The wording after the colon belongs to the manifest reader, so only the separator is
    // checked.
    EXPECT_NE(error.find(": "), std::string::npos);
    expect_nothing_left();
}

TEST(ZipDirectory, TheExpandedSizeLimitIncludesItsLastByte)
{
    ZipItem a = {"manifest.toml", "x"}, b = {"b.bin", "y"};
    // Each entry has one real byte, so it declares 1 + limit / 2 - 1, half the limit, and the two
    // together reach it exactly. One more byte on b then goes over. Reading the directory inflates
    // nothing, so the false sizes do no harm here.
    a.uncompressed_delta = int64_t(kZipMaxExpandedSize) / 2 - 1;
    b.uncompressed_delta = int64_t(kZipMaxExpandedSize) / 2 - 1;
    std::vector<ZipEntry> entries;
    std::string error;
    const std::string exact = zip({a, b});
    EXPECT_TRUE(read_zip_directory(std::vector<uint8_t>(exact.begin(), exact.end()), entries, &error)) << error;
    b.uncompressed_delta += 1;
    const std::string over = zip({a, b});
    EXPECT_FALSE(read_zip_directory(std::vector<uint8_t>(over.begin(), over.end()), entries, &error));
    EXPECT_EQ(error, "expanded archive exceeds the size limit");
}

}  // namespace
