/*
 * Checks how cue sheet text is read: which FILE lines count, how a name is matched to a file on
 * disk, and where tracks are recorded. Each test works in its own TempFolder and writes the sheet
 * there, passing the path that write() returns to parse_cue_sheet. Where `exists` or `usable()`
 * matters, the named files are written first, since the result depends on what is on disk at
 * parsing. Index positions are in frames, 75 to the second, counted from the start of the track's
 * own file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/disc/cue_sheet.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;

TEST(CueSheet, FileLineForms)
{
    corvane_test::TempFolder dir;
    dir.write("My Game (Disc 1).bin", "x");
    dir.write("plain.bin", "x");
    dir.write("sub/x.bin", "x");
    // The first line ends in CR LF and the second is in lower case; both must still be read as
    // BINARY.
    const CueSheet sheet = parse_cue_sheet(dir.write("game.cue",
                                                     "FILE \"My Game (Disc 1).bin\" BINARY\r\n"
                                                     "file plain.bin binary\n"
                                                     "FILE \"notype.bin\"\n"
                                                     "FILE \"sub\\x.bin\" BINARY\n"
                                                     "FILE \"\" BINARY\n"
                                                     "FILE \"unclosed BINARY\n"
                                                     "  FILE song.wav WAVE\n"
                                                     "CDTEXTFILE \"text.cdt\"\n"));
    ASSERT_TRUE(sheet.ok);
    // Eight lines give six files. The empty name and the unclosed quote are dropped without
    // failing the sheet, so song.wav moves up to index 4.
    ASSERT_EQ(sheet.files.size(), 6u);
    EXPECT_EQ(sheet.files[0].name, "My Game (Disc 1).bin");
    EXPECT_TRUE(sheet.files[0].binary);
    EXPECT_TRUE(sheet.files[0].exists);
    EXPECT_EQ(sheet.files[1].name, "plain.bin");
    EXPECT_TRUE(sheet.files[1].binary);
    EXPECT_EQ(sheet.files[2].name, "notype.bin");
    // Without a type word a file does not count as binary.
    EXPECT_FALSE(sheet.files[2].binary);
    EXPECT_FALSE(sheet.files[2].exists);
    // The name stays as written, backslash included, while the path treats the backslash as a
    // directory separator.
    EXPECT_EQ(sheet.files[3].name, "sub\\x.bin");
    EXPECT_EQ(sheet.files[3].path, dir.path() / "sub" / "x.bin");
    EXPECT_TRUE(sheet.files[3].exists);
    EXPECT_EQ(sheet.files[4].name, "song.wav");
    EXPECT_FALSE(sheet.files[4].binary);
    // Any line containing FILE counts, and a CD-TEXT file has no BINARY type.
    EXPECT_EQ(sheet.files[5].name, "text.cdt");
    EXPECT_FALSE(sheet.files[5].binary);
    EXPECT_TRUE(sheet.has_non_binary_file());
    // `ok` says that the sheet was read, which is not enough for use: this one lists a missing
    // file and files that are not binary.
    EXPECT_FALSE(sheet.usable());
}

TEST(CueSheet, LastComponentMatchesWithoutRegardToCase)
{
    corvane_test::TempFolder dir;
    dir.write("game.bin", "x");
    // A match returns the spelling found on disk, not the one in the sheet.
    EXPECT_EQ(resolve_cue_relative_file(dir.path(), "GAME.BIN"), dir.path() / "game.bin");
    // With no match the path comes back as asked for rather than empty, so the caller must still
    // check that the file exists.
    EXPECT_EQ(resolve_cue_relative_file(dir.path(), "OTHER.BIN"), dir.path() / "OTHER.BIN");
    // An absolute name is not joined to the sheet's folder a second time.
    EXPECT_EQ(resolve_cue_relative_file(dir.path(), (dir.path() / "game.bin").string()), dir.path() / "game.bin");
    // Only the last component: a directory in the wrong case does not match.
    dir.write("Sub/t.bin", "x");
    EXPECT_EQ(resolve_cue_relative_file(dir.path(), "sub/T.BIN"), dir.path() / "sub" / "T.BIN");
    EXPECT_EQ(resolve_cue_relative_file(dir.path(), "Sub\\T.BIN"), dir.path() / "Sub" / "t.bin");
}

TEST(CueSheet, TracksAreRecordedAtIndex01)
{
    corvane_test::TempFolder dir;
    const std::string one_file =
        "FILE \"a.bin\" BINARY\n"
        "  INDEX 01 00:00:00\n"          // before any TRACK: ignored
        "  TRACK 01 MODE2/2352\n"
        "    INDEX 01 00:00:00\n"
        "    INDEX 01 00:05:00\n"        // a second INDEX 01 of the same track: ignored
        "  TRACK 02 AUDIO\n"
        "    PREGAP 00:02:00\n"
        "    INDEX 00 00:10:00\n"
        "    INDEX 01 00:12:00\n"
        "  TRACK 03\n"                   // no mode token: starts no track
        "    INDEX 01 00:20:00\n";
    // a.bin is not on disk here; tracks are recorded all the same.
    const CueSheet sheet = parse_cue_sheet(dir.write("one.cue", one_file));
    ASSERT_EQ(sheet.tracks.size(), 2u);
    const CueTrack& t1 = sheet.tracks[0];
    EXPECT_EQ(t1.number, 1);
    EXPECT_FALSE(t1.audio);
    EXPECT_EQ(t1.file_index, 0u);
    EXPECT_EQ(t1.index1, 0);
    EXPECT_FALSE(t1.has_index0);
    const CueTrack& t2 = sheet.tracks[1];
    EXPECT_EQ(t2.number, 2);
    EXPECT_TRUE(t2.audio);
    EXPECT_EQ(t2.file_index, 0u);
    // 00:10:00 is 10 * 75 = 750 frames and 00:12:00 is 900. The PREGAP line adds nothing to
    // either, as its two seconds are not in the file.
    EXPECT_EQ(t2.index0, 750);
    EXPECT_TRUE(t2.has_index0);
    EXPECT_EQ(t2.index1, 900);

    const CueSheet two = parse_cue_sheet(dir.write("two.cue",
                                                   "FILE \"a.bin\" BINARY\n"
                                                   "  TRACK 01 MODE2/2352\n"
                                                   "    INDEX 01 00:00:00\n"
                                                   "FILE \"b.bin\" BINARY\n"
                                                   "    INDEX 01 00:01:00\n"  // right after a FILE: ignored
                                                   "  TRACK 02 AUDIO\n"
                                                   "    INDEX 00 00:00:00\n"
                                                   "    INDEX 01 00:02:00\n"));
    ASSERT_EQ(two.tracks.size(), 2u);
    // Track 2 belongs to the file named last before it, and its 150 frames count from the start of
    // b.bin, not from the start of the disc. The ignored INDEX after FILE also leaves track 1 as
    // it was.
    EXPECT_EQ(two.tracks[1].file_index, 1u);
    EXPECT_EQ(two.tracks[1].index1, 150);
    // INDEX 00 is at position 0 here, so the flag alone tells it from a track that has none.
    EXPECT_TRUE(two.tracks[1].has_index0);
}

TEST(CueSheet, UsabilityAndDataFile)
{
    corvane_test::TempFolder dir;
    dir.write("a.bin", "x");
    dir.write("b.bin", "x");
    // Existing binary files are enough for a usable sheet, even with no TRACK line.
    const CueSheet files_only = parse_cue_sheet(dir.write("f.cue", "FILE a.bin BINARY\nFILE b.bin BINARY\n"));
    EXPECT_TRUE(files_only.usable());
    EXPECT_TRUE(files_only.tracks.empty());

    const CueSheet empty = parse_cue_sheet(dir.write("e.cue", ""));
    EXPECT_TRUE(empty.ok);
    EXPECT_FALSE(empty.usable());
    // The answer is 0 even when there are no files, so `files` must be checked before it is
    // indexed with this.
    EXPECT_EQ(empty.data_file_index(), 0u);

    const CueSheet second = parse_cue_sheet(dir.write("s.cue",
                                                      "FILE a.bin BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"
                                                      "FILE b.bin BINARY\n TRACK 02 MODE2/2352\n INDEX 01 00:00:00\n"));
    // The data track decides, not the file order: track 1 in a.bin is audio, so b.bin is chosen.
    // With audio tracks alone, as below, the answer falls back to the first file.
    EXPECT_EQ(second.data_file_index(), 1u);
    const CueSheet audio = parse_cue_sheet(dir.write("au.cue",
                                                     "FILE a.bin BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"
                                                     "FILE b.bin BINARY\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n"));
    EXPECT_EQ(audio.data_file_index(), 0u);

    // A sheet that cannot be opened differs from an empty one by `ok` being false.
    const CueSheet missing = parse_cue_sheet(dir.path() / "nothing.cue");
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.usable());
}

// Hostile INDEX fields neither overflow nor give negative positions: such lines are ignored.
TEST(CueSheet, OutOfRangeIndexPositionsAreIgnored)
{
    corvane_test::TempFolder dir;
    // A minute is 60 * 75 = 4500 frames, so 477219 minutes make 2,147,485,500, while 2^31 is
    // 2,147,483,648. The 20-digit field is too long even for a 64-bit integer.
    const CueSheet sheet = parse_cue_sheet(dir.write("h.cue",
                                                     "FILE a.bin BINARY\n TRACK 01 MODE1/2352\n"
                                                     " INDEX 01 999999999:00:00\n"
                                                     " INDEX 01 -1:00:00\n"
                                                     " INDEX 01 99999999999999999999:00:00\n"
                                                     " INDEX 01 477219:00:00\n"   // just past 2^31 frames
                                                     " INDEX 01 00:02:00\n"));
    ASSERT_EQ(sheet.tracks.size(), 1u);
    // A rejected line does not use up the track's first INDEX 01, so the valid one after it is
    // still taken: 2 * 75 = 150.
    EXPECT_EQ(sheet.tracks[0].index1, 150);
}

TEST(CueSheet, ExtensionTest)
{
    EXPECT_TRUE(path_has_extension_ci("a/b.CUE", ".cue"));
    EXPECT_TRUE(path_has_extension_ci("a/b.Cue", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("a/b.cue", ".bin"));
    EXPECT_FALSE(path_has_extension_ci("a/b", ".cue"));
    // A name that is nothing but a dot and letters has no extension; the dot belongs to the name.
    EXPECT_FALSE(path_has_extension_ci("a/.cue", ".cue"));
    // Only the last extension counts, here .bak.
    EXPECT_FALSE(path_has_extension_ci("a/b.cue.bak", ".cue"));
}

}  // namespace
