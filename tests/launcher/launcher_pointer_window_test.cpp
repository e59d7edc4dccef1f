// Launcher screens driven by the pointer in a real window under Xvfb. The script's clicks move the
// display's one pointer, so these run alone (no other window test beside them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher/launcher_file_browser.h"
#include "launcher/screens/launcher_imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/platform/launcher_platform.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/fake_file_dialog.h"
#include "tests/support/temp_folder.h"

namespace {

struct LauncherPointerWindow : ::testing::Test {
    corvane_test::NoFileDialog no_dialog;  // the picks go to the built-in browser
    corvane_test::TempWorkingFolder cwd{"corvane_launcher_pointer"};
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override { unsetenv("LNG_SCRIPT"); }
};

// The Transfer Pak dialog's cartridge pick: the browser opens above the dialog, the chosen file goes
// to the dialog's slot, and the dialog is still there afterwards to pick again. The clicks follow
// the controller page's layout at 1100 x 720: the tile's "Insert...", the dialog's "Insert
// cartridge...", the listing's first entry, "Use selected file", then the dialog's "Change
// cartridge...".
TEST_F(LauncherPointerWindow, ACartridgePickOverTheTransferPakDialogGoesToItsSlot)
{
    const std::string home = (cwd.path() / "home").string();
    const std::string cart = cwd.write("home/cart.gb", "").string();
    setenv("HOME", home.c_str(), 1);
    unsetenv("KEEL_APPIMAGE_PATH");
    g_rom_picker = BuiltinPicker{};
    KeelLauncherCGameInfo info = launcher_test::psx_game_info();
    auto m = launcher_test::make_model(&info);
    m->extra_slot_count = 1;
    m->view = kViewController;
    LauncherTheme theme{};
    launcher_theme_fill(&theme, "psx");
    setenv("LNG_SCRIPT",
           "wait:3;click:540,528;wait:3;click:548,440;wait:3;click:300,297;wait:2;click:300,645;wait:3;"
           "click:542,467;wait:3",
           1);
    LauncherPlatform p{};
    ASSERT_EQ(launcher_platform_open(&p, "Screens", 1100, 720), 1);
    EXPECT_EQ(launcher_backend_run(&p, m.get(), &theme), kExitQuit);
    launcher_platform_close(&p);
    EXPECT_STREQ(m->settings.tpak_rom[0], cart.c_str());
    EXPECT_TRUE(g_rom_picker.open) << "the dialog stayed open under the first pick";
    EXPECT_EQ(g_rom_picker.title, "Select Game Boy cartridge");
    g_rom_picker = BuiltinPicker{};
}

}  // namespace
