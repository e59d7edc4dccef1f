// The derived disc: built once with the trusted xdelta3 decoder from a patch made by xdelta3
// itself, checked, cached by the plan's fingerprint and trusted later only through its sidecar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "mods/mod_disc_image.h"
#include "mods/mod_values.h"
#include "platform/child_process.h"
#include "runtime/disc/cue_sheet.h"
#include "tests/support/temp_folder.h"

using namespace CorvaneV4;
namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Set by the build and empty when the tool was not found, in which case SetUp skips the test.
const std::string kXdelta3 = CORVANE_XDELTA3_PATH;
// Has the length of a SHA-256 in hex, and names the files in the cache.
const std::string kFingerprint(64, 'c');

// Multiplying by 7 alone would repeat every 256 bytes; the shifted index makes neighbouring
// 1024-byte blocks differ, so data copied from a wrong place shows up in the comparison.
std::string pattern(size_t size, unsigned salt)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = char(i * 7 + salt + (i >> 10));
    return s;
}

// Makes a stock image and a real patch for it, then fills a plan by hand instead of resolving one
// from packages. The tests vary the decoder, the cache or the stock image and call
// materialize_derived_disc on that plan.
class DerivedDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kXdelta3.empty())
            GTEST_SKIP() << "xdelta3 was not found when this build was configured (install xdelta3)";
        mods_ = folder_.path() / "mods";
        fs::create_directories(mods_);
        stock_ = folder_.write("stock.bin", pattern(6 * kModRawSectorSize, 1));
        // The wanted image shares the stock image's salt, so it equals the stock except for 40
        // bytes at 3000 and 100 more at the end. The patch therefore has to copy, replace and
        // grow.
        output_ = pattern(6 * kModRawSectorSize + 100, 1);
        output_.replace(3000, 40, std::string(40, 'Z'));
        const fs::path wanted = folder_.write("wanted.bin", output_);
        patch_ = folder_.path() / "p.vcdiff";
        // Starts at -1 so that 0 can only come from the program itself. Whether it ran and how it
        // ended are checked separately.
        int code = -1;
        std::string error;
        ASSERT_TRUE(platform::run_program(kXdelta3, {"-e", "-f", "-s", stock_.string(), wanted.string(), patch_.string()},
                                          &code, &error))
            << error;
        ASSERT_EQ(code, 0);
        // With the wanted image gone, its bytes can reach the cache only by decoding the patch.
        fs::remove(wanted);

        plan_.ok = true;
        plan_.fingerprint = kFingerprint;
        ModResolution::DerivedDisc disc;
        disc.kind = "vcdiff";
        disc.patch = patch_;
        // The hash, size and output hash are taken from the real files, so the plan passes the
        // checks until a test changes one of them.
        ASSERT_TRUE(sha256_file(patch_, disc.patch_sha256, nullptr));
        disc.output_size = int64_t(output_.size());
        disc.output_sha256 = fingerprint_text(output_);
        disc.package_id = "legacy.pkg";
        plan_.derived_discs.push_back(disc);
        use_decoder(kXdelta3);
    }
    void TearDown() override { unsetenv(kXdelta3Variable); }

    // Changes the environment of the whole test process, replacing an earlier value; TearDown
    // removes it so that the choice does not reach the next test.
    static void use_decoder(const std::string& path) { setenv(kXdelta3Variable, path.c_str(), 1); }

    // A stand-in decoder: a shell script that leaves a mark, then runs `body` with the output
    // file as $7.
    std::string stub(const std::string& name, const std::string& body)
    {
        const fs::path script = folder_.write(name, "#!/bin/sh\ntouch " + (folder_.path() / "ran").string() + "\n" + body);
        // The script needs the execute permission to be started. The failure test leaves it off a
        // plain text file on purpose.
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }
    // The mark stays once made, so this tells whether a stub has run at any time since the test
    // began, not just in the last build.
    bool stub_ran() const { return fs::exists(folder_.path() / "ran"); }

    bool build(fs::path* derived, std::string* error)
    {
        return materialize_derived_disc(mods_, stock_, plan_, *derived, error);
    }
    size_t cache_entries() const
    {
        size_t n = 0;
        // Counts a finished file as 1 and a temporary as 100, so one number checks both. An image,
        // its sidecar and one leftover temporary would give 102 instead of 2. The iterator throws
        // when the folder does not exist, so callers must know that it does.
        for (const auto& e : fs::directory_iterator(mods_ / kDerivedDiscCacheFolder))
            n += e.path().filename().string().find(".tmp.") == std::string::npos ? 1 : 100;
        return n;
    }

    corvane_test::TempFolder folder_{"derived_disc"};
    fs::path mods_, stock_, patch_;
    std::string output_;
    ModResolution plan_;
};

TEST_F(DerivedDisc, IsBuiltOnceAndThenFoundInTheCacheWithoutRunningTheDecoder)
{
    fs::path derived;
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(build(&derived, &error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(derived, mods_ / "cache" / (kFingerprint + ".bin"));
    EXPECT_EQ(corvane_test::TempFolder::read(derived), output_);
    EXPECT_EQ(out, "corvane: building derived disc for legacy.pkg...\ncorvane: cached derived disc " + derived.string() +
                       "\n");
    EXPECT_EQ(cache_entries(), 2u);  // the image and its sidecar, no temporary left

    // From here on a rebuild would fail and leave the mark, so a successful build has to come from
    // the cache.
    use_decoder(stub("fail.sh", "exit 3\n"));
    fs::path again;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(build(&again, &error)) << error;
    // A cache hit is silent; the two progress lines belong to a real build.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(again, derived);
    EXPECT_FALSE(stub_ran());
}

// Size alone proves nothing: an image of the right size that changed after it was verified is
// built again, and one that lost its sidecar is hashed before it is trusted.
TEST_F(DerivedDisc, TheCacheIsTrustedOnlyThroughItsVerifiedSidecar)
{
    fs::path derived;
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(build(&derived, &error)) << error;
    testing::internal::GetCapturedStdout();

    fs::remove(mods_ / "cache" / (kFingerprint + ".bin.sha256"));
    use_decoder(stub("fail.sh", "exit 3\n"));
    // The image is intact, so hashing it is enough: the build succeeds without the decoder, and
    // the sidecar is written again for later launches.
    ASSERT_TRUE(build(&derived, &error)) << error;
    EXPECT_FALSE(stub_ran());
    EXPECT_TRUE(fs::exists(mods_ / "cache" / (kFingerprint + ".bin.sha256")));

    std::string damaged = output_;
    // Flips a single bit, which keeps the size the same.
    damaged[10] ^= 1;
    folder_.write("mods/cache/" + kFingerprint + ".bin", damaged);
    // Moved back by an hour so that the time is sure to differ from that of the verified image,
    // even where file times are coarse.
    fs::last_write_time(derived, fs::last_write_time(derived) - std::chrono::hours(1));
    // The failing stub has to go, since this time the decoder must really run.
    use_decoder(kXdelta3);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(build(&derived, &error)) << error;
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("building derived disc"));
    EXPECT_EQ(corvane_test::TempFolder::read(derived), output_);
}

// Covers a decoder that exits with an error, is missing, writes too little, writes the right
// amount of wrong bytes, or cannot be started. The one-byte output is reported by its size and the
// full-length zeros by their checksum, so the size is compared first.
TEST_F(DerivedDisc, DecoderFailuresLeaveNoOutputAndSaySo)
{
    struct Case {
        std::string decoder;
        std::string sentence;
    } cases[] = {
        {stub("exit2.sh", "exit 2\n"), "trusted xdelta3 decoder failed with exit code 2"},
        {(folder_.path() / "none").string(),
         "this mod needs the trusted xdelta3 decoder, but it is missing: " + (folder_.path() / "none").string()},
        {stub("short.sh", "printf x > \"$7\"\n"), "legacy.pkg: derived disc has the wrong output size"},
        {stub("wrong.sh", "head -c " + std::to_string(output_.size()) + " /dev/zero > \"$7\"\n"),
         "legacy.pkg: derived disc checksum failed"},
        {folder_.write("plain.txt", "not a program").string(), "cannot start trusted xdelta3 decoder (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        use_decoder(c.decoder);
        // A stale value shows that a failure clears the result, so a caller cannot mount a path
        // left from before.
        fs::path derived = "stale";
        std::string error;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(build(&derived, &error));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, c.sentence);
        EXPECT_TRUE(derived.empty());
        // A decoder that is missing may be reported before the cache folder is made, and counting
        // entries in a folder that does not exist would throw.
        if (fs::exists(mods_ / "cache")) {
            EXPECT_EQ(cache_entries(), 0u);
        }
    }

    // The decoder is still the plain text file that cannot be started. Getting the checksum
    // message instead of that one shows that the patch is checked before the decoder runs.
    plan_.derived_discs[0].patch_sha256 = std::string(64, '0');
    fs::path derived;
    std::string error;
    EXPECT_FALSE(build(&derived, &error));
    EXPECT_EQ(error, "legacy.pkg: derived-disc patch checksum failed");
}

// The decoder reads raw sectors: a CHD stock image is decoded to a temporary raw image first, and
// the temporary is gone afterwards; the image is mounted through a sheet of the CHD's tracks.
TEST_F(DerivedDisc, ACompressedStockImageIsDecodedBeforeTheDecoderRuns)
{
    const std::string chdman = CORVANE_CHDMAN_PATH;
    if (chdman.empty())
        GTEST_SKIP() << "chdman was not found when this build was configured (install mame-tools)";
    const fs::path cue = folder_.write("stock.cue", "FILE \"stock.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const fs::path chd = folder_.path() / "stock.chd";
    int code = -1;
    std::string error;
    ASSERT_TRUE(platform::run_program(chdman, {"createcd", "-f", "-i", cue.string(), "-o", chd.string()}, &code, &error));
    ASSERT_EQ(code, 0);

    fs::path derived;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(materialize_derived_disc(mods_, chd, plan_, derived, &error)) << error;
    testing::internal::GetCapturedStdout();
    const fs::path cache = mods_ / "cache";
    // For a CHD the path to mount is the sheet, not the image as with a plain stock file, because
    // the sheet carries the track layout.
    EXPECT_EQ(derived, cache / (kFingerprint + ".cue"));
    EXPECT_EQ(folder_.read(derived),
              "FILE \"" + kFingerprint + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // The patch was made against stock.bin, so the exact output shows that the CHD was decoded
    // back to the same raw bytes.
    EXPECT_EQ(corvane_test::TempFolder::read(cache / (kFingerprint + ".bin")), output_);
    EXPECT_EQ(cache_entries(), 3u);  // the image, its sidecar and its sheet
}

// A stock cue sheet with a data track and a CD audio track in its file, and a second audio file:
// the derived image replaces the first file, and a sheet of the same layout beside it is mounted.
TEST_F(DerivedDisc, ACueSheetStockKeepsItsTracks)
{
    // A separate audio file of one silent sector; the space in its name checks that the name is
    // written back in quotes.
    folder_.write("extra audio.bin", std::string(kModRawSectorSize, '\0'));
    // Track 2 starts at frame 4 of the six sectors in the first file, after a data track of
    // sectors 0 to 3. The line ends are CR LF here, while the written sheet has plain LF.
    const std::string layout = "  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n"
                               "    INDEX 01 00:00:04\r\n";
    const fs::path stock_cue = folder_.write("stock.cue", "REM stock\r\nFILE \"stock.bin\" BINARY\r\n" + layout +
                                                               "FILE \"extra audio.bin\" BINARY\r\n  TRACK 03 AUDIO\r\n"
                                                               "    INDEX 01 00:00:00\r\n");
    for (int launch = 0; launch < 2; ++launch) {  // built, then found in the cache
        fs::path derived;
        std::string error;
        ASSERT_TRUE(materialize_derived_disc(mods_, stock_cue, plan_, derived, &error)) << error;
        const fs::path cache = mods_ / "cache";
        EXPECT_EQ(derived, cache / (kFingerprint + ".cue"));
        // The derived image is named without a folder because it lies beside the sheet. The audio
        // file gets its full path, since the sheet now lives in the cache folder and the bare name
        // would be looked up there.
        EXPECT_EQ(folder_.read(derived), "REM stock\nFILE \"" + kFingerprint + ".bin\" BINARY\n" +
                                             "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                                             "    PREGAP 00:02:00\n    INDEX 01 00:00:04\nFILE \"" +
                                             (folder_.path() / "extra audio.bin").string() +
                                             "\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
        // Parsing the sheet checks that it can be mounted: the bare name leads to the cached
        // image, and the three tracks survive.
        const CueSheet sheet = parse_cue_sheet(derived);
        ASSERT_TRUE(sheet.usable());
        EXPECT_EQ(sheet.files[0].path, cache / (kFingerprint + ".bin"));
        EXPECT_EQ(sheet.tracks.size(), 3u);
    }
}

// A plan without derived discs succeeds with an empty path, which tells the caller to use the
// stock image. The stale value is cleared, and the error pointer may be null.
TEST_F(DerivedDisc, APlanWithoutOneNeedsNothing)
{
    plan_.derived_discs.clear();
    fs::path derived = "stale";
    EXPECT_TRUE(build(&derived, nullptr));
    EXPECT_TRUE(derived.empty());
}

}  // namespace
