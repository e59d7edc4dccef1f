/*
 * Checks how one key is written into an ini file, and how hotkeys are turned into text, loaded and
 * stored. Each writer case starts in a fresh folder and compares the whole file afterwards, so
 * damage to a neighbouring line shows up. The hotkey test loads labels from a prepared file into a
 * model, then sets hotkeys by index and compares both the labels and the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/binds/launcher_hotkeys.h"
#include "launcher/launcher_ini.h"
#include "launcher/model/launcher_model.h"
#include "platform/sdl_shim.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using corvane_test::TempFolder;

TEST(IniKeyWriter, ChangesOneKeyAndKeepsTheRest)
{
    // An assignment already in the section is replaced, even one commented out. Otherwise the key
    // goes after the section's last line with text, and a missing section is added at the end. A
    // null value is written as an empty one, and \r\n line ends become \n.
    const struct {
        const char* what;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"no file", "", "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
        {"commented key replaced", "[KeyMap]\n# Turbo = Q\nRewind = F8\n", "KeyMap", "Turbo", "Tab",
         "[KeyMap]\nTurbo = Tab\nRewind = F8\n"},
        {"section and key in any case", "[keymap]\r\nTURBO=Q\r\n", "KeyMap", "Turbo", "Tab", "[keymap]\nTurbo = Tab\n"},
        {"missing section after a non-empty line", "[Other]\na = 1", "KeyMap", "Turbo", "Tab",
         "[Other]\na = 1\n\n[KeyMap]\nTurbo = Tab\n"},
        {"inserted after the last line with text", "[KeyMap]\nRewind = F8\n\n\n[Video]\nscale = 2\n", "KeyMap",
         "Turbo", nullptr, "[KeyMap]\nRewind = F8\nTurbo = \n\n\n[Video]\nscale = 2\n"},
        {"a section of empty lines takes it after its header", "[KeyMap]\n\n[Video]\n", "KeyMap", "Turbo", "Tab",
         "[KeyMap]\nTurbo = Tab\n\n[Video]\n"},
        {"a longer key is another key", "[KeyMap]\nTurboMode = 1\n", "KeyMap", "Turbo", "Tab",
         "[KeyMap]\nTurboMode = 1\nTurbo = Tab\n"},
        {"only the first assignment changes", "[KeyMap]\nTurbo = A\nTurbo = B\n", "KeyMap", "Turbo", "Tab",
         "[KeyMap]\nTurbo = Tab\nTurbo = B\n"},
    };
    for (const auto& c : cases) {
        TempFolder tmp;
        const auto path = tmp.path() / "config.ini";
        // An empty text means that there is no file at all, so the writer has to create it.
        if (!c.before.empty())
            tmp.write("config.ini", c.before);
        EXPECT_TRUE(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(TempFolder::read(path), c.after) << c.what;
        // The second write must find the line left by the first. If an empty value did not count
        // as an assignment, the null case would gain a second "Turbo = " line.
        EXPECT_TRUE(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(TempFolder::read(path), c.after) << c.what << " (written twice)";
    }
}

TEST(IniKeyWriter, AFolderInTheWayIsNotReplaced)
{
    TempFolder tmp;
    const auto path = tmp.path() / "config.ini";
    std::filesystem::create_directory(path);
    EXPECT_FALSE(launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "Tab"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(Hotkeys, ValuesLabelsAndTheFile)
{
    // SDL numbers keys that have no character by their scancode with bit 30 set, here scancode
    // 0x3A.
    constexpr int32_t kF1 = 0x4000003A;
    char value[64];
    launcher_hotkey_value(kF1, platform::kSdlModShift | platform::kSdlModCtrl, value, sizeof value);
    EXPECT_STREQ(value, "Ctrl+Shift+F1");
    launcher_hotkey_value('r', platform::kSdlModAlt, value, sizeof value);
    EXPECT_STREQ(value, "Alt+R");
    // Without a key there is no hotkey, so the modifier alone gives an empty text.
    launcher_hotkey_value(0, platform::kSdlModAlt, value, sizeof value);
    EXPECT_STREQ(value, "");

    TempFolder tmp;
    const std::string path = (tmp.path() / "config.ini").string();
    // The Turbo under [Other] must be ignored, the section and key match in any case, and the
    // trailing comment is not part of the value.
    tmp.write("config.ini", "[Other]\nTurbo = Z\n[KEYMAP]\n  turbo = Q   # fast\nRewind =\nBogus = 1\n");
    const KeelLauncherCGameInfo g = launcher_test::psx_game_info();
    auto m = launcher_test::make_model(&g);
    launcher_binds_load_hotkey_labels(m.get(), path.c_str());
    EXPECT_STREQ(m->hotkey_text[4], "Q");
    // Rewind is in the file with an empty value, which overrides the default. The two entries
    // below are missing from the file and keep theirs.
    EXPECT_STREQ(m->hotkey_text[14], "");
    EXPECT_STREQ(m->hotkey_text[15], "F7");
    EXPECT_STREQ(m->hotkey_text[0], "Alt+Return");

    m->config_ini_path = path.c_str();
    launcher_binds_set_hotkey(m.get(), 0, kF1, platform::kSdlModCtrl);
    EXPECT_STREQ(m->hotkey_text[0], "Ctrl+F1");
    // Key 0 removes the binding: the label reads "(unbound)", while the file gets an empty value.
    launcher_binds_set_hotkey(m.get(), 15, 0, 0);
    EXPECT_STREQ(m->hotkey_text[15], "(unbound)");
    // Index 16 is out of range, so the file compared below shows new lines for indexes 0 and 15
    // only.
    launcher_binds_set_hotkey(m.get(), 16, kF1, 0);
    EXPECT_EQ(TempFolder::read(path),
              "[Other]\nTurbo = Z\n[KEYMAP]\n  turbo = Q   # fast\nRewind =\nBogus = 1\nFullscreen = Ctrl+F1\n"
              "SaveStateMenu = \n");
}

}  // namespace
