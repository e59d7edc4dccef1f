/*
 * Feeds settings text through the configuration layers and checks what reaches the global host
 * settings, the hotkeys and the fixture's values. A file that parses is applied value by value,
 * with unusable ones replaced or ignored; a file that does not parse is renamed and applies
 * nothing. Two tests skip the layers and call the renaming and the hotkey check directly.
 */
#include "tests/app/layers_fixture.h"

#include "app/settings_apply.h"
#include "app/shell_messages.h"
#include "host/host_osd.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::ConfigurationLayers;
using corvane_test::contains;
using corvane_test::TempFolder;

TEST_F(ConfigurationLayers, BrokenSettingsAreSetAsideUnderAFreeNameAndNothingApplies)
{
    host_settings_edit().headless = 1;
    // Each broken file goes to the first free name; the ones set aside before are kept as they are.
    const struct {
        const char* settings;
        const char* written;
    } runs[] = {
        {"[video]\nrenderer = \"software\"\nvsync = \"off\n[bios]\npath = \"x.bin\"\n", "settings.toml.bad.1"},
        {"[video\nrenderer = \"vulkan\"\n", "settings.toml.bad.2"},
    };
    // With this name taken, the first broken file gets .bad.1. That one stays in place, so the
    // second gets .bad.2.
    tmp_.write("settings.toml.bad", "older copy");
    for (const auto& run : runs) {
        apply("", run.settings);
        // In the first run the renderer line is well formed and stands before the unclosed quote,
        // yet it must not count: a file applies whole or not at all.
        EXPECT_EQ(g_video_renderer, kRendererOpenGL) << "no value of the broken file applies";
        EXPECT_EQ(host_settings().video_vsync, 1);
        EXPECT_FALSE(options_.bios_given);
        EXPECT_FALSE(fs::exists(settings_path_));
        const fs::path bad = tmp_.path() / run.written;
        EXPECT_EQ(TempFolder::read(bad), run.settings);
        EXPECT_EQ(stderr_, "Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were "
                           "ignored this run (renderer, BIOS/disc paths, everything).\n\nThe broken file was "
                           "preserved as:\n" + bad.string() +
                               "\n\nFix the syntax error and restore the file, or set your options again from the "
                               "launcher (a fresh settings.toml will be written).\n");
    }
    EXPECT_EQ(TempFolder::read(tmp_.path() / "settings.toml.bad"), "older copy");
    EXPECT_EQ(TempFolder::read(tmp_.path() / "settings.toml.bad.1"), runs[0].settings);
}

TEST(SettingsFile, RenameFailureLeavesTheFileAndSaysWhere)
{
    host_settings_edit().headless = 1;
    // No settings.toml is ever written at this path, so the rename has no source and must fail.
    // The path is a value of its own and outlives the temporary folder object.
    const fs::path missing = TempFolder().path() / "settings.toml";
    testing::internal::CaptureStderr();
    const std::string text = set_aside_broken_settings(missing);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(text, "The broken file was left at:\n" + missing.string() + "\n\n"));
}

TEST(SettingsFile, HotkeyCodesTheHostCannotProduceFallBack)
{
    const struct {
        // The pairs sit on the edges of the accepted codes: 26 passes and 27 does not, 100 to 111
        // pass but 99 and 112 do not, and 1001 passes where 1000 fails. Zero is kept as a value of
        // its own; a rejected code becomes the default handed in, 1272.
        int32_t code;
        int32_t expected;
    } cases[] = {{0, 0},       {1, 1},       {26, 26},     {27, 1272},   {99, 1272}, {100, 100},
                 {111, 111},   {112, 1272},  {1000, 1272}, {1001, 1001}, {-1, 1272}};
    for (const auto& c : cases)
        EXPECT_EQ(validated_hotkey_code(c.code, kDefaultHotkeyPadRewind), c.expected) << c.code;
}

TEST_F(ConfigurationLayers, SettingsValuesReachTheShell)
{
    const std::string out = apply("", "[video]\nturbo_loads = true\nwindow_width = 1600\n[hotkeys]\nrewind_pad = "
                                      "1000\nsave_state_menu_pad = 111\n[audio]\nvolume = 40\n[launcher]\n"
                                      "skip_launcher = true\n[netplay]\nplayer_name = \"Ann\"\n");
    EXPECT_TRUE(contains(out, "settings.toml [video] turbo_loads = true is DEPRECATED and ignored"));
    EXPECT_EQ(host_settings().turbo_loads_enabled, 0);
    EXPECT_EQ(host_settings().video_win_w, 1600);
    EXPECT_TRUE(g_video_win_w_explicit);
    // The file's 1000 is just outside the accepted codes, so loading falls back to the default,
    // while 111, the last of its range, is kept.
    EXPECT_EQ(hotkey_pad_rewind(), kDefaultHotkeyPadRewind);
    EXPECT_EQ(hotkey_pad_save_state_menu(), 111);
    EXPECT_EQ(host_volume_get(), 40);
    EXPECT_TRUE(values_.skip_launcher);
    EXPECT_EQ(values_.player_name, "Ann");
}

}  // namespace
