/*
 * Checks how the file a user picks becomes the file that is mounted. A raw image is replaced by
 * the cue sheet that names it, and a cue sheet that cannot be used gives way to an image beside
 * it. Each case writes a few small files into a new folder, resolves one of them and compares the
 * paths, the three flags and the exact message. The contents of the images do not matter here, so
 * a single "x" stands in for them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/disc/disc_path.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using CorvaneV4::DiscPathResolution;
using CorvaneV4::resolve_disc_path;

// The sheet names game.bin, so it owns a file of that name whatever the sheet itself is called.
const std::string kOneTrack = "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
// Built from the string above, which must stay defined before it, as globals of one file are
// initialised in order. The second track has its pregap at ten seconds and its start at twelve.
const std::string kTwoTracks = kOneTrack + "  TRACK 02 AUDIO\n    INDEX 00 00:10:00\n    INDEX 01 00:12:00\n";

// The outcome of one resolution, with file names relative to the folder of the case, so that the
// tables need not know the temporary path.
struct Expect {
    const char* mount;  // file name in the folder; "" for an empty path
    const char* data;
    bool mounts_cue;
    bool owning_cue_used;
    bool fell_back;
    std::string message;
};

void expect_resolution(const DiscPathResolution& r, const fs::path& dir, const Expect& e)
{
    // An empty name has to become an empty path: dir / "" would give the folder with a trailing
    // separator and never equal it.
    const auto in_dir = [&](const char* name) { return std::string(name).empty() ? fs::path() : dir / name; };
    EXPECT_EQ(r.mount_path, in_dir(e.mount));
    EXPECT_EQ(r.data_path, in_dir(e.data));
    EXPECT_EQ(r.mounts_cue, e.mounts_cue);
    EXPECT_EQ(r.owning_cue_used, e.owning_cue_used);
    EXPECT_EQ(r.fell_back, e.fell_back);
    EXPECT_EQ(r.message, e.message);
}

TEST(DiscPath, CueSheetsAndTheirImages)
{
    // The files are written in full before the resolution, and "chosen" need not be among them;
    // that is how the unreadable sheet is made.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> files;
        const char* chosen;
        Expect expect;
    };
    const std::string fallback_game_bin =
        "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.bin\". CD "
        "audio tracks described by the cue will not be available.";
    // Three outcomes are told apart. When a cue is mounted, mounts_cue is set, and a message
    // appears if an owning cue brings more than one track. When an image replaces an unusable cue,
    // fell_back is set and the message names both files. When nothing usable is found, the paths
    // stay on the chosen cue with all flags false, so the message is the sole sign of trouble. A
    // CHD or a file without extension is kept as chosen, even with a cue sheet beside it.
    const std::vector<Case> cases = {
        {"usable cue", {{"game.cue", kOneTrack}, {"game.bin", "x"}}, "game.cue",
         {"game.cue", "game.bin", true, false, false, ""}},
        {"raw image owned by a two-track cue", {{"game.cue", kTwoTracks}, {"game.bin", "x"}}, "game.bin",
         {"game.cue", "game.bin", true, true, false,
          "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 2 tracks (including CD audio) are available."}},
        {"raw image owned by a one-track cue", {{"game.cue", kOneTrack}, {"game.bin", "x"}}, "game.bin",
         {"game.cue", "game.bin", true, true, false, ""}},
        {"owning cue of another stem", {{"disc.cue", kTwoTracks}, {"game.bin", "x"}}, "game.bin",
         {"disc.cue", "game.bin", true, true, false,
          "Mounting \"disc.cue\" instead of \"game.bin\" so the disc's 2 tracks (including CD audio) are available."}},
        {"raw image without a cue", {{"game.bin", "x"}}, "game.bin", {"game.bin", "game.bin", false, false, false, ""}},
        {"raw image with unrelated cues",
         {{"game.bin", "x"}, {"other.cue", "FILE other.bin BINARY\n"}, {"other.bin", "x"}}, "game.bin", {"game.bin", "game.bin", false, false, false, ""}},
        {"cue whose FILE is missing, game.bin beside it",
         {{"game.cue", "FILE \"lost.bin\" BINARY\n"}, {"game.bin", "x"}}, "game.cue", {"game.bin", "game.bin", false, false, true, fallback_game_bin}},
        {"fallback prefers .bin to .img",
         {{"game.cue", "FILE \"lost.bin\" BINARY\n"}, {"game.img", "x"}, {"game.bin", "x"}}, "game.cue",
         {"game.bin", "game.bin", false, false, true, fallback_game_bin}},
        {"fallback to .img",
         {{"game.cue", "FILE \"lost.bin\" BINARY\n"}, {"game.img", "x"}}, "game.cue",
         {"game.img", "game.img", false, false, true,
          "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.img\". CD "
          "audio tracks described by the cue will not be available."}},
        {"fallback to a sibling with an upper-case extension",
         {{"game.cue", "FILE \"lost.bin\" BINARY\n"}, {"game.BIN", "x"}}, "game.cue",
         {"game.BIN", "game.BIN", false, false, true,
          "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.BIN\". CD "
          "audio tracks described by the cue will not be available."}},
        {"fallback to the sheet's present file",
         {{"game.cue", "FILE \"track1.bin\" BINARY\nFILE \"lost.bin\" BINARY\n"}, {"track1.bin", "x"}}, "game.cue",
         {"track1.bin", "track1.bin", false, false, true,
          "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"track1.bin\". CD "
          "audio tracks described by the cue will not be available."}},
        {"missing files, no sibling",
         {{"game.cue", "FILE \"track1.bin\" BINARY\nFILE \"track2.bin\" BINARY\n"}}, "game.cue",
         {"game.cue", "game.cue", false, false, false,
          "The cue sheet \"game.cue\" references files that are not next to it: \"track1.bin\", \"track2.bin\"."}},
        {"WAVE file, no sibling", {{"game.cue", "FILE \"song.wav\" WAVE\n"}, {"song.wav", "x"}}, "game.cue",
         {"game.cue", "game.cue", false, false, false,
          "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
          "geometry and cannot be mounted."}},
        {"WAVE file with a sibling", {{"game.cue", "FILE \"song.wav\" WAVE\n"}, {"game.bin", "x"}}, "game.cue",
         {"game.bin", "game.bin", false, false, true, fallback_game_bin}},
        {"no FILE", {{"game.cue", "REM nothing\n"}}, "game.cue",
         {"game.cue", "game.cue", false, false, false, "The cue sheet \"game.cue\" names no FILE."}},
        {"unreadable cue", {}, "game.cue",
         {"game.cue", "game.cue", false, false, false, "The cue sheet \"game.cue\" could not be read."}},
        {"CHD as chosen", {{"game.chd", "x"}, {"game.cue", kOneTrack}}, "game.chd",
         {"game.chd", "game.chd", false, false, false, ""}},
        {"no extension", {{"game", "x"}, {"game.cue", kOneTrack}}, "game", {"game", "game", false, false, false, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The resolver looks at neighbouring files, so each case needs a new folder; a cue sheet
        // left by an earlier case could change the result.
        corvane_test::TempFolder dir;
        for (const auto& [name, text] : c.files)
            dir.write(name, text);
        const DiscPathResolution r = resolve_disc_path(dir.path() / c.chosen);
        // The request is reported as it was made, even when another file is mounted.
        EXPECT_EQ(r.requested_path, dir.path() / c.chosen);
        expect_resolution(r, dir.path(), c.expect);
    }
}

TEST(DiscPath, EmptyAndRelativeChoices)
{
    // An empty choice stays empty and is not turned into the working folder, and it yields no
    // message.
    const DiscPathResolution empty = resolve_disc_path("");
    EXPECT_TRUE(empty.requested_path.empty());
    expect_resolution(empty, "", {"", "", false, false, false, ""});

    // A relative choice is made absolute against the working folder, and so are the paths found.
    corvane_test::TempWorkingFolder dir("corvane_disc_path");
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before the resolver reads them.
    std::ofstream("game.cue") << kTwoTracks;
    std::ofstream("game.bin") << "x";
    // The sheet names game.bin, so the relative choice also goes through the search for an owning
    // cue, and the path found there must come out absolute too.
    const DiscPathResolution r = resolve_disc_path("game.bin");
    EXPECT_EQ(r.requested_path, dir.path() / "game.bin");
    EXPECT_EQ(r.mount_path, dir.path() / "game.cue");
    EXPECT_TRUE(r.owning_cue_used);
}

}  // namespace
