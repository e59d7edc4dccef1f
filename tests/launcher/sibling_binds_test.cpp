/*
 * Runs five stores of key and pad bindings against real settings files in a temporary folder. The
 * usual path is to write a file, have the store load it through its init call, read bindings back
 * by index, then change one and compare the text on disk. The generic store gets its location only
 * at init and answers from memory afterwards, while the others are handed the path with each call.
 * Keys are plain numbers shared by the stores, such as 27 for X and 44 for Space, with 0 meaning
 * unbound.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/binds/gb_binds.h"
#include "launcher/binds/genesis_binds.h"
#include "launcher/binds/keelui_keybinds.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/nes_binds.h"
#include "tests/support/temp_folder.h"

namespace {

using corvane_test::TempFolder;

TEST(GenericKeybinds, FileWordAndPlayers)
{
    TempFolder tmp;
    // Nothing is created at this path; it only tells the store which folder keybinds.ini belongs
    // in.
    const std::string hint = (tmp.path() / "snes-port").string();
    testing::internal::CaptureStdout();
    keelui_keybinds_init(hint.c_str());
    const std::string wrote = testing::internal::GetCapturedStdout();
    const std::string file = (tmp.path() / "keybinds.ini").string();
    EXPECT_EQ(wrote, "[Keybinds] Wrote " + file + "\n");
    const std::string text = TempFolder::read(file);
    EXPECT_NE(text.find("# keyboard player.\n\n[player1]\na       = X\nb       = Z\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[player2]\na       = None\n"), std::string::npos);

    // None, an empty value and an unknown key name all end up as 0, and esc shows that key names
    // ignore case. Init has to run again, because the store does not reread the file by itself.
    tmp.write("keybinds.ini", "[player1]\na = None\nb =\nstart = Tab\nup = Mouse1\n[player2]\nselect = esc\n");
    testing::internal::CaptureStdout();
    keelui_keybinds_init(hint.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + file + "\n");
    EXPECT_EQ(keelui_keybinds_get_button(1, 0), 0);
    EXPECT_EQ(keelui_keybinds_get_button(1, 1), 0);
    EXPECT_EQ(keelui_keybinds_get_button(1, 8), 0) << "no mouse buttons in this store";
    EXPECT_EQ(keelui_keybinds_get_button(2, 7), 41);
    EXPECT_EQ(keelui_keybinds_get_button(7, 6), 43) << "any other player number is player 1";

    // The array is indexed by key number and the result has one bit per pressed button. Those bits
    // are not the button indices: Start is index 6 in the lookup above but bit 8 here.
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
    // Setting one key rewrites the file in place. The volume line survives, and the unusable 12
    // for b is replaced by the default in force, key:27.
    kui_gb_binds_set(path.c_str(), 0, 26);
    const std::string text = TempFolder::read(path);
    EXPECT_TRUE(text.starts_with("volume=80\nkeyboard.a.0=none\nkeyboard.b.0=key:27\nkeyboard.start.0=key:44\n"))
        << text;
    EXPECT_NE(text.find("keyboard.up.0=key:26\n"), std::string::npos);
    // A null path still resets the bindings in memory, so button 4 returns to 29 while the file
    // keeps its text.
    kui_gb_binds_reset(nullptr);
    EXPECT_EQ(kui_gb_binds_get(nullptr, 4), 29);
    EXPECT_EQ(TempFolder::read(path), text) << "without a path nothing is written";
}

TEST(NesBinds, NewFileCameraKeysAndZapper)
{
    TempFolder tmp;
    const std::string path = (tmp.path() / "keybinds.ini").string();
    kui_nes_binds_init(path.c_str());
    std::string text = TempFolder::read(path);
    EXPECT_TRUE(text.starts_with("# NES Controller Keybinds\n")) << text;
    EXPECT_NE(text.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mouse = true\n"), std::string::npos);
    EXPECT_NE(text.find("[gamepad2]\na = a,b\n"), std::string::npos);

    tmp.write("keybinds.ini", "[player2]\na = Q\n[zapper]\nmouse = no\ncrosshair = 1\n");
    kui_nes_binds_init(path.c_str());
    EXPECT_EQ(kui_nes_binds_get(path.c_str(), 1, 4), 20);
    EXPECT_EQ(kui_nes_binds_get(path.c_str(), 1, 5), 15) << "keys without a line keep their defaults";
    // Both flags start at the opposite of the expected value, so a getter that left them alone
    // would fail.
    bool mouse = true, crosshair = false;
    kui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_FALSE(mouse);
    EXPECT_TRUE(crosshair);
    text = TempFolder::read(path);
    EXPECT_NE(text.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);

    // The call counts players from 0 while the file counts from 1, so player 0 lands in [player1],
    // a section this file did not have before.
    kui_nes_binds_set(path.c_str(), 0, 6, 44);
    EXPECT_NE(TempFolder::read(path).find("[player1]\nstart = Space\n"), std::string::npos);
    kui_nes_camera_bind_set(path.c_str(), 11, 0);
    EXPECT_NE(TempFolder::read(path).find("toggle = None\n"), std::string::npos);
}

TEST(GenesisBinds, PlayersRewrittenInPlace)
{
    TempFolder tmp;
    const std::string path = tmp.write("settings.ini", "[video]\nscale = 3\n[input.p1]\nkey.A = 4\npad.B = axis:3\n"
                                                       "pad.C = axis:2:-\npad.Mode = nonsense\n")
                                 .string();
    kui_genesis_binds_init(path.c_str());
    EXPECT_EQ(kui_genesis_binds_get_key(path.c_str(), 0, 4), 4);
    int32_t kind = 0, id = 0, dir = 0;
    kui_genesis_binds_get_pad(path.c_str(), 0, 5, &kind, &id, &dir);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(dir, 1) << "an axis without a sign is positive";
    kui_genesis_binds_get_pad(path.c_str(), 0, 6, &kind, &id, &dir);
    EXPECT_EQ(dir, -1);
    kui_genesis_binds_get_pad(path.c_str(), 0, 11, &kind, &id, &dir);
    EXPECT_EQ(kind, 0);

    // Saving one key normalises the whole player section: axis:3 gains its plus sign, and the
    // unreadable pad.Mode becomes none. The [video] section ahead of it is kept.
    kui_genesis_binds_set_key(path.c_str(), 0, 4, 29);
    const std::string text = TempFolder::read(path);
    EXPECT_TRUE(text.starts_with("[video]\nscale = 3\n[input.p1]\nkey.A = 29\npad.B = axis:3:+\n")) << text;
    EXPECT_NE(text.find("pad.Mode = none\n"), std::string::npos);
    // A direction is reduced to its sign, so -7 is read back as -1.
    kui_genesis_binds_set_pad(path.c_str(), 1, 0, 2, 1, -7);
    EXPECT_NE(TempFolder::read(path).find("\n\n[input.p2]\n"), std::string::npos);
    kui_genesis_binds_get_pad(path.c_str(), 1, 0, &kind, &id, &dir);
    EXPECT_EQ(dir, -1);
}

TEST(N64Binds, SlotsKindsAndLabels)
{
    TempFolder tmp;
    // Line order matters: A's slot 1 comes before its slot 0, and a slot 0 line clears what the
    // other slot held. The x value and slot 2 are malformed entries for B, which keeps its default
    // 29.
    const std::string path = tmp.write("input.cfg", "# comment\nkb.A.1=key:4\nkb.A.0=key:5\nkb.Z.0=key:6\n"
                                                    "pad.L.1=button:3\nkb.B.0=key:x\nkb.B.2=key:9\nmouse.A.0=key:1\n")
                                 .string();
    kui_n64_binds_init(path.c_str());
    int32_t kind = 0, value = 0;
    kui_n64_binds_get(path.c_str(), 0, 0, 1, &kind, &value);
    EXPECT_EQ(kind, 0) << "a slot 0 line clears the slot 1 read before it";
    kui_n64_binds_get(path.c_str(), 0, 0, 0, &kind, &value);
    EXPECT_EQ(value, 5);
    kui_n64_binds_get(path.c_str(), 0, 2, 1, &kind, &value);
    EXPECT_EQ(kind, 0) << "Z's default second key is cleared by its slot 0 line";
    kui_n64_binds_get(path.c_str(), 1, 8, 1, &kind, &value);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(value, 3);
    kui_n64_binds_get(path.c_str(), 0, 1, 0, &kind, &value);
    EXPECT_EQ(value, 29) << "a malformed field is ignored";
    // Device 2 does not exist, so the mouse line in the file has no effect and the value is -1.
    kui_n64_binds_get(path.c_str(), 2, 0, 0, &kind, &value);
    EXPECT_EQ(value, -1);

    kui_n64_binds_set(path.c_str(), 1, 0, 1, 6, 2);
    const std::string text = TempFolder::read(path);
    EXPECT_TRUE(text.starts_with("# Brackenfold input bindings - managed by the launcher's\n"));
    EXPECT_NE(text.find("kb.A.0=key:5\nkb.B.0=key:29\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pad.A.1=joyaxis+:2\n"), std::string::npos);

    char label[32];
    const struct {
        int32_t kind, value;
        const char* label;
    } labels[] = {{1, 27, "X"},          {1, 300, "Key 300"}, {2, 12, "D-Pad Down"}, {2, 20, "Button"},
                  {3, 1, "L-Stick Down"}, {4, 4, "LT"},       {4, 9, "Axis-"},        {5, 7, "Btn 7"},
                  {7, 3, "Axis 3-"},      {0, 0, "\u2014"}};
    // Known values get a name and others a generic text: button 12 is D-Pad Down, 20 is just
    // Button, and key 300 becomes Key 300. Kind 0, unbound, shows a dash.
    for (const auto& l : labels) {
        kui_n64_binds_label(l.kind, l.value, label, sizeof label);
        EXPECT_STREQ(label, l.label) << l.kind << " " << l.value;
    }
}

}  // namespace
