/*
 * Tests how the shell finds, checks and chooses a BIOS file, against a registry that lists only
 * the program's own image. The fixture gives each test a fresh temporary install tree and resets
 * the global settings that resolution reads. Most tests write files into that tree, run a
 * resolution with standard error captured, and compare the returned path, the printed text and the
 * active backend. An empty path is the result when no BIOS could be settled on, so it is checked
 * together with the message that explains it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/bios_identify.h"
#include "app/bios_resolve.h"
#include "app/shell_messages.h"
#include "runtime/disc/crc32.h"
#include "tests/app/bios_registry_fixture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::own_bios_bytes;
using corvane_test::TempFolder;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Google Test constructs this fixture anew for each test, so files from one test are never seen by
// the next; the globals set in SetUp do persist, which is why they are assigned there every time.
class BiosResolution : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Headless makes a prompt print to standard error instead of opening a window, so the
        // tests can run unattended and compare the text.
        host_settings_edit().headless = 1;
        s_openbios_allowed = true;
        s_picker_game_name = "Moth Crown";
        psx_bios_active = nullptr;
        // Both folders are the same bin directory, so relative names such as bios/openbios.bin and
        // the bios.cfg file are looked for there.
        folders_ = {tmp_.path() / "bin", tmp_.path() / "bin"};
        fs::create_directories(folders_.exe_dir);
    }

    // Puts the accepted image where the bundled one is expected, next to the executable folder,
    // and returns its full path for comparison.
    fs::path write_own_image() const { return tmp_.write("bin/bios/openbios.bin", own_bios_bytes()); }

    // The resolution's result, with what it printed to standard error.
    fs::path resolve(const std::string& text, bool given)
    {
        testing::internal::CaptureStderr();
        const fs::path result = resolve_bios_for_runtime(text, folders_, given);
        stderr_ = testing::internal::GetCapturedStderr();
        return result;
    }

    TempFolder tmp_;
    RuntimeFolders folders_;
    std::string stderr_;
};

TEST_F(BiosResolution, OnlyTheExactImageValidates)
{
    std::string altered = own_bios_bytes();
    // Flipping one bit leaves the size at 524288 bytes, so only a check of the contents can refuse
    // this file.
    altered[0x1234] ^= 0x01;
    const fs::path changed = tmp_.write("changed.bin", altered);
    // The message quotes the CRC of the refused file, so the expected text is built from the
    // altered bytes rather than written out.
    const uint32_t crc = crc32_compute(altered.data(), altered.size());
    char expected_head[96];
    std::snprintf(expected_head, sizeof expected_head, "That BIOS (524288 bytes, CRC32 %08X) is not an image", crc);

    // A missing file and an empty one are expected to read the same in the message: 0 bytes and a
    // zero CRC.
    const struct {
        const char* name;
        fs::path file;
        bool accepted;
        std::string message_head;
    } cases[] = {
        {"the own image", write_own_image(), true, ""},
        {"one byte changed", changed, false, expected_head},
        {"missing file", tmp_.path() / "missing.bin", false, "That BIOS (0 bytes, CRC32 00000000) is not an image"},
        {"empty file", tmp_.write("empty.bin", ""), false, "That BIOS (0 bytes, CRC32 00000000) is not an image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves its backend active; without this reset the later cases could not
        // show that a refusal leaves it null.
        psx_bios_active = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(validate_bios_for_launch(c.file), c.accepted);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.accepted) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(psx_bios_active, &corvane_test::kOwnBiosBackend);
            continue;
        }
        EXPECT_EQ(psx_bios_active, nullptr);
        EXPECT_TRUE(err.starts_with("BIOS Mismatch: " + c.message_head)) << err;
        // Together with the head checked above, this pins the whole wording around the size and
        // CRC, including the list of accepted images.
        EXPECT_TRUE(contains(err, " this build was compiled from.\n\nThis build accepts: (this build ships its own "
                                  "BIOS)\n\nThe compiled-in code would execute against mismatched data and crash.\n"));
    }
}

// The token is the file name in upper case without its folder and last extension, cut to what
// follows the last dash: "bios/scph-1001.bin" gives "1001", while "x.tar.gz" loses only ".gz" and
// gives "X.TAR".
TEST(BiosModelToken, Table)
{
    const std::pair<const char*, const char*> cases[] = {
        {"SCPH1001.BIN", "SCPH1001"}, {"bios/scph-1001.bin", "1001"}, {"openbios.bin", "OPENBIOS"},
        {"dir/scph1001", "SCPH1001"}, {"a-b-c.rom", "C"},            {"x.tar.gz", "X.TAR"},
    };
    for (const auto& [path, token] : cases)
        EXPECT_EQ(CorvaneV4::bios_model_token(path), token) << path;
    EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");
}

// A requested file that does not exist is replaced by one with the same token and any extension.
// The dashed file is no match for SCPH1001.BIN, because its token is 1001 and not SCPH1001.
TEST_F(BiosResolution, SiblingsWithTheSameModelToken)
{
    const fs::path rom = tmp_.write("bin/bios/scph1001.rom", "x");
    tmp_.write("bin/bios/scph-1001.bin", "y");
    EXPECT_EQ(CorvaneV4::resolve_bios_rom(folders_.exe_dir / "bios/SCPH1001.BIN"), rom);
    // With no match the requested path comes back unchanged, so the caller still has a name to
    // report.
    const fs::path dashed = folders_.exe_dir / "bios/SCPH-7001.BIN";
    EXPECT_EQ(CorvaneV4::resolve_bios_rom(dashed), dashed) << "token 7001 matches no file";
    EXPECT_EQ(CorvaneV4::resolve_bios_rom(folders_.exe_dir / "SCPH1001.BIN"), rom) << "the bios folder beside it";
}

// A relative name is looked for in the starting folder and then in the folders above it. When
// nothing is found the text is returned as given, not made absolute.
TEST_F(BiosResolution, PathResolutionClimbsOnlyTheInstallTree)
{
    EXPECT_EQ(resolve_bios_path("", folders_.exe_dir), fs::path());
    EXPECT_EQ(resolve_bios_path("nowhere/x.bin", folders_.exe_dir), fs::path("nowhere/x.bin"));
    const fs::path above = tmp_.write("bios/above.bin", "x");
    EXPECT_EQ(resolve_bios_path("bios/above.bin", folders_.exe_dir), above) << "found in a folder above";
    EXPECT_EQ(resolve_bios_path("/abs/none.bin", folders_.exe_dir), fs::path("/abs/none.bin"));

    // A folder that anyone may write to ends the climb: a BIOS planted there is not taken.
    const fs::path shared = tmp_.path() / "shared";
    fs::create_directories(shared / "inst/bin");
    ::chmod(shared.c_str(), 0777);
    tmp_.write("shared/bios/planted.bin", "x");
    // The file sits two levels above the starting folder, within reach of a climb; getting the
    // relative path back shows that it was not taken.
    EXPECT_EQ(resolve_bios_path("bios/planted.bin", shared / "inst/bin"), fs::path("bios/planted.bin"));
}

TEST_F(BiosResolution, OwnImageWhileAllowed)
{
    const fs::path own = write_own_image();
    // The remembered path names a file that does not exist, so consulting it would show up as a
    // different result or a message.
    tmp_.write("bin/bios.cfg", "/somewhere/else.bin\n");
    EXPECT_EQ(resolve("bios/SCPH1001.BIN", false), own);
    EXPECT_EQ(psx_bios_active, &corvane_test::kOwnBiosBackend);
    EXPECT_EQ(stderr_, "") << "neither bios.cfg nor a prompt is consulted";

    // A given file does not matter either, but one other than the own image is said to be ignored.
    const struct {
        // The told column is true only where a file was given and it is not the own image. The
        // relative name counts as the own image, so the comparison is made on the resolved file
        // and not on the text.
        const char* name;
        std::string text;
        bool given;
        bool told;
    } cases[] = {
        {"a missing file", "/given/elsewhere.bin", true, true},
        {"a file of the right size", tmp_.write("random.bin", std::string(524288, 'r')).string(), true, true},
        {"a tiny file", tmp_.write("tiny.bin", "x").string(), true, true},
        {"the own image", own.string(), true, false},
        {"the own image by its relative name", "bios/openbios.bin", true, false},
        {"the default name, not given", "bios/SCPH1001.BIN", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is the bundled image in every row; only the message differs.
        EXPECT_EQ(resolve(c.text, c.given), own);
        EXPECT_EQ(stderr_, c.told ? "corvane: --bios " + c.text + " ignored: this build boots only its bundled BIOS, " +
                                        own.string() + "\n"
                                  : "");
    }
}

TEST_F(BiosResolution, OwnImageMissingOrAltered)
{
    const std::string missing_text =
        "Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS), but the bundled image is missing or does not "
        "match.\n\nExpected next to the executable:\nbios/openbios.bin\n\nReinstall or rebuild.\n";
    EXPECT_EQ(resolve("", false), fs::path());
    EXPECT_EQ(stderr_, missing_text);
    // Dropping the first byte leaves 524287 bytes under the expected name, which must be treated
    // like a missing image.
    tmp_.write("bin/bios/openbios.bin", own_bios_bytes().substr(1));
    EXPECT_EQ(resolve("", false), fs::path());
    EXPECT_EQ(stderr_, missing_text) << "an altered image gets the same warning and no mismatch box";
}

TEST_F(BiosResolution, WithoutTheOwnFallbackOnlyTheOwnImageIsAccepted)
{
    s_openbios_allowed = false;
    const fs::path own = write_own_image();
    // The right size with the wrong contents, so the refusal cannot come from the length.
    const fs::path other = tmp_.write("other.bin", std::string(524288, 'x'));

    EXPECT_EQ(resolve(other.string(), true), fs::path());
    EXPECT_TRUE(stderr_.starts_with("BIOS Mismatch: ")) << stderr_;

    // The same file now arrives through bios.cfg, with no path given, to show that a remembered
    // choice is validated as well.
    tmp_.write("bin/bios.cfg", other.string() + "\n");
    EXPECT_EQ(resolve("", false), fs::path()) << "a remembered file is refused the same way";
    EXPECT_TRUE(stderr_.starts_with("BIOS Mismatch: "));

    // The flag turns off the automatic choice of the own image, not its acceptance: naming it
    // explicitly still works and activates its backend.
    EXPECT_EQ(resolve(own.string(), true), own);
    EXPECT_EQ(psx_bios_active, &corvane_test::kOwnBiosBackend);
}

TEST_F(BiosResolution, HeadlessPromptPrintsInsteadOfAsking)
{
    s_openbios_allowed = false;
    EXPECT_EQ(resolve("", false), fs::path());
    // The doubled parentheses are expected: the title puts its own pair around the accepted-images
    // text, which already carries one.
    const std::string title = "Moth Crown \u2014 Step 1 of 2: select PlayStation BIOS ((this build ships its own BIOS))";
    EXPECT_EQ(stderr_,
              "Moth Crown \u2014 PlayStation BIOS needed: Moth Crown requires a PlayStation BIOS.\n\nStep 1 of 2 \u2014 "
              "PlayStation BIOS\n\nIn the next window, select your PlayStation BIOS dump. This build requires the "
              "exact image it was compiled from: (this build ships its own BIOS). Usually named SCPH1001.BIN and "
              "exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is NOT the game "
              "disc \u2014 that is asked for next.)\n"
              "corvane: headless \u2014 cannot prompt for '" +
                  title + "'.\n  Supply it on the command line:  --bios <path>   (or set it in game.toml).\n");
    // Nothing was chosen, so nothing may be remembered for the next start.
    EXPECT_FALSE(fs::exists(folders_.exe_dir / "bios.cfg"));
}

TEST_F(BiosResolution, RetailImagesAndSessionChoices)
{
    // The name and size fit a retail image, but discovery goes by the registry, which has none to
    // compare with.
    tmp_.write("bin/bios/SCPH1001.BIN", std::string(524288, 'r'));
    EXPECT_EQ(discover_retail_bios_near(folders_.exe_dir), fs::path()) << "the registry lists no retail image";

    // A marker value that shows whether the call wrote to out: success replaces it, here with an
    // empty path, and failure must leave it alone.
    fs::path out = "unchanged";
    EXPECT_TRUE(resolve_match_session_bios_path("openbios", "", "", folders_, &out));
    EXPECT_EQ(out, fs::path());
    out = "unchanged";
    // The identifier is matched with its case, so "OpenBIOS" is refused although "openbios" is
    // accepted.
    EXPECT_FALSE(resolve_match_session_bios_path("OpenBIOS", "", "", folders_, &out));
    EXPECT_FALSE(resolve_match_session_bios_path("", "", "", folders_, &out));
    EXPECT_EQ(out, fs::path("unchanged"));
    // A retail choice still succeeds when no usable file is found; the empty path is what tells
    // the caller so.
    EXPECT_TRUE(resolve_match_session_bios_path("scph1001", write_own_image(), "", folders_, &out));
    EXPECT_EQ(out, fs::path()) << "the own image is no retail image";
}

}  // namespace
