/*
 * Exercises the gamepad mapping file through functions that take its path on each call. A test
 * writes some ini text or none, lets init read it, then asks for labels, names and deadzones or
 * edits a profile, and compares the answers and the file's text. A global mapping serves as the
 * starting point for profiles kept per device GUID, and a separate list holds the names of known
 * pads. Reading also repairs: bad values are corrected and written back, while lines the mapping
 * does not own stay.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/binds/psx_pad_binds.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

// Positions in the list of inputs. The bare numbers 5 and 16 used further down are circle and
// ls_up.
constexpr int kUp = 0, kDown = 1, kCross = 6;
constexpr const char* kGuid = "030000005e0400008e02000010010000";

class PadBinds : public testing::Test {
protected:
    // Empty text writes nothing, so load("") means a first start when there is no file and a fresh
    // read of the existing one otherwise.
    void load(const std::string& text)
    {
        if (!text.empty())
            tmp_.write("input.ini", text);
        kui_psx_pad_binds_init(path_.c_str());
    }
    std::string label(const char* guid, int index)
    {
        char out[48];
        kui_psx_pad_binds_label(path_.c_str(), guid, index, out, sizeof out);
        return out;
    }
    std::string file() const { return TempFolder::read(path_); }

    // Must stay ahead of path_, which is built from it; members are initialized in the order they
    // are declared.
    TempFolder tmp_{"pad_binds"};
    std::string path_ = (tmp_.path() / "input.ini").string();
};

TEST_F(PadBinds, FirstStartWritesTheDefaultFile)
{
    load("");
    const std::string text = file();
    EXPECT_TRUE(text.starts_with("; Corvane input mapping. PSX buttons are active when any listed\n; source is pressed. "
                                 "Per-device overrides live in [mapping.<guid>].\n; [gamepads] lists previously used "
                                 "pads (guid = display name).\n\n[controller]\nenabled = true\ndevice = 0\n"
                                 "deadzone = 3277\n\n[mapping]\nup        = dpup\n"))
        << text;
    EXPECT_NE(text.find("cross     = a\n"), std::string::npos);
    EXPECT_NE(text.find("rs_right  = rightx+\n\n"), std::string::npos);
    // The leading newline matters: the header comment mentions both section names in the middle of
    // a line, and a search without it would find those.
    EXPECT_EQ(text.find("\n[gamepads]"), std::string::npos);
    EXPECT_EQ(text.find("\n[mapping."), std::string::npos);
}

TEST_F(PadBinds, ReadingHealsAndKeepsForeignLines)
{
    load("; my notes\n[controller]\nenabled = false\n\n[tool]\nx = 1\n"
         "[mapping]\nup = dpdown\ndown = dpdown\ncross = a, b\nls_up = none\n"
         "[gamepads]\n" + std::string(kGuid) + " = Pad One\n"
         "[mapping." + kGuid + "]\nname = Other Name\ndeadzone = 250\ncircle = disabled\n"
         "[mapping.abc]\ndeadzone = -5\n");
    // Both up and down name dpdown. Down keeps it, as it is its own default, and up goes back to
    // dpup.
    EXPECT_EQ(label(nullptr, kUp), "dpup") << "the collision with down heals";
    EXPECT_EQ(label(nullptr, kDown), "dpdown");
    EXPECT_EQ(label(nullptr, 16), "lefty-") << "an unbound global input shows its default";
    EXPECT_EQ(label(kGuid, 5), "b") << "an unbound profile input falls back";
    char name[64];
    kui_psx_pad_binds_name(path_.c_str(), kGuid, name, sizeof name);
    // The name in the list of known pads wins over the one in the profile section.
    EXPECT_STREQ(name, "Pad One");
    // Deadzones are held between 0 and 100, so 250 becomes 100 and -5 becomes 0. A pad without a
    // profile gets 10.
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path_.c_str(), kGuid), 100);
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path_.c_str(), "abc"), 0);
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path_.c_str(), "unknown"), 10);

    const std::string text = file();
    EXPECT_TRUE(text.starts_with("; my notes\n[controller]\nenabled = false\n[tool]\nx = 1\n[gamepads]\n")) << text;
    EXPECT_NE(text.find("cross     = a\n"), std::string::npos) << "only the first source is kept";
    // The file keeps "none", although the label for the same input shows its default.
    EXPECT_NE(text.find("ls_up     = none\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("[mapping.") + kGuid + "]\ndeadzone  = 100\nname_custom = 0\n"), std::string::npos)
        << text;
}

TEST_F(PadBinds, UnchangedFileStaysAsItIs)
{
    load("");
    const std::string written = file();
    load(written);
    // Deleting an unknown pad must leave the text as it was.
    kui_psx_pad_binds_delete(path_.c_str(), "no-such-guid");
    EXPECT_EQ(file(), written);

    // A file from before the stick inputs is rewritten once.
    tmp_.write("input.ini", "[mapping]\nup = dpup\n");
    load("");
    EXPECT_NE(file().find("ls_up"), std::string::npos);
}

TEST_F(PadBinds, ProfilesFromCaptureToDeletion)
{
    // The ls_up line keeps this from looking like a file from before the stick inputs, which would
    // be rewritten on reading.
    load("[mapping]\ncross = x\n" + std::string("ls_up = lefty-\n"));
    EXPECT_EQ(kui_psx_pad_binds_remember(path_.c_str(), kGuid, "Gamepad", 35), 1);
    char name[64], guid[40];
    EXPECT_EQ(kui_psx_pad_binds_known_at(path_.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
    // "Gamepad" says too little to tell pads apart, so the name is built from the last eight
    // characters of the GUID.
    EXPECT_STREQ(name, "Controller \u202610010000");
    EXPECT_EQ(label(kGuid, kCross), "x") << "a new profile starts from the global mapping";
    kui_psx_pad_binds_set(path_.c_str(), kGuid, kCross, kPadSourceKindButton, 1, 0);
    // Axis 1 in the negative direction reads back as "lefty-", and button 1 above as "b".
    kui_psx_pad_binds_set(path_.c_str(), kGuid, 16, kPadSourceKindAxis, 1, -1);
    EXPECT_EQ(label(kGuid, kCross), "b");
    EXPECT_EQ(label(kGuid, 16), "lefty-");
    kui_psx_pad_binds_rename(path_.c_str(), kGuid, "Couch Pad");
    // Remembering a known pad again takes the new deadzone, 20 in place of 35, but not the new
    // name.
    kui_psx_pad_binds_remember(path_.c_str(), kGuid, "Xbox Controller", 20);
    kui_psx_pad_binds_name(path_.c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Couch Pad") << "a custom name is kept";
    EXPECT_EQ(kui_psx_pad_binds_name_is_custom(path_.c_str(), kGuid), 1);
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path_.c_str(), kGuid), 20);

    kui_psx_pad_binds_init(path_.c_str());
    EXPECT_EQ(label(kGuid, kCross), "b") << "the profile was written and reads back";
    kui_psx_pad_binds_reset(path_.c_str(), kGuid);
    EXPECT_EQ(label(kGuid, kCross), "a") << "a reset takes the defaults, not the global mapping";
    kui_psx_pad_binds_delete(path_.c_str(), kGuid);
    EXPECT_EQ(kui_psx_pad_binds_known_count(path_.c_str()), 0);
    EXPECT_EQ(file().find("[mapping.0300"), std::string::npos);
}

TEST_F(PadBinds, SixteenProfilesAtMost)
{
    load("");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(kui_psx_pad_binds_remember(path_.c_str(), ("guid" + std::to_string(i)).c_str(), "Pad", 10), 1);
    const std::string before = file();
    // The seventeenth pad is refused with 0, and the file is left untouched rather than an older
    // profile being dropped.
    EXPECT_EQ(kui_psx_pad_binds_remember(path_.c_str(), "guid16", "Pad", 10), 0);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(kui_psx_pad_binds_known_count(path_.c_str()), 16);
}

}  // namespace
