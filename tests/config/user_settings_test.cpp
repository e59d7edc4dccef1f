/*
 * Checks how user settings are loaded from TOML text and saved back, working only through
 * load_user_settings and save_user_settings. The fixture owns a temporary folder: read() puts text
 * into a file there and loads it, while written() saves a struct and returns the exact bytes of
 * the file. Loading tests look at both halves of a setting, its value and the has_ flag that says
 * whether the file supplied it. Writing tests compare whole files, so spacing, blank lines and
 * section order count. The round trip at the end joins both directions.
 */
#include <gtest/gtest.h>

#include "config/user_settings.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using CorvaneV4::load_user_settings;
using CorvaneV4::save_user_settings;
using CorvaneV4::UserSettings;
using corvane_test::TempFolder;

namespace {

// The writer's opening text, compared byte for byte. It ends with an empty line, so the expected
// sections can be appended directly.
const std::string kHeader =
    "# corvane user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n\n";

// GoogleTest builds a fresh fixture object for each test, so each one starts with an empty folder
// of its own.
class Settings : public ::testing::Test {
protected:
    // Each call overwrites the same file, so a test may load many texts in turn without one
    // affecting the next.
    UserSettings read(const std::string& text) { return load_user_settings(tmp_.write("settings.toml", text)); }
    std::string written(const UserSettings& s)
    {
        // Nothing here creates the "out" folder, so the save succeeds only if save_user_settings
        // makes missing parent folders. The subfolder also keeps the saved file apart from the one
        // read() writes.
        const fs::path file = tmp_.path() / "out" / "settings.toml";
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string cannot do.
        EXPECT_TRUE(save_user_settings(file, s));
        return TempFolder::read(file);
    }
    TempFolder tmp_;
};

TEST_F(Settings, MissingHeaderOnlyAndBrokenFiles)
{
    // This file is never created. Its absence must give defaults and must not count as a parse
    // error.
    const UserSettings none = load_user_settings(tmp_.path() / "none.toml");
    EXPECT_FALSE(none.parse_error);
    // Comparing the saved text checks the flagged settings at once: a missing file and one with an
    // empty section must lead to the same output.
    EXPECT_EQ(written(none), written(read(kHeader + "[video]\n")));

    // The table header is never closed and the value is absent, so the parse itself fails and no
    // setting may be flagged.
    const UserSettings broken = read("[video\nrenderer = ");
    EXPECT_TRUE(broken.parse_error);
    EXPECT_FALSE(broken.has_renderer);

    // A section that is not a table is treated as missing; the other sections still count.
    const UserSettings odd = read("video = 3\n[audio]\nvolume = 40\n");
    EXPECT_FALSE(odd.parse_error);
    EXPECT_FALSE(odd.has_renderer);
    EXPECT_TRUE(odd.has_volume);
}

TEST_F(Settings, BadSingleValuesAreIgnored)
{
    // All of this is valid TOML; each value is refused by the check for its own key. Several sit
    // one step outside a limit: width 3841 where 3840 is accepted, extra_early 61 where 60 is, and
    // a dead zone of -1.
    const UserSettings s = read(R"([video]
renderer = "OpenGL"
supersampling = 8
window_width = 3841
antialiasing = "yes"
frame_interpolation_fps = 60
aspect_ratio = "3:4"
[audio]
frequency = 22050
volume = 101
[tamsel_timing]
mode = "hard"
extra_early = 61
[netplay]
player_name = ""
[controller]
p1_deadzone = -1
)");
    EXPECT_FALSE(s.has_renderer || s.has_supersampling || s.has_window_width || s.has_antialiasing ||
                 s.has_frame_interpolation_fps || s.has_aspect_ratio || s.has_frequency || s.has_volume ||
                 s.has_tamsel_timing_mode || s.has_tamsel_timing_extra_early || s.has_player_name || s.has_p1_deadzone);
    // A refused value is dropped and not clamped: 3841 leaves the default 1280 in place instead of
    // becoming 3840.
    EXPECT_EQ(s.supersampling, 1);
    EXPECT_EQ(s.window_width, 1280);
}

TEST_F(Settings, SnappingAndFullscreenRows)
{
    // The pointer to member lets one table cover different int32_t settings.
    struct Row {
        std::string line;
        int32_t UserSettings::*member;
        int32_t value;
    };
    // Rewind values go to the nearest level, and a tie goes to the lower one. Depth 130 is 20 from
    // 150 and 30 from 100, so it becomes 150, while 125 lies midway and becomes 100. For the
    // interval, 6 lies midway between 4 and 8 and becomes 4. Values beyond the ends take the end
    // level: depth 1000 gives 200 and interval 0 gives 1.
    const Row rows[] = {
        {"rewind_depth = 130", &UserSettings::rewind_depth, 150},
        {"rewind_depth = 125", &UserSettings::rewind_depth, 100},
        {"rewind_depth = 75", &UserSettings::rewind_depth, 50},
        {"rewind_depth = 10", &UserSettings::rewind_depth, 50},
        {"rewind_depth = 1000", &UserSettings::rewind_depth, 200},
        {"rewind_interval = 3", &UserSettings::rewind_interval, 4},
        {"rewind_interval = 6", &UserSettings::rewind_interval, 4},
        {"rewind_interval = 10", &UserSettings::rewind_interval, 8},
        {"rewind_interval = 13", &UserSettings::rewind_interval, 12},
        {"rewind_interval = 14", &UserSettings::rewind_interval, 15},
        {"rewind_interval = 0", &UserSettings::rewind_interval, 1},
        {"fullscreen = true", &UserSettings::fullscreen, 1},
        {"fullscreen = false", &UserSettings::fullscreen, 0},
        {"fullscreen = 5", &UserSettings::fullscreen, 0},
        {"fullscreen = 2", &UserSettings::fullscreen, 2},
        {"window_width = 3840", &UserSettings::window_width, 3840},
        {"frame_interpolation_fps = 144", &UserSettings::frame_interpolation_fps, 144},
        {"vsync = \"immediate\"", &UserSettings::vsync, 0},
        {"antialiasing = 4", &UserSettings::antialiasing, 4},
        {"antialiasing = 0", &UserSettings::antialiasing, 0},
        {"antialiasing = true", &UserSettings::antialiasing, 2},  // an older file's switch
        {"antialiasing = false", &UserSettings::antialiasing, 0},
        {"antialiasing = 3", &UserSettings::antialiasing, 2},     // not a level: the default stays
    };
    // Each row is loaded as a file of its own under [video]; the failure message prints the line
    // that went wrong.
    for (const Row& row : rows)
        EXPECT_EQ(read("[video]\n" + row.line + "\n").*row.member, row.value) << row.line;
    // The two bad numbers differ in their flags: fullscreen 5 counts as given and turns into 0,
    // whereas antialiasing 3 counts as not given.
    EXPECT_TRUE(read("[video]\nfullscreen = 5\n").has_fullscreen);
    EXPECT_FALSE(read("[video]\nantialiasing = 3\n").has_antialiasing);
    // The frequency is kept as written, without snapping to a rounder rate.
    EXPECT_EQ(read("[audio]\nfrequency = 32040\n").frequency, 32040);
    // The mode name is matched without regard to case and stored in lower case.
    EXPECT_EQ(read("[tamsel_timing]\nmode = \"Easy\"\n").tamsel_timing_mode, "easy");
}

TEST_F(Settings, PortModesAndDeadzonePropagation)
{
    // Port 2 has both keys, and p2_mode wins over p2_analog although it comes second and says the
    // opposite. Port 4 has only the switch, whose false becomes mode 2. The table-wide dead zone
    // stands after port 1's own key, yet must not replace it.
    const UserSettings s = read(R"([controller]
p2_analog = false
p2_mode = "analog"
p3_mode = "hybrid"
p4_analog = false
p1_deadzone = 1000
deadzone = 5000
)");
    EXPECT_EQ(s.p2_mode, 1);
    EXPECT_EQ(s.p3_mode, 1);
    EXPECT_EQ(s.p4_mode, 2);
    EXPECT_TRUE(s.has_p2_mode && s.has_p3_mode && s.has_p4_mode);
    // Port 5 has no mode key at all. Unlike the dead zone, a mode is not passed on from other
    // ports.
    EXPECT_FALSE(s.has_p5_mode);
    EXPECT_EQ(s.p1_deadzone, 1000);
    // These four ports have no key of their own, so they take the table-wide 5000, and the flags
    // below show that it counts as given for each of them.
    for (int32_t dz : {s.p2_deadzone, s.p3_deadzone, s.p4_deadzone, s.p5_deadzone})
        EXPECT_EQ(dz, 5000);
    EXPECT_TRUE(s.has_p1_deadzone && s.has_p2_deadzone && s.has_p3_deadzone && s.has_p4_deadzone && s.has_p5_deadzone);
}

TEST_F(Settings, WriterLayout)
{
    UserSettings s;
    // With no flag set, [video] and [audio] are still written as empty sections. The other
    // sections appear only when they have a line to hold.
    EXPECT_EQ(written(s), kHeader + "[video]\n\n[audio]\n");

    s.has_p3_mode = true;
    s.p3_mode = 1;
    // Keys in [controller] are padded to ten columns, hence three spaces after p3_mode. A longer
    // key such as p1_deadzone simply gets one space.
    EXPECT_EQ(written(s), kHeader + "[video]\n\n[audio]\n\n[controller]\np3_mode   = \"analog\"\n");

    UserSettings t;
    t.has_renderer = true;
    // Numbers with a name are saved as that name: renderer 0 becomes "software" and vsync -1
    // becomes "adaptive".
    t.renderer = 0;
    t.has_vsync = true;
    t.vsync = -1;
    t.has_aspect_ratio = true;
    t.aspect_num = 16;
    t.aspect_den = 9;
    t.has_volume = true;
    t.volume = 70;
    t.has_skip_launcher = true;
    t.skip_launcher = true;
    t.has_player_name = true;  // empty name: no [netplay] section
    t.has_p1_deadzone = true;
    t.p1_deadzone = 900;
    t.has_deadzone = true;
    // This 4000 never reaches the file. The table-wide line takes port 1's value, so the expected
    // text has 900 on both lines.
    t.deadzone = 4000;
    t.has_turbo_loads = true;  // read, never written
    t.turbo_loads = true;
    EXPECT_EQ(written(t), kHeader +
                              "[video]\nrenderer          = \"software\"\nvsync             = \"adaptive\"\n"
                              "aspect_ratio      = \"16:9\"\n\n[audio]\nvolume = 70\n"
                              "\n[launcher]\nskip_launcher = true\n"
                              "\n[controller]\np1_deadzone = 900\ndeadzone  = 900\n");
}

TEST_F(Settings, WriterReportsAnUnwritablePlace)
{
    // A regular file stands where the parent folder should be. That stops the save whatever rights
    // the user running the test has, which a read-only folder would not do for an administrator.
    const fs::path blocker = tmp_.write("blocker", "a file where a folder should be");
    EXPECT_FALSE(save_user_settings(blocker / "settings.toml", UserSettings{}));
}

TEST_F(Settings, EveryFieldRoundTrips)
{
    // Many values are false, zero or empty of effect on purpose: with the flag set they must still
    // be written, so the writer has to go by the flag and not by the value.
    UserSettings s;
    s.has_renderer = true, s.renderer = 2;
    s.has_supersampling = true, s.supersampling = 3;
    s.has_window_width = true, s.window_width = 1920;
    s.has_antialiasing = true, s.antialiasing = false;
    s.has_texture_filtering = true, s.texture_filtering = 1;
    s.has_fmv_filter = true, s.fmv_filter = 3;
    s.has_geometry_correction = true, s.geometry_correction = true;
    s.has_perspective_texturing = true, s.perspective_texturing = true;
    s.has_crt_filter = true, s.crt_filter = 2;
    s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
    s.has_fast_boot = true, s.fast_boot = true;
    s.has_bios_hle = true, s.bios_hle = true;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.has_low_latency_input = true, s.low_latency_input = false;
    s.has_vsync = true, s.vsync = 0;
    s.has_frame_interpolation = true, s.frame_interpolation = true;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_skip_launcher = true, s.skip_launcher = true;
    // Quotes, backslashes and a tab have to be escaped in a TOML string and come back unchanged.
    // The control character at the end of the next value tests the same for a byte with no short
    // escape.
    s.has_player_name = true, s.player_name = "Ann \"The\" \\Moth\\\ttab";
    s.has_lobby_url = true, s.lobby_url = "wss://lobby.example/\x01";
    // 32:18 equals 16:9 but must be kept as given, so the check below expects 18 and not a reduced
    // 9.
    s.has_aspect_ratio = true, s.aspect_num = 32, s.aspect_den = 18;
    s.has_adaptive_view = true, s.adaptive_view = true;
    s.has_rewind_depth = true, s.rewind_depth = 200;
    s.has_rewind_interval = true, s.rewind_interval = 8;
    s.has_rewind_pad = true, s.rewind_pad = 2098151;
    s.has_save_state_menu_pad = true, s.save_state_menu_pad = 0;
    s.has_volume = true, s.volume = 0;
    s.has_spu_hq = true, s.spu_hq = true;
    s.has_frequency = true, s.frequency = 48000;
    s.has_bios_path = true, s.bios_path = "bios/open bios.bin";
    s.has_disc_path = true, s.disc_path = "/games/moth \"crown\".cue";
    s.has_memcard_dir = true, s.memcard_dir = "cards";
    s.has_card1 = true, s.card1 = "cards/a.mcd";
    s.has_card2 = true, s.card2 = "cards/b.mcd";
    s.has_enable1 = true, s.enable1 = false;
    s.has_enable2 = true, s.enable2 = false;
    s.has_p2_device = true, s.p2_device = "030000005e040000";
    s.has_p5_device = true, s.p5_device = "keyboard";
    s.has_p1_mode = true, s.p1_mode = 2;
    s.has_p4_mode = true, s.p4_mode = 1;
    // Port 3 alone has a dead zone here, which also shows that one port's value does not spread to
    // the others.
    s.has_p3_deadzone = true, s.p3_deadzone = 32767;
    s.has_multitap = true, s.multitap = false;
    s.has_multitap_analog = true, s.multitap_analog = false;
    s.has_language = true, s.language = "ja";
    s.has_tamsel_timing_mode = true, s.tamsel_timing_mode = "permissive";
    s.has_tamsel_timing_extra_early = true, s.tamsel_timing_extra_early = 60;
    s.has_tamsel_timing_extra_late = true, s.tamsel_timing_extra_late = 1;

    // written() leaves its file in the folder, and the next line loads that same file, so this
    // call has to come first.
    const std::string first = written(s);
    const UserSettings back = load_user_settings(tmp_.path() / "out" / "settings.toml");
    // Fatal, because after a parse error the comparisons below would only repeat the failure; the
    // saved text is printed to show the cause.
    ASSERT_FALSE(back.parse_error) << first;
    EXPECT_EQ(back.player_name, s.player_name);
    EXPECT_EQ(back.lobby_url, s.lobby_url);
    EXPECT_EQ(back.disc_path, s.disc_path);
    EXPECT_EQ(back.p2_device, s.p2_device);
    EXPECT_EQ(back.aspect_den, 18);
    EXPECT_EQ(back.p1_mode, 2);
    // The table-wide dead zone line carries port 1's value only when port 1 is flagged; here it
    // is not, so nothing was written and ports 1, 2, 4 and 5 stay unflagged.
    EXPECT_FALSE(back.has_p1_deadzone);
    // Saving the loaded struct again compares the written settings in one step, including those
    // without a check of their own above. This overwrites the first file, whose text is already
    // held in a string.
    EXPECT_EQ(written(back), first);
}

}  // namespace
