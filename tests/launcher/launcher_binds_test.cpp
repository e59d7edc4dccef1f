/*
 * Drives the launcher's binding editor against real files in temporary folders and checks the
 * three places where an edit shows: the model's label, the file's text and bind_message. The PSX
 * tests share a fixture that loads keybinds.ini, config.ini and input.ini, while the sibling tests
 * choose another console's store through console_name. Edit calls count players from 1, but the
 * model's arrays count from 0, so player 2 is row 1. The PSX bind tables outlive a single test, so
 * they are forgotten before the model loads and again at the end. The failure tests block a file,
 * repeat an edit, and expect label, store and file to keep the old binding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_rows.h"
#include "launcher/binds/launcher_hotkeys.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

// The two ids differ only in their last digits, which are the part that a generated controller
// name shows.
constexpr const char* kGuidA = "0300000000000000000000000000aaaa";
constexpr const char* kGuidB = "0300000000000000000000000000bbbb";

// The name and guid are copied without a length check, so both must fit the fixed arrays of
// LauncherPadInfo with their terminator.
LauncherPadInfo pad(int id, const char* name, const char* guid)
{
    LauncherPadInfo p{};
    p.instance_id = id;
    std::strcpy(p.name, name);
    std::strcpy(p.guid, guid);
    return p;
}

// Members are built in the order they are declared and destroyed in reverse: the folder must come
// before the paths made from it, and the model comes last so that it goes away while the game info
// and path strings it may point to still exist.
class LauncherBinds : public testing::Test {
protected:
    void SetUp() override
    {
        // This must come before the load, or the tables of the previous test, tied to a folder
        // that is gone, could still be in use.
        kui_psx_binds_forget();
        model_ = launcher_test::make_model(&info_);
        launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    }
    void TearDown() override { kui_psx_binds_forget(); }

    // Takes the 0-based row, unlike the launcher_binds calls. An empty guid means a gamepad player
    // with no pad chosen yet, and the cleared name makes the next sync supply one.
    void gamepad_player(int p, const char* guid)
    {
        launcher_model_set_source(model_.get(), p, kSourceGamepad, 0, nullptr, guid);
        model_->pad_name[p][0] = '\0';
    }

    TempFolder tmp_{"launcher_binds"};
    std::string keybinds_ = (tmp_.path() / "keybinds.ini").string();
    std::string config_ = (tmp_.path() / "config.ini").string();
    fs::path input_ini_ = tmp_.path() / "input.ini";
    KeelLauncherCGameInfo info_ = launcher_test::psx_game_info(2);
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(LauncherBinds, LoadFillsTheLabelsFromBothFiles)
{
    // No input.ini path was passed to the load; it is worked out from the other paths and ends up
    // beside them.
    EXPECT_EQ(std::string(launcher_binds_input_ini_path()), input_ini_.string());
    // The folder started empty, so the load itself writes the default files.
    EXPECT_TRUE(fs::exists(keybinds_));
    EXPECT_TRUE(fs::exists(input_ini_));
    EXPECT_STREQ(model_->key_text[0][6], "X");
    EXPECT_STREQ(model_->key_text_2[0][6], "(unbound)");
    EXPECT_STREQ(model_->key_text[6][6], "(unbound)") << "the key store holds five players";
    EXPECT_STREQ(model_->pad_text[0][6], "a");
    EXPECT_STREQ(model_->hotkey_text[15], "F7");

    // The arguments after the model are player, button position, slot and code. Slot 1 is the
    // alternate key, and mouse buttons arrive through the same code argument as keys.
    launcher_binds_set_button_slot(model_.get(), 1, 6, 1, 516);
    EXPECT_STREQ(model_->key_text_2[0][6], "Mouse4");
    launcher_binds_set_button(model_.get(), 1, 5, 300);
    EXPECT_STREQ(model_->key_text[0][5], "(unbound)") << "a scancode without a name";
    // Both keys of a button share one line, the main key first and the alternate after the comma.
    EXPECT_NE(TempFolder::read(keybinds_).find("cross     = X, Mouse4"), std::string::npos);
}

// Player 2 already carries pad A in each case, and player 1 is a gamepad player without a pad. The
// sync prefers a pad nobody carries, so with A and B connected player 1 gets B; with A alone the
// two players share it.
TEST_F(LauncherBinds, PadSyncTable)
{
    const LauncherPadInfo a = pad(11, "Pad A", kGuidA), b = pad(12, "Pad B", kGuidB);
    const struct {
        const char* what;
        LauncherPadInfo pads[2];
        int count;
        const char* guid;
        int instance;
    } cases[] = {
        {"two pads: the free one", {a, b}, 2, kGuidB, 12},
        {"one pad: shared", {a, {}}, 1, kGuidA, 11},
    };
    for (const auto& c : cases) {
        // Both players are set again for every case, because the sync writes its choice into the
        // model.
        gamepad_player(1, kGuidA);
        gamepad_player(0, "");
        launcher_binds_sync_psx_pad_sources(model_.get(), c.pads, c.count);
        EXPECT_STREQ(model_->settings.pad_device[0], c.guid) << c.what;
        EXPECT_EQ(model_->pad_instance[0], c.instance) << c.what;
        EXPECT_EQ(model_->pad_instance[1], 11) << c.what;
    }

    // No pad connected: the first input.ini profile nobody carries, with no instance.
    kui_psx_pad_binds_remember(launcher_binds_input_ini_path(), kGuidA, "Pad A", -1);
    kui_psx_pad_binds_remember(launcher_binds_input_ini_path(), kGuidB, "Pad B", -1);
    // Player 2 still carries pad A from the loop, so the first profile left over is pad B.
    gamepad_player(0, "");
    launcher_binds_sync_psx_pad_sources(model_.get(), nullptr, 0);
    EXPECT_STREQ(model_->settings.pad_device[0], kGuidB);
    // Instance 0 stands for no connected device; the guid and name come from the stored profile.
    EXPECT_EQ(model_->pad_instance[0], 0);
    EXPECT_STREQ(model_->pad_name[0], "Pad B");
}

TEST_F(LauncherBinds, NamesAndAnUnchangedFrame)
{
    gamepad_player(0, kGuidA);
    LauncherPadInfo pads[] = {pad(11, "Gamepad", kGuidA)};
    // "Gamepad" tells the player nothing, so the label is made from an ellipsis and the last eight
    // digits of the guid.
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 1);
    EXPECT_EQ(std::string(model_->pad_name[0]), "Controller \u20260000aaaa");

    // The same pad now reports a proper name, which replaces the generated one.
    std::strcpy(pads[0].name, "Pad A");
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 1);
    EXPECT_STREQ(model_->pad_name[0], "Pad A");
    // The file is deleted so that any write would bring it back; the same pads synced again must
    // leave it missing.
    fs::remove(input_ini_);
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 1);
    EXPECT_FALSE(fs::exists(input_ini_)) << "an unchanged frame writes no file";

    // From here on the name is the user's choice, so a new name reported by the device no longer
    // replaces it.
    launcher_binds_rename_psx_gamepad(model_.get(), 1, "Couch Pad");
    std::strcpy(pads[0].name, "Pad A v2");
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 1);
    EXPECT_STREQ(model_->pad_name[0], "Couch Pad") << "a custom name is kept";
}

TEST_F(LauncherBinds, ResetDeleteAndPrepare)
{
    // Both players use one guid and therefore one profile, which is why the delete further down
    // affects them both.
    gamepad_player(0, kGuidA);
    gamepad_player(1, kGuidA);
    launcher_binds_set_pad_button(model_.get(), 1, 6, kPadSourceKindButton, 1, 0);
    EXPECT_STREQ(model_->pad_text[0][6], "b");
    const std::string keys_before = TempFolder::read(keybinds_);
    // The reset follows the player's current source: with a gamepad it restores the pad profile,
    // and cross goes from b back to a.
    launcher_binds_reset_player(model_.get(), 1);
    EXPECT_STREQ(model_->pad_text[0][6], "a");
    EXPECT_EQ(TempFolder::read(keybinds_), keys_before) << "a gamepad reset leaves keybinds.ini alone";

    LauncherPadInfo pads[] = {pad(11, "Pad A", kGuidA)};
    // Both players get the same value because they share a profile, so it does not matter whose
    // setting is written to it. The 140 is limited to 100 on the way into input.ini.
    model_->settings.deadzone_pct[0] = model_->settings.deadzone_pct[1] = 140;
    launcher_binds_prepare_psx_launch(model_.get(), pads, 1);
    EXPECT_EQ(kui_psx_pad_binds_deadzone(launcher_binds_input_ini_path(), kGuidA), 100);
    // Preparing the launch also records the connected pad's name under its guid.
    EXPECT_NE(TempFolder::read(input_ini_).find(std::string(kGuidA) + " = Pad A"), std::string::npos);

    // Only player 2 is named, but deleting the profile sends everyone who used it back to the
    // keyboard and clears their guid.
    launcher_binds_delete_psx_gamepad(model_.get(), 2);
    EXPECT_EQ(model_->settings.player_source[0], kSourceKeyboard);
    EXPECT_EQ(model_->settings.player_source[1], kSourceKeyboard);
    EXPECT_EQ(model_->settings.pad_device[0][0], '\0');
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);

    model_->settings.player_source[0] = kSourceKeyboard;
    // With the keyboard as source, the same reset now restores the key: position 0 is given code 4
    // and then returns to Up.
    launcher_binds_set_button(model_.get(), 1, 0, 4);
    launcher_binds_reset_player(model_.get(), 1);
    EXPECT_STREQ(model_->key_text[0][0], "Up");
}

TEST(SiblingRowBinds, SnesAndNesRowsUseTheirStores)
{
    // No keybinds path is passed to the loads below, so keybinds.ini appears in this folder, next
    // to config.ini.
    corvane_test::TempWorkingFolder cwd("sibling_rows");
    const std::string config = (cwd.path() / "config.ini").string();
    KeelLauncherCGameInfo g{};
    // This text alone selects the store that the same launcher_binds calls read and write.
    g.console_name = "SUPER NINTENDO";
    auto m = launcher_test::make_model(&g);
    launcher_binds_load(m.get(), config.c_str(), nullptr);
    EXPECT_STREQ(m->key_text[0][4], "X") << "a on the generic store";
    EXPECT_STREQ(m->pad_text[0][0], "D-Pad Up");
    // Model position 4 is the a button, which is the seventh entry in the file's own order. The
    // file therefore gets Lb there and keeps the Lb in the eleventh place: a capture does not
    // remove the button's other use. The label says L1 where the file says Lb.
    launcher_binds_set_pad_button(m.get(), 1, 4, kPadSourceKindButton, 9, 0);
    EXPECT_STREQ(m->pad_text[0][4], "L1");
    EXPECT_EQ(TempFolder::read(config),
              "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, Lb, A, Y, X, "
              "Lb, Rb\n")
        << "the captured button takes the a position of the order";
    launcher_binds_set_button(m.get(), 1, 10, 44);
    EXPECT_STREQ(m->key_text[0][10], "Space");
    EXPECT_NE(TempFolder::read(cwd.path() / "keybinds.ini").find("start   = Space"), std::string::npos);

    KeelLauncherCGameInfo nes{};
    nes.console_name = "NINTENDO";
    auto n = launcher_test::make_model(&nes);
    // Both consoles use the name keybinds.ini in this folder, so the SNES file is removed to let
    // the NES load begin with its defaults.
    fs::remove(cwd.path() / "keybinds.ini");
    launcher_binds_load(n.get(), config.c_str(), nullptr);
    EXPECT_STREQ(n->camera_text[0], "Keypad 8");
    EXPECT_TRUE(n->zapper_mouse && n->zapper_crosshair);
    // Camera keys belong to no player, so the second argument is the 0-based direction.
    launcher_binds_set_camera(n.get(), 0, 82);
    EXPECT_STREQ(n->camera_text[0], "Up");
    launcher_binds_set_button(n.get(), 2, 4, 20);
    EXPECT_STREQ(n->key_text[1][4], "Q");
}

// Every other console row's store: an edit its file cannot take says so, and the row, its store and
// the file keep the old binding.
TEST(SiblingRowBinds, AnEditThatCannotBeSavedSaysSoAndKeepsTheOldBinding)
{
    // Every row makes its first edit with kSpace and the blocked one with kQ, so some edits below
    // use kQ as the signal to do something different.
    constexpr int32_t kSpace = 44, kQ = 20, kKeypad8 = 96;
    constexpr int kLeftShoulder = 9, kRightShoulder = 10;
    const struct {
        const char* console;
        const char* file;
        // These are plain function pointers, so the lambdas in the table cannot capture anything.
        void (*edit)(LauncherModel*, int32_t);
        const char* (*shown)(const LauncherModel*);
    } rows[] = {
        {"SUPER NINTENDO", "keybinds.ini", [](LauncherModel* m, int32_t c) { launcher_binds_set_button(m, 1, 10, c); },
         [](const LauncherModel* m) -> const char* { return m->key_text[0][10]; }},
        {"SUPER NINTENDO", "config.ini",
         [](LauncherModel* m, int32_t c) {
             // A pad edit needs a button, not a key, so the code only chooses which shoulder
             // button is captured.
             launcher_binds_set_pad_button(m, 1, 4, kPadSourceKindButton, c == kQ ? kRightShoulder : kLeftShoulder, 0);
         },
         [](const LauncherModel* m) -> const char* { return m->pad_text[0][4]; }},
        {"SUPER NINTENDO", "keybinds.ini", [](LauncherModel* m, int32_t c) {
             // On the blocked pass this also resets the player. Space differs from the default, so
             // a reset that slipped through would be visible in the label.
             launcher_binds_set_button(m, 1, 10, c);
             if (c == kQ)
                 launcher_binds_reset_player(m, 1);
         }, [](const LauncherModel* m) -> const char* { return m->key_text[0][10]; }},
        {"NINTENDO", "keybinds.ini", [](LauncherModel* m, int32_t c) { launcher_binds_set_button(m, 1, 4, c); },
         [](const LauncherModel* m) -> const char* { return m->key_text[0][4]; }},
        {"NINTENDO", "keybinds.ini", [](LauncherModel* m, int32_t c) { launcher_binds_set_camera(m, 0, c); },
         [](const LauncherModel* m) -> const char* { return m->camera_text[0]; }},
        {"NINTENDO", "keybinds.ini", [](LauncherModel* m, int32_t c) {
             // Resetting a camera still on its default would change nothing, so the first edit
             // moves it to the code after Keypad 8, from 96 to 97.
             if (c == kQ)
                 launcher_binds_reset_camera(m);
             else
                 launcher_binds_set_camera(m, 0, kKeypad8 + 1);
         }, [](const LauncherModel* m) -> const char* { return m->camera_text[0]; }},
        {"GENESIS", "settings.ini", [](LauncherModel* m, int32_t c) { launcher_binds_set_button(m, 1, 4, c); },
         [](const LauncherModel* m) -> const char* { return m->key_text[0][4]; }},
        {"GENESIS", "settings.ini", [](LauncherModel* m, int32_t c) {
             launcher_binds_set_button(m, 1, 4, c);
             if (c == kQ)
                 launcher_binds_reset_player(m, 1);
         }, [](const LauncherModel* m) -> const char* { return m->key_text[0][4]; }},
        {"GAME BOY", "runtime_prefs.ini", [](LauncherModel* m, int32_t c) { launcher_binds_set_button(m, 1, 0, c); },
         [](const LauncherModel* m) -> const char* { return m->key_text[0][0]; }},
        {"NINTENDO 64", "input.cfg", [](LauncherModel* m, int32_t c) { launcher_binds_set_field(m, 1, 0, 0, kN64Key, c); },
         [](const LauncherModel* m) -> const char* { return m->key_text[0][0]; }},
    };
    for (const auto& row : rows) {
        corvane_test::TempWorkingFolder cwd("sibling_unsaved");
        const std::string config = (cwd.path() / "config.ini").string();
        const fs::path file = cwd.path() / row.file;
        const std::string what = std::string(row.console) + ", " + row.file;
        KeelLauncherCGameInfo g{};
        g.console_name = row.console;
        auto m = launcher_test::make_model(&g);
        launcher_binds_load(m.get(), config.c_str(), nullptr);
        // This edit has to succeed: it makes sure the file exists and gives it a binding that is
        // not the default, for the blocked edit to threaten.
        row.edit(m.get(), kSpace);
        ASSERT_STREQ(m->bind_message, "") << what;
        const std::string before_label = row.shown(m.get());
        const std::string before_text = TempFolder::read(file);

        // A folder under the file's name makes the write fail without relying on permissions,
        // which would not stop a privileged user.
        fs::rename(file, file.string() + ".kept");
        fs::create_directory(file);
        row.edit(m.get(), kQ);
        // Position 0 means that the message begins with this text; the reason inside the
        // parentheses is left open because it depends on the system.
        EXPECT_EQ(std::string(m->bind_message).find(std::string("Not saved: ") + row.file + " could not be written ("), 0u)
            << what << ": " << m->bind_message;
        EXPECT_EQ(row.shown(m.get()), before_label) << what;
        // fs::remove takes away a folder only when it is empty, which it is as long as the failed
        // save left nothing inside.
        fs::remove(file);
        fs::rename(file.string() + ".kept", file);
        EXPECT_EQ(TempFolder::read(file), before_text) << what << ": the file is as it was";
        // Refreshing rebuilds the labels from the store, so this catches a store that kept the new
        // binding while only the label was put back.
        launcher_binds_refresh(m.get());
        launcher_binds_refresh_camera(m.get());
        EXPECT_EQ(row.shown(m.get()), before_label) << what << ": the store kept the old binding";

        // The same edit now goes through, which shows that the block caused the failure, and a
        // successful edit clears the old message.
        row.edit(m.get(), kQ);
        EXPECT_STREQ(m->bind_message, "") << what << ": with the file back the edit is saved";
        EXPECT_NE(TempFolder::read(file), before_text) << what;
    }
}

}  // namespace

namespace {

// What keeps a bind file from being saved: a folder where the file was, or the whole folder gone.
enum class Break { kFolderInItsPlace, kFolderGone };

TEST_F(LauncherBinds, ABindForASeventeenthGamepadIsToldItWasNotSaved)
{
    constexpr int kCross = 6, kGamepadButtonY = 3;
    // Starting at 100 keeps the number at three digits, so every guid has the same length. Each
    // call must return 1, or the table would not be full when the extra pad arrives.
    for (int i = 0; i < kPadProfiles; ++i)
        ASSERT_EQ(kui_psx_pad_binds_remember(input_ini_.c_str(), ("03000000000000000000000000000" + std::to_string(100 + i)).c_str(),
                                             "Pad", 10),
                  1);
    const std::string before = TempFolder::read(input_ini_.string());
    // This guid has no profile, and none is free to be made for it.
    gamepad_player(1, "0300000000000000000000000000cccc");
    // The label is taken after a refresh, so it is what the store shows for a pad without a
    // profile, and the failed capture must come back to it.
    launcher_binds_refresh(model_.get());
    const std::string label = model_->pad_text[1][kCross];

    // Nothing is wrong with the file here: the full profile table is the cause, and it is reported
    // in the same form as a failed write.
    launcher_binds_set_pad_button(model_.get(), 2, kCross, kPadSourceKindButton, kGamepadButtonY, 0);
    EXPECT_EQ(std::string(model_->bind_message).find("Not saved: input.ini could not be written (no free gamepad profile"),
              0u)
        << model_->bind_message;
    EXPECT_EQ(model_->pad_text[1][kCross], label) << "the capture does not look saved";
    EXPECT_EQ(TempFolder::read(input_ini_.string()), before);
}

TEST_F(LauncherBinds, AnEditThatCannotBeSavedSaysSoAndKeepsTheOldBinding)
{
    // Hotkeys and button binds number their keys differently: F1 is 0x4000003A for a hotkey, while
    // Q is 20 for a button.
    constexpr int32_t kF1 = 0x4000003A, kQ = 20, kGamepadButtonY = 3;
    // The player counts from 1 for the edit calls, so the labels below are read from row 0. Being
    // constants, these can be used in lambdas without a capture.
    constexpr int kPlayer = 1, kCross = 6, kTurbo = 4;
    // The hotkey edit saves to the path in the model. The pointer refers to the fixture's string,
    // which outlives the model.
    model_->config_ini_path = config_.c_str();
    // The hotkey case needs an existing config.ini to move aside, and the comment line in it must
    // survive the failed saves unchanged.
    tmp_.write("config.ini", "[KeyMap]\n# Turbo on Tab\n");
    // The pad edit is made for player 2, so that player needs a gamepad with a guid; the key edits
    // go to player 1.
    gamepad_player(1, kGuidA);
    const struct {
        const char* what;
        std::string file;
        void (*edit)(LauncherModel*);
        const char* (*shown)(const LauncherModel*);
    } edits[] = {
        {"key", keybinds_, [](LauncherModel* m) { launcher_binds_set_button_slot(m, kPlayer, kCross, 0, kQ); },
         [](const LauncherModel* m) -> const char* { return m->key_text[0][kCross]; }},
        {"alternate key", keybinds_, [](LauncherModel* m) { launcher_binds_set_button_slot(m, kPlayer, kCross, 1, kQ); },
         [](const LauncherModel* m) -> const char* { return m->key_text_2[0][kCross]; }},
        {"hotkey", config_, [](LauncherModel* m) { launcher_binds_set_hotkey(m, kTurbo, kF1, 0); },
         [](const LauncherModel* m) -> const char* { return m->hotkey_text[kTurbo]; }},
        {"pad button", input_ini_.string(),
         [](LauncherModel* m) { launcher_binds_set_pad_button(m, kPlayer + 1, kCross, kPadSourceKindButton, kGamepadButtonY, 0); },
         [](const LauncherModel* m) -> const char* { return m->pad_text[1][kCross]; }},
    };
    // Each edit is tried against both kinds of break. The second starts from the labels and text
    // read after the first was undone, so anything that leaked through the first would already
    // have failed its checks.
    for (const auto& e : edits)
        for (const Break how : {Break::kFolderInItsPlace, Break::kFolderGone}) {
            const std::string what = std::string(e.what) + (how == Break::kFolderGone ? ", folder gone" : ", folder in place");
            const std::string file_name = fs::path(e.file).filename().string();
            const std::string before_label = e.shown(model_.get());
            const std::string before_text = TempFolder::read(e.file);
            // The folder moves to a sibling path, so the rename stays on one file system and the
            // files inside are untouched.
            const fs::path moved = tmp_.path().string() + ".away";
            if (how == Break::kFolderInItsPlace) {
                fs::rename(e.file, e.file + ".kept");
                fs::create_directory(e.file);
            } else {
                // With the folder gone, a new file cannot be created beside the old one either, so
                // this covers more than a blocked file name.
                fs::rename(tmp_.path(), moved);
            }

            e.edit(model_.get());
            EXPECT_EQ(std::string(model_->bind_message).find("Not saved: " + file_name + " could not be written ("), 0u)
                << what << ": " << model_->bind_message;
            EXPECT_EQ(e.shown(model_.get()), before_label) << what;

            if (how == Break::kFolderInItsPlace) {
                fs::remove(e.file);
                fs::rename(e.file + ".kept", e.file);
            } else {
                // The folder has to be back before the file is read again and before the fixture
                // cleans it up.
                fs::rename(moved, tmp_.path());
            }
            EXPECT_EQ(TempFolder::read(e.file), before_text) << what << ": the file is as it was";
            // The store kept the old binding too: reloading every label shows it again.
            launcher_binds_refresh(model_.get());
            EXPECT_EQ(e.shown(model_.get()), before_label) << what;
        }
    // With the file back, the same edit is saved, shown, and the message goes.
    for (const auto& e : edits) {
        // No reload is needed between a failure and the retry: the edit is saved in the same
        // session, and its success empties the message.
        e.edit(model_.get());
        EXPECT_STREQ(model_->bind_message, "") << e.what;
    }
    // The alternate key and the hotkey are checked by value, since an empty message alone would
    // not show that the new binding took effect.
    EXPECT_STREQ(model_->key_text_2[0][kCross], "Q");
    EXPECT_STREQ(model_->hotkey_text[kTurbo], "F1");
    // The file began with only a comment under [KeyMap], so the Turbo line was added by the edit.
    EXPECT_NE(TempFolder::read(config_).find("Turbo = F1"), std::string::npos);
}

}  // namespace
