#include <gtest/gtest.h>

#include <string>

#include "launcher/gb_binds.h"
#include "launcher/keelui_keybinds.h"
#include "tests/support/temp_folder.h"

namespace {

using corvane_test::TempFolder;

TEST(GenericKeybinds, FileWordAndPlayers)
{
    TempFolder tmp;
    const std::string hint = (tmp.path() / "snes-port").string();
    testing::internal::CaptureStdout();
    keelui_keybinds_init(hint.c_str());
    const std::string wrote = testing::internal::GetCapturedStdout();
    const std::string file = (tmp.path() / "keybinds.ini").string();
    EXPECT_EQ(wrote, "[Keybinds] Wrote " + file + "\n");
    const std::string text = TempFolder::read(file);
    EXPECT_NE(text.find("# keyboard player.\n\n[player1]\na       = X\nb       = Z\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[player2]\na       = None\n"), std::string::npos);

    tmp.write("keybinds.ini", "[player1]\na = None\nb =\nstart = Tab\nup = Mouse1\n[player2]\nselect = esc\n");
    testing::internal::CaptureStdout();
    keelui_keybinds_init(hint.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + file + "\n");
    EXPECT_EQ(keelui_keybinds_get_button(1, 0), 0);
    EXPECT_EQ(keelui_keybinds_get_button(1, 1), 0);
    EXPECT_EQ(keelui_keybinds_get_button(1, 8), 0) << "no mouse buttons in this store";
    EXPECT_EQ(keelui_keybinds_get_button(2, 7), 41);
    EXPECT_EQ(keelui_keybinds_get_button(7, 6), 43) << "any other player number is player 1";

    uint8_t keys[512] = {};
    keys[43] = 1;  // Tab: Start
    keys[22] = 1;  // S: X
    EXPECT_EQ(keelui_keybinds_read_player(keys, 1), (1 << 8) | (1 << 2));
    EXPECT_EQ(keelui_keybinds_read_player(nullptr, 1), 0);
    keelui_keybinds_reset_player(1);
    EXPECT_EQ(keelui_keybinds_get_button(1, 0), 27);
    keelui_keybinds_reset_player(2);
    EXPECT_EQ(keelui_keybinds_get_button(2, 7), 0);
    EXPECT_STREQ(keelui_keybinds_button_name(16), "?");
}

TEST(HandheldBinds, LinesAmongOtherPreferences)
{
    TempFolder tmp;
    const std::string path = tmp.write("runtime_prefs.ini", "volume=80\nkeyboard.a.0=none\n  keyboard.b.0 = 12\n"
                                                            "keyboard.start.0=key:44\n")
                                 .string();
    kui_gb_binds_init(path.c_str());
    EXPECT_EQ(kui_gb_binds_get(path.c_str(), 4), 0) << "none unbinds";
    EXPECT_EQ(kui_gb_binds_get(path.c_str(), 5), 27) << "a value without key: leaves the default";
    EXPECT_EQ(kui_gb_binds_get(path.c_str(), 6), 44);
    kui_gb_binds_set(path.c_str(), 0, 26);
    const std::string text = TempFolder::read(path);
    EXPECT_TRUE(text.starts_with("volume=80\nkeyboard.a.0=none\nkeyboard.b.0=key:27\nkeyboard.start.0=key:44\n"))
        << text;
    EXPECT_NE(text.find("keyboard.up.0=key:26\n"), std::string::npos);
    kui_gb_binds_reset(nullptr);
    EXPECT_EQ(kui_gb_binds_get(nullptr, 4), 29);
    EXPECT_EQ(TempFolder::read(path), text) << "without a path nothing is written";
}

}  // namespace
