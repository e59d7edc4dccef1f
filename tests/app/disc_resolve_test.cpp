/*
 * Checks the two halves of choosing a disc: the verdict that turns findings about an image into
 * usable or not and a text for the player, and the resolution that picks which image to use. The
 * resolution tries a command-line path alone; otherwise it tries the chosen path, then the one
 * remembered in disc.cfg, then a prompt. The checker is passed in, so the tests decide with a
 * table which paths are good and record which were asked about, and empty files serve as images.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/bios_resolve.h"
#include "app/disc_resolve.h"
#include "app/shell_messages.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

TEST(DiscVerdict, WhatThePlayerIsTold)
{
    const fs::path path = "/discs/game.bin";
    const DiscVerdict unreadable = disc_verdict({false, false, false, "The image could not be opened."}, path, "");
    EXPECT_FALSE(unreadable.usable);
    EXPECT_STREQ(unreadable.caption, "Disc Image Not Found");
    EXPECT_EQ(unreadable.text, "The image could not be opened.\n\nSelected path:\n/discs/game.bin");

    // The id is passed in lower case and shown in upper case. A missing id is a warning only: the
    // image stays usable.
    const DiscVerdict wrong_game = disc_verdict({true, true, false, ""}, path, "szzz-12345");
    EXPECT_TRUE(wrong_game.usable);
    EXPECT_STREQ(wrong_game.caption, "Disc Image Warning");
    EXPECT_EQ(wrong_game.text, "The disc header is readable, but it does not contain the expected game ID SZZZ-12345 "
                               "in the early disc metadata.\n\nThis may be the wrong game or a corrupt image. The "
                               "runtime will try to run it anyway.");

    // Here the id flag is set, so the warning comes from the missing volume alone, and its own
    // text takes the place of the sentence on the id.
    const DiscVerdict no_iso = disc_verdict({true, false, true, "No ISO 9660 volume."}, path, "SZZZ-12345");
    EXPECT_TRUE(no_iso.usable);
    EXPECT_STREQ(no_iso.caption, "Disc Image Warning");
    EXPECT_TRUE(no_iso.text.starts_with("No ISO 9660 volume.\n\nThis may be the wrong game"));

    const DiscVerdict any_id = disc_verdict({true, true, false, ""}, path, "");
    EXPECT_TRUE(any_id.usable) << "an empty expected id is never missed";
    // A null caption means there is nothing to tell, and the image is used without a word.
    EXPECT_EQ(any_id.caption, nullptr);
    EXPECT_EQ(disc_verdict({true, true, true, ""}, path, "SZZZ-12345").caption, nullptr);

    // A file that is there but cannot be used is refused as damaged, not as missing.
    const DiscVerdict damaged = disc_verdict({false, false, false, "It does not decode.", false, true}, path, "");
    EXPECT_FALSE(damaged.usable);
    EXPECT_STREQ(damaged.caption, "Disc Image Damaged");
    EXPECT_EQ(damaged.text, "It does not decode.\n\nSelected path:\n/discs/game.bin");
    // An image cut short after its boot file is warned about and used; a missing id is said too.
    const DiscVerdict cut_short = disc_verdict({true, true, false, "It is cut short.", true}, path, "SZZZ-12345");
    EXPECT_TRUE(cut_short.usable);
    EXPECT_STREQ(cut_short.caption, "Disc Image Warning");
    EXPECT_TRUE(cut_short.text.starts_with("It is cut short. The disc header is readable, but it does not contain the "
                                           "expected game ID SZZZ-12345"))
        << cut_short.text;
}

// A validator that accepts the images named in its table and records what it was asked.
class DiscResolution : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In headless mode a prompt ends as text on stderr and does not wait for a window.
        host_settings_edit().headless = 1;
        s_picker_game_name = "Moth Crown";
        folders_ = {tmp_.path() / "bin", tmp_.path() / "bin"};
        fs::create_directories(folders_.exe_dir);
    }

    // Clears the record first, so asked_ holds just the paths of this call in the order they were
    // tried. The argument given stands for --disc and is null when there is none.
    fs::path resolve(const fs::path& chosen, const char* given, const std::string& expected = "SZZZ-12345")
    {
        asked_.clear();
        testing::internal::CaptureStderr();
        const fs::path result = resolve_disc_for_runtime(chosen, given, expected, folders_,
                                                         [this](const fs::path& p, const std::string&) {
                                                             asked_.push_back(p);
                                                             return good_.count(p) > 0;
                                                         });
        stderr_ = testing::internal::GetCapturedStderr();
        return result;
    }

    TempFolder tmp_;
    RuntimeFolders folders_;
    // Paths are matched as written, so a relative or differently spelled path to a good image
    // would be refused.
    std::set<fs::path> good_;
    std::vector<fs::path> asked_;
    std::string stderr_;
};

TEST_F(DiscResolution, CommandLineAloneIsTried)
{
    const fs::path remembered = tmp_.write("discs/good.bin", "");
    good_.insert(remembered);
    // The remembered image would pass the check, so the empty result shows that it does not step
    // in for a refused argument.
    tmp_.write("bin/disc.cfg", remembered.string() + "\n");
    const fs::path bad = tmp_.write("discs/bad.bin", "");
    EXPECT_EQ(resolve("", bad.c_str()), fs::path()) << "a refused --disc ends the resolution";
    EXPECT_EQ(asked_, std::vector<fs::path>{bad});

    const fs::path cue = tmp_.write("discs/game.cue", "");
    const fs::path bin = tmp_.write("discs/game.bin", "");
    // Only the data file is accepted; a check of the cue path itself would be refused.
    good_.insert(bin);
    EXPECT_EQ(resolve("", cue.c_str()), bin) << "the cue sheet is carried on as its data file";
    EXPECT_EQ(corvane_test::TempFolder::read(folders_.exe_dir / "disc.cfg"), remembered.string() + "\n")
        << "nothing is remembered for the command line";
}

TEST_F(DiscResolution, ChosenThenRememberedThenPrompt)
{
    const fs::path chosen = tmp_.write("bin/discs/chosen.bin", "");
    const fs::path remembered = tmp_.write("discs/remembered.bin", "");
    good_ = {chosen, remembered};
    // The line ends in a carriage return as well, which has to be dropped for the path to name the
    // file.
    tmp_.write("bin/disc.cfg", remembered.string() + "\r\n");
    EXPECT_EQ(resolve("discs/chosen.bin", nullptr), chosen) << "a relative choice is found beside the program";

    // Once refused, the choice gives way to disc.cfg. The record proves the order and that the
    // refused path is tried just once.
    good_.erase(chosen);
    EXPECT_EQ(resolve(chosen, nullptr), remembered);
    EXPECT_EQ(asked_, (std::vector<fs::path>{chosen, remembered}));

    tmp_.write("bin/disc.cfg", (tmp_.path() / "gone.bin").string() + "\n");
    EXPECT_EQ(resolve("", nullptr, "SZZZ-12345"), fs::path());
    EXPECT_TRUE(asked_.empty()) << "a remembered path that no longer exists is skipped without a check";
    EXPECT_EQ(stderr_,
              "Moth Crown \u2014 game disc image needed: Step 2 of 2 \u2014 game disc image\n\nIn the next window, "
              "select your Moth Crown (SZZZ-12345) disc image ripped from your own disc.\n\nAccepted formats: .cue "
              "(preferred, with its .bin next to it), .bin, .img, .iso, .car (Steam), or .chd.\n\n(This is NOT the "
              "BIOS \u2014 the BIOS was already chosen.)\n"
              "corvane: headless \u2014 cannot prompt for 'Moth Crown \u2014 Step 2 of 2: select Moth Crown disc "
              "image (.cue / .bin / .img / .iso / .car / .chd)'.\n  Supply it on the command line:  --disc <path>   "
              "(or set it in game.toml).\n");
    resolve("", nullptr, "");
    EXPECT_NE(stderr_.find("select your Moth Crown disc image"), std::string::npos) << "no id, no parentheses";
}

}  // namespace
