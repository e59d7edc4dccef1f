// The gamepad mapping: source lists, input.ini with its sections and its default file, the
// settings source text of a player.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/controllers.h"
#include "host/input_config.h"
#include "tests/support/temp_folder.h"

namespace {

using Sources = std::vector<PadSource>;
inline constexpr int32_t kButton = kPadSourceButton;
inline constexpr int32_t kPlus = kPadSourceAxisPositive;
inline constexpr int32_t kMinus = kPadSourceAxisNegative;

// Names are split at commas, trimmed and matched without regard to case; those that give no source
// are dropped. A bare stick axis such as "leftx" is dropped because it has no direction, while a
// bare trigger counts as positive. A sign after a button is ignored, and duplicates are kept in
// order.
TEST(InputConfig, SourceLists)
{
    struct Case {
        const char* text;
        Sources expected;
    };
    const Case cases[] = {
        {"None, DPUP ,b", {{kButton, 11}, {kButton, 1}}},
        {"a+", {{kButton, 0}}},
        {"leftx", {}},
        {"leftx-", {{kMinus, 0}}},
        {"lefttrigger", {{kPlus, 4}}},
        {"rt-", {{kMinus, 5}}},
        {"-,+, ,disabled", {}},
        {"lsup,rsright", {{kMinus, 1}, {kPlus, 2}}},
        {"view,menu,l1,r1", {{kButton, 4}, {kButton, 6}, {kButton, 9}, {kButton, 10}}},
        {"b,b", {{kButton, 1}, {kButton, 1}}},
        {"nonebutton", {}},
        {"misc1", {{kButton, 15}}},   // a name only SDL knows
    };
    for (const Case& k : cases)
        EXPECT_EQ(parse_source_list(k.text), k.expected) << k.text;
}

// Runs the loader against a private folder. The program path need not name a real file, since only
// its folder is used to find input.ini.
struct InputIniTest : ::testing::Test {
    void TearDown() override { load_input_config(argv0().c_str()); }
    std::string argv0() const { return (dir.path() / "corvane").string(); }
    void load(const std::string& text)
    {
        dir.write("input.ini", text);
        load_input_config(argv0().c_str());
    }
    corvane_test::TempFolder dir{"corvane_input"};
};

TEST_F(InputIniTest, AMissingFileIsWrittenWithTheDefaultsAndTheDefaultsApply)
{
    // Entry 4 is emptied first, so finding its default afterwards proves that the load filled it
    // in.
    controller_map[4].sources.clear();
    load_input_config(argv0().c_str());
    const std::string text = corvane_test::TempFolder::read(dir.path() / "input.ini");
    EXPECT_EQ(text, input_ini_default_text());
    // The keyboard binds are written in the same folder, not in a folder named after the program.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "keybinds.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "corvane"));
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 37u);
    EXPECT_EQ(lines[1], "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,");
    // The three escaped bytes are the UTF-8 form of the minus sign U+2212, which must reach the
    // file unchanged.
    EXPECT_NE(lines[4].find("+/\xE2\x88\x92;"), std::string::npos);
    EXPECT_EQ(lines[13], "up = dpup");
    EXPECT_EQ(lines[36], "rs_right = rightx+");
    EXPECT_EQ(controller_map[4].sources, (Sources{{kButton, 0}}));
    // Read back, the written file changes nothing.
    load_input_config(argv0().c_str());
    // The first load found no file and this one parses the file it wrote, so the written text and
    // the built-in map must agree entry by entry.
    for (int i = 0; i < kPadMapEntries; ++i)
        EXPECT_EQ(controller_map[size_t(i)].sources, controller_default_map()[size_t(i)].sources);
}

TEST_F(InputIniTest, SectionsKeysAndPerDeviceMaps)
{
    // The order of the lines matters: a device section starts from the global map as built so far,
    // so "cross" is inherited by ABCD and the later "l1" is not. An empty value clears an entry,
    // while unknown keys, unknown sections and lines without an equals sign change nothing.
    load("[Mapping]\n"
         "cross =\n"
         "CIRCLE = x ; a comment\n"
         "unknown = a\n"
         "[mapping.ABCD]\n"
         "square = y\n"
         "[other]\n"
         "triangle = a\n"
         "[mapping]\n"
         "l1 = b # comment\n"
         "no equals sign\n");
    EXPECT_TRUE(controller_map[4].sources.empty());
    EXPECT_EQ(controller_map[5].sources, (Sources{{kButton, 2}}));
    EXPECT_EQ(controller_map[8].sources, (Sources{{kButton, 1}}));
    // Entry 7 keeps its default button 3, because "triangle = a" stands in a section the loader
    // does not use.
    EXPECT_EQ(controller_map[7].sources, (Sources{{kButton, 3}}));
    // The header's ABCD is stored in lower case. The count is asserted before the lookup because
    // operator[] would add an empty map for a missing key.
    ASSERT_EQ(controller_maps_by_guid.count("abcd"), 1u);
    const PadMap& dev = controller_maps_by_guid["abcd"];
    // A copy of the global map as it stood at the header, then its own line.
    EXPECT_TRUE(dev[4].sources.empty());
    EXPECT_EQ(dev[6].sources, (Sources{{kButton, 3}}));
    EXPECT_EQ(dev[8].sources, (Sources{{kButton, 9}}));
    PlayerInput p;
    // Addresses are compared to show which map is handed out: the global one for a player without
    // a guid or with an unlisted one, the device's own otherwise.
    EXPECT_EQ(&controller_map_for(p), &controller_map);
    std::strcpy(p.guid, "abcd");
    EXPECT_EQ(&controller_map_for(p), &dev);
    std::strcpy(p.guid, "ffff");
    EXPECT_EQ(&controller_map_for(p), &controller_map);
}

TEST_F(InputIniTest, DeadzoneValues)
{
    // A leading number is read and the rest ignored, so " 4000xyz" gives 4000 and "abc" gives 0.
    // The result is then held within 0 to 32767.
    const std::pair<const char*, int> cases[] = {{"-5", 0}, {"99999", 32767}, {"abc", 0}, {" 4000xyz", 4000}};
    for (const auto& [text, value] : cases) {
        load(std::string("[controller]\ndeadzone = ") + text + "\n");
        EXPECT_EQ(controller_deadzone(), value) << text;
    }
    // The deadzone outlives the test, so the default is put back.
    set_controller_deadzone(kDefaultDeadzone);
}

TEST_F(InputIniTest, DisabledEmptiesEveryListAfterTheWholeFile)
{
    // "maybe" is not recognised and leaves the earlier "off" in force. Although the switch comes
    // before the mappings, it also empties "cross" and the beef map, so it is applied once the
    // file has been read.
    load("[controller]\nenabled = off\nenabled = maybe\n[mapping]\ncross = a\n[mapping.beef]\nup = b\n");
    for (const PsxButtonMap& e : controller_map)
        EXPECT_TRUE(e.sources.empty()) << e.name;
    for (const PsxButtonMap& e : controller_maps_by_guid.at("beef"))
        EXPECT_TRUE(e.sources.empty()) << e.name;
    // The last recognised value wins, whatever its case. The lists are filled again because a load
    // starts from the defaults, not from the maps emptied before.
    load("[controller]\nenabled = off\nenabled = YES\n");
    EXPECT_FALSE(controller_map[0].sources.empty());
}

TEST(InputConfig, PlayerSourceText)
{
    struct Case {
        const char* text;
        int mode;
        const char* guid;
        int launcher;
    };
    const Case cases[] = {
        {"", kPlayerNone, "", 0},
        {" None ", kPlayerNone, "", 0},
        {"Keyboard", kPlayerKeyboard, "", 1},
        {"auto", kPlayerGamepad, "", 2},
        {"Gamepad", kPlayerGamepad, "", 2},
        {"controller", kPlayerGamepad, "", 2},
        {" 0300ABCD ", kPlayerGamepad, "0300ABCD", 2},
    };
    for (const Case& k : cases) {
        PlayerInput p;
        // An old guid is planted so that the cases expecting an empty one prove it was cleared.
        std::strcpy(p.guid, "old");
        // Text that is neither empty nor a known word is taken as a device guid: trimmed, but with
        // its case kept.
        player_input_set_source(p, k.text);
        EXPECT_EQ(p.mode, k.mode) << k.text;
        EXPECT_STREQ(p.guid, k.guid) << k.text;
        EXPECT_EQ(launcher_source_from_device(k.text), k.launcher) << k.text;
    }
    PlayerInput p;
    // A guid that is too long is cut, not refused: of 60 characters, 39 remain, followed by the
    // terminator.
    player_input_set_source(p, std::string(60, 'a'));
    EXPECT_EQ(std::strlen(p.guid), 39u);
}

}  // namespace
