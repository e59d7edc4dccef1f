// The runtime settings menu's host side: the window-scale reading, values the callbacks refuse,
// saving only the menu's own keys (never over a broken file), and the pause loop's keys.
#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <string>

#include "config/user_settings.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/menus/host_menus.h"
#include "host/menus/keel_runtime_ui.h"
#include "host/menus/runtime_settings_menu.h"
#include "runtime/cdrom/cdrom.h"
#include "tests/host/host_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

// Builds a bare menu item for calling the callbacks directly: the tests vary the key alone. Every
// item has the range kind and zeros for its numbers, yet window scale 3 and fullscreen 2 are
// accepted below, so what gets refused is decided per key and not from these numbers.
KeelRuntimeUiItem item(const char* key)
{
    return KeelRuntimeUiItem{key, nullptr, key, nullptr, KEEL_RUNTIME_UI_RANGE, 0, 0, 0, nullptr, 0, nullptr};
}

platform::SdlEvent key_event(platform::SdlEventKind kind, int32_t key, bool repeat = false)
{
    return platform::SdlEvent{kind, key, 0, 0, repeat, 0};
}

// The settings and the menu's open state are globals shared by all tests, so each test starts from
// known values and leaves the menu closed. A new test that touches another global has to reset it
// here or set it itself.
class RuntimeSettingsTest : public HostTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first so that the values below have the last word; TearDown runs
        // in the reverse order.
        HostTest::SetUp();
        host_settings_edit().runtime_settings_path.clear();
        host_settings_edit().fullscreen = 0;
        host_settings_edit().video_win_w = 1280;
        host_settings_edit().video_texfilter = 0;
    }
    void TearDown() override
    {
        // Clearing the flag directly also covers a test that stopped at a failed ASSERT with the
        // menu still open.
        runtime_settings_menu_open = 0;
        runtime_settings_menu_open_key = 0;
        // The saving test points this path at a folder local to its body, and the path would
        // otherwise outlive it.
        host_settings_edit().runtime_settings_path.clear();
        HostTest::TearDown();
    }
};

TEST_F(RuntimeSettingsTest, WindowScaleReadsInSteps)
{
    // The reading is the nearest multiple of 640, halves going up. The pairs sit on both sides of
    // the halfway widths 960, 1600 and 2240: 1599 / 640 is just under 2.5 and reads 2, while 1600
    // is exactly 2.5 and reads 3.
    const int widths[][2] = {{800, 1}, {959, 1}, {960, 2}, {1280, 2}, {1599, 2}, {1600, 3}, {2239, 3}, {2240, 4}};
    for (const auto& w : widths) {
        host_settings_edit().video_win_w = w[0];
        const KeelRuntimeUiItem scale = item("display.window_scale");
        int v = 0;
        ASSERT_EQ(runtime_ui_get_value(&g_runtime_ui_context, &scale, &v), 1);
        EXPECT_EQ(v, w[1]) << w[0];
    }
    int w = 0, h = 0;
    // Scale 3 at 4:3 gives 3 * 640 = 1920 wide and 1920 * 3 / 4 = 1440 high.
    runtime_window_size_for_scale(3, 4, 3, &w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1440);
    const KeelRuntimeUiItem scale = item("display.window_scale");
    EXPECT_EQ(runtime_ui_set_value(&g_runtime_ui_context, &scale, 3), 1);
    EXPECT_EQ(host_settings().video_win_w, 1920);
    EXPECT_EQ(runtime_ui_set_value(&g_runtime_ui_context, &scale, 5), 0);
    // The width is still the one set by the accepted scale 3, so a refused scale leaves no partial
    // change.
    EXPECT_EQ(host_settings().video_win_w, 1920);
}

TEST_F(RuntimeSettingsTest, RefusedValuesChangeNothing)
{
    const KeelRuntimeUiItem fullscreen = item("display.fullscreen");
    const KeelRuntimeUiItem other = item("graphics.integer_scale");
    // Fullscreen takes 0 to 2; 3 and -1 lie just outside at either end.
    EXPECT_EQ(runtime_ui_set_value(&g_runtime_ui_context, &fullscreen, 3), 0);
    EXPECT_EQ(runtime_ui_set_value(&g_runtime_ui_context, &fullscreen, -1), 0);
    EXPECT_EQ(host_settings().fullscreen, 0);
    EXPECT_EQ(runtime_ui_set_value(&g_runtime_ui_context, &fullscreen, 2), 1);
    EXPECT_EQ(host_settings().fullscreen, 2);
    int v = 0;
    // A key the callbacks don't handle is refused for reading and writing alike.
    EXPECT_EQ(runtime_ui_get_value(&g_runtime_ui_context, &other, &v), 0);
    EXPECT_EQ(runtime_ui_set_value(&g_runtime_ui_context, &other, 1), 0);
    EXPECT_EQ(runtime_ui_is_enabled(&g_runtime_ui_context, nullptr), 0);
    const KeelRuntimeUiItem reinsert = item("psx.disc_reinsert");
    EXPECT_EQ(runtime_ui_is_enabled(&g_runtime_ui_context, &reinsert), 0);  // no disc mounted
    EXPECT_EQ(runtime_ui_run_action(&g_runtime_ui_context, &reinsert), 0);
    const KeelRuntimeUiItem volume = item("audio.volume");
    // Volume differs from fullscreen: a value that is too high is accepted and clamped to 100, so
    // a return of 1 doesn't mean the value was stored as given.
    EXPECT_EQ(runtime_ui_set_value(&g_runtime_ui_context, &volume, 140), 1);
    EXPECT_EQ(host_volume_get(), 100);
}

// Change disc with no file dialog to show (no display here, or no zenity) says so on the screen and
// on standard error, and leaves the drive as it was.
TEST_F(RuntimeSettingsTest, ChangeDiscWithoutAFileDialogSaysSo)
{
    corvane_test::ScopedEnv env;
    // Without this the result would depend on the machine, since a desktop with zenity could open
    // a real dialog and block the test.
    env.unset_display();
    // Clears earlier messages, so the text checked below has to come from this action.
    host_osd_reset();
    const KeelRuntimeUiItem change = item("psx.disc_change");
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtime_ui_run_action(&g_runtime_ui_context, &change), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(host_osd_last_message(), "No file dialog is available");
    EXPECT_EQ(err, "corvane: No file dialog is available for Change disc (it needs zenity and a display)\n");
    EXPECT_EQ(cdrom_has_disc(), 0);
}

TEST_F(RuntimeSettingsTest, SavingWritesOnlyTheMenusKeysAndNeverOverABrokenFile)
{
    corvane_test::TempFolder dir("runtime_settings");
    const auto path = dir.write("settings.toml", "[video]\nrenderer = \"vulkan\"\nsupersampling = 2\n"
                                                 "[audio]\nfrequency = 48000\n[netplay]\nplayer_name = \"Ana\"\n");
    host_settings_edit().runtime_settings_path = path.string();
    host_settings_edit().fullscreen = 1;
    host_settings_edit().video_win_w = 1920;
    host_settings_edit().video_aa = 0;
    host_settings_edit().video_texfilter = 1;
    host_volume_set(35);
    runtime_ui_save(&g_runtime_ui_context);
    const CorvaneV4::UserSettings s = CorvaneV4::load_user_settings(path);
    EXPECT_FALSE(s.parse_error);
    // The has_ flags prove that the keys are in the file; a value such as antialiasing off could
    // otherwise be mistaken for a default.
    EXPECT_TRUE(s.has_fullscreen && s.has_window_width && s.has_antialiasing && s.has_texture_filtering &&
                s.has_volume);
    EXPECT_EQ(s.fullscreen, 1);
    EXPECT_EQ(s.window_width, 1920);
    EXPECT_FALSE(s.antialiasing);
    EXPECT_EQ(s.texture_filtering, 1);
    EXPECT_EQ(s.volume, 35);
    // Everything else stays as it was read; nothing unset is added.
    EXPECT_TRUE(s.has_supersampling);
    EXPECT_EQ(s.supersampling, 2);
    EXPECT_EQ(s.frequency, 48000);
    EXPECT_EQ(s.player_name, "Ana");
    EXPECT_FALSE(s.has_vsync || s.has_frame_interpolation || s.has_rewind_depth);
    // The loader returns the number 1, so the raw text is read to check that the filter is stored
    // as a word.
    EXPECT_NE(corvane_test::TempFolder::read(path).find("bilinear"), std::string::npos);

    // The missing bracket breaks the parse. The settings in memory still hold width 1920, so a
    // save that went ahead would visibly change these bytes.
    const std::string broken = "[video\nwindow_width = 640\n";
    dir.write("settings.toml", broken);
    runtime_ui_save(&g_runtime_ui_context);
    EXPECT_EQ(corvane_test::TempFolder::read(path), broken);
    EXPECT_STREQ(host_osd_last_message(), "Settings not saved: settings.toml has a parse error");
}

TEST_F(RuntimeSettingsTest, TheOpeningKeyAndBackNavigateThenClose)
{
    using platform::SdlEventKind;
    runtime_settings_menu_open_from_key(SDLK_F1);
    // ASSERT stops the test here, because the lines below dereference this pointer.
    ASSERT_NE(g_runtime_settings_ui, nullptr);
    ASSERT_TRUE(runtime_settings_menu_open);
    EXPECT_EQ(g_runtime_settings_ui->section_count, 6u);
    // The still-held opening key auto-repeats without closing the menu.
    runtime_settings_menu_handle_event(key_event(SdlEventKind::KeyDown, SDLK_F1, true));
    EXPECT_TRUE(runtime_settings_menu_open);
    runtime_settings_menu_handle_event(key_event(SdlEventKind::KeyUp, SDLK_F1));
    runtime_settings_menu_handle_event(key_event(SdlEventKind::KeyDown, SDLK_DOWN));
    runtime_settings_menu_handle_event(key_event(SdlEventKind::KeyDown, SDLK_RETURN));
    // Down moved the selection from section 0 to 1, and Return entered it.
    EXPECT_EQ(g_runtime_settings_ui->current_section, 1u);
    EXPECT_TRUE(g_runtime_settings_ui->in_section);
    // Linear filter is the first Graphics item: Return toggles it and saves nothing without a path.
    host_settings_edit().video_aa = 1;
    runtime_settings_menu_handle_event(key_event(SdlEventKind::KeyDown, SDLK_RETURN));
    EXPECT_EQ(host_settings().video_aa, 0);
    // The opening key doubles as Back: inside a section it returns to the list, and from the list
    // it closes the menu.
    runtime_settings_menu_handle_event(key_event(SdlEventKind::KeyDown, SDLK_F1));
    EXPECT_FALSE(g_runtime_settings_ui->in_section);
    EXPECT_TRUE(runtime_settings_menu_open);
    runtime_settings_menu_handle_event(key_event(SdlEventKind::KeyDown, SDLK_F1));
    EXPECT_FALSE(runtime_settings_menu_open);
    // Reopening lands on the section list with the last section selected.
    runtime_settings_menu_open_from_key(SDLK_F1);
    EXPECT_TRUE(runtime_settings_menu_open);
    EXPECT_EQ(g_runtime_settings_ui->current_section, 1u);
    // Calling the open function while the menu is open closes it, so it works as a toggle.
    runtime_settings_menu_open_from_key(SDLK_F1);
    EXPECT_FALSE(runtime_settings_menu_open);
    EXPECT_STREQ(host_osd_last_message(), "Runtime settings closed");
}

}  // namespace
