/*
 * Puts raw values into a launcher model's settings, calls one model operation and compares the
 * field, return value or label that comes out. Many start values are out of range or fall between
 * two steps, so the tests pin down how a stale setting is brought back into line as well as the
 * normal order. The game info handed to make_model decides which features are offered, and some
 * operations leave their field alone when the feature is not. The last test leaves the settings
 * cycles for page changes and the two-step skip switch.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_settings.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

using launcher_test::make_model;
using launcher_test::psx_game_info;

// The plain PSX info leaves the FMV filter, rewind depth and vsync cycles without effect, so tests
// that step those fields start from this copy with the three offers switched on.
KeelLauncherCGameInfo offering_all()
{
    KeelLauncherCGameInfo g = psx_game_info();
    g.offers_fmv_filter = 1;
    g.offers_rewind = 1;
    g.offers_vsync = 1;
    return g;
}

// One step of a cycle: the field, the value before and the value after.
TEST(LauncherSettingsOps, CycleTable)
{
    // The pointer to member lets one loop write and read a different int32_t field for each row. A
    // lambda without captures converts to the same function pointer type as op, which is how the
    // screen kind rows fit in.
    struct Case {
        const char* what;
        void (*op)(LauncherModel*);
        int32_t KeelLauncherCSettings::*field;
        int32_t before, after;
    };
    // A value at the end of its range wraps, as scale 6 does to 1, and one beyond the end acts
    // like the end: fullscreen 9 goes to 0, just as 2 does. A negative value is taken as the
    // lowest and then stepped, so fullscreen -1 gives 1 and not 0. In-between values do not all
    // move upwards: width 1000 goes up to 1280, but interpolation 100 goes down to 90.
    const Case cases[] = {
        {"scale 6", launcher_model_cycle_scale, &KeelLauncherCSettings::window_scale, 6, 1},
        {"scale 0", launcher_model_cycle_scale, &KeelLauncherCSettings::window_scale, 0, 1},
        {"scale 3", launcher_model_cycle_scale, &KeelLauncherCSettings::window_scale, 3, 4},
        {"scale -4", launcher_model_cycle_scale, &KeelLauncherCSettings::window_scale, -4, 1},
        {"width 1000", launcher_model_cycle_window_size, &KeelLauncherCSettings::window_width, 1000, 1280},
        {"width 1920", launcher_model_cycle_window_size, &KeelLauncherCSettings::window_width, 1920, 960},
        {"fullscreen 2", launcher_model_cycle_fullscreen, &KeelLauncherCSettings::fullscreen, 2, 0},
        {"fullscreen -1", launcher_model_cycle_fullscreen, &KeelLauncherCSettings::fullscreen, -1, 1},
        {"fullscreen 9", launcher_model_cycle_fullscreen, &KeelLauncherCSettings::fullscreen, 9, 0},
        {"supersampling 4", launcher_model_cycle_supersampling, &KeelLauncherCSettings::supersampling, 4, 1},
        {"supersampling 7", launcher_model_cycle_supersampling, &KeelLauncherCSettings::supersampling, 7, 1},
        {"supersampling 0", launcher_model_cycle_supersampling, &KeelLauncherCSettings::supersampling, 0, 2},
        {"aa 3", launcher_model_cycle_aa, &KeelLauncherCSettings::antialiasing, 3, 0},
        {"aa 4", launcher_model_cycle_aa, &KeelLauncherCSettings::antialiasing, 4, 8},
        {"fmv 4", launcher_model_cycle_fmv_filter, &KeelLauncherCSettings::fmv_filter, 4, 1},
        {"fmv 9", launcher_model_cycle_fmv_filter, &KeelLauncherCSettings::fmv_filter, 9, 1},
        {"interp 240", launcher_model_cycle_interp_fps, &KeelLauncherCSettings::frame_interp_fps, 240, 0},
        {"interp 100", launcher_model_cycle_interp_fps, &KeelLauncherCSettings::frame_interp_fps, 100, 90},
        {"rewind depth 200", launcher_model_cycle_rewind_depth, &KeelLauncherCSettings::rewind_depth, 200, 50},
        {"rewind depth 75", launcher_model_cycle_rewind_depth, &KeelLauncherCSettings::rewind_depth, 75, 100},
        {"rewind interval 15", launcher_model_cycle_rewind_interval, &KeelLauncherCSettings::rewind_interval, 15, 30},
        {"rewind interval 30", launcher_model_cycle_rewind_interval, &KeelLauncherCSettings::rewind_interval, 30, 1},
        {"rewind interval 20", launcher_model_cycle_rewind_interval, &KeelLauncherCSettings::rewind_interval, 20, 30},
        {"vsync 3", launcher_model_cycle_vsync, &KeelLauncherCSettings::vsync, 3, 1},
        {"vsync 0", launcher_model_cycle_vsync, &KeelLauncherCSettings::vsync, 0, 2},
        {"rate 22050", launcher_model_cycle_freq, &KeelLauncherCSettings::audio_rate, 22050, 32000},
        {"rate 48000", launcher_model_cycle_freq, &KeelLauncherCSettings::audio_rate, 48000, 32040},
        {"rate 32040", launcher_model_cycle_freq, &KeelLauncherCSettings::audio_rate, 32040, 32000},
        {"screen kind 3", [](LauncherModel* m) { launcher_model_cycle_screen_kind(m); },
         &KeelLauncherCSettings::screen_kind, 3, 0},
        {"screen kind -2", [](LauncherModel* m) { launcher_model_cycle_screen_kind(m); },
         &KeelLauncherCSettings::screen_kind, -2, 1},
    };
    const KeelLauncherCGameInfo g = offering_all();
    auto m = make_model(&g);
    for (const Case& c : cases) {
        // One model serves the whole table. Each row writes its own start value, so rows on the
        // same field do not depend on their order, while the other fields keep whatever earlier
        // rows left in them.
        m->settings.*c.field = c.before;
        c.op(m.get());
        EXPECT_EQ(m->settings.*c.field, c.after) << c.what;
    }
    // The coarse deadzone steps player 1's value and writes it to players 1 and 2.
    const struct {
        // Steps are five percent wide and end at 50. 48 moves up to 50, 12 to 15, and both 50 and
        // 90 wrap to 0. -3 counts as 0 before the step, hence 5.
        int32_t before, after;
    } deadzones[] = {{48, 50}, {50, 0}, {90, 0}, {-3, 5}, {12, 15}};
    for (const auto& d : deadzones) {
        m->settings.deadzone_pct[0] = d.before;
        EXPECT_EQ(launcher_model_cycle_deadzone_pct(m.get()), d.after) << d.before;
        // The loop sets index 0 alone, so the value found at index 1 comes from the operation.
        EXPECT_EQ(m->settings.deadzone_pct[1], d.after) << d.before;
    }
}

// None of these five calls may change its field without the matching offer. The start values 9 and
// 200 are ones the table above moves to 1 and 50, so a cycle that ran anyway would show.
TEST(LauncherSettingsOps, CyclesNeedTheirCapability)
{
    const KeelLauncherCGameInfo g = psx_game_info();
    auto m = make_model(&g);
    m->settings.fmv_filter = 9;
    m->settings.rewind_depth = 200;
    m->settings.vsync = 7;
    launcher_model_cycle_fmv_filter(m.get());
    launcher_model_cycle_rewind_depth(m.get());
    launcher_model_cycle_vsync(m.get());
    // The shader preset and widescreen are not set beforehand, so their checks rely on a fresh
    // model starting with an empty preset and widescreen off.
    launcher_model_set_shader_path(m.get(), "/shaders/crt.slangp");
    launcher_model_toggle_widescreen(m.get());
    EXPECT_EQ(m->settings.fmv_filter, 9);
    EXPECT_EQ(m->settings.rewind_depth, 200);
    EXPECT_EQ(m->settings.vsync, 7);
    EXPECT_EQ(m->settings.shader_preset[0], '\0');
    EXPECT_EQ(m->settings.widescreen, 0);
}

// Labels are asked for straight after raw writes, with no cycle in between to tidy the value, so
// the label functions have to cope with odd values themselves.
TEST(LauncherSettingsOps, Labels)
{
    const KeelLauncherCGameInfo g = offering_all();
    auto m = make_model(&g);
    KeelLauncherCSettings& s = m->settings;
    s.window_width = 1920;
    s.view_mode = 2;
    // The height follows from width and aspect, rounded down: 1920 * 9 / 21 is 822.86 and shows as
    // 822, while the 16:9 mode below gives 1920 * 9 / 16 = 1080.
    EXPECT_EQ(std::string(launcher_model_window_size_label(m.get())), "1920 \u00d7 822");
    s.view_mode = 1;
    EXPECT_EQ(std::string(launcher_model_window_size_label(m.get())), "1920 \u00d7 1080");
    // A width of 0 shows as 960, and view mode 0 is 4:3, so the height is 960 * 3 / 4 = 720.
    s.window_width = 0;
    s.view_mode = 0;
    EXPECT_EQ(std::string(launcher_model_window_size_label(m.get())), "960 \u00d7 720");
    s.antialiasing = 3;
    EXPECT_STREQ(launcher_model_aa_label(m.get()), "On");
    // An in-between value is labelled with the step below it. This agrees with the cycle table: 20
    // shows as 15 and steps to 30, and depth 75 shows as 50 and steps to 100.
    s.rewind_interval = 20;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "15");
    s.rewind_depth = 75;
    EXPECT_STREQ(launcher_model_rewind_depth_label(m.get()), "50");
    // Past the top the label stays on the last entry, in line with the cycles, which wrap from
    // such a value to their first one.
    s.supersampling = 9;
    EXPECT_STREQ(launcher_model_supersampling_label(m.get()), "4x");
    s.fullscreen = 7;
    EXPECT_STREQ(launcher_model_fullscreen_label(m.get()), "Exclusive");
    s.fmv_filter = 0;
    EXPECT_STREQ(launcher_model_fmv_filter_label(m.get()), "Bicubic");
    // A null model is accepted and gets the same text as the setting 0.
    EXPECT_STREQ(launcher_model_fmv_filter_label(nullptr), "Bicubic");
    s.vsync = 3;
    EXPECT_STREQ(launcher_model_vsync_label(m.get()), "Adaptive");
    // 0 is a choice with its own text, not an off state.
    s.frame_interp_fps = 0;
    EXPECT_STREQ(launcher_model_interp_fps_label(m.get()), "Display refresh");
    s.frame_interp_fps = 144;
    EXPECT_STREQ(launcher_model_interp_fps_label(m.get()), "144 fps");
    s.screen_kind = -3;
    EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), "Raw");
    s.renderer = 1;
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "OpenGL");
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
    EXPECT_STREQ(launcher_model_language_label(m.get()), "");
    // 70 is shown as the largest step, 50.
    s.deadzone_pct[0] = 70;
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Native");
}

TEST(LauncherSettingsOps, ViewModeCycles)
{
    KeelLauncherCGameInfo g = psx_game_info();
    g.offers_widescreen = 1;
    g.offers_adaptive_view = 1;
    auto m = make_model(&g);
    // The walk starts at Native and takes four steps, one more than the three modes, so the wrap
    // is covered as well.
    const char* const native_cycle[] = {"16:9 fixed", "Adaptive", "Native", "16:9 fixed"};
    for (const char* label : native_cycle) {
        launcher_model_cycle_view_mode(m.get());
        EXPECT_STREQ(launcher_model_view_mode_label(m.get()), label);
    }

    // The bit number equals the view mode, so bit 2 offers view mode 2. The model is built anew
    // after the change, and the labels now name the ratio, as in "4:3 (Native)".
    g.aspect_modes = 1 << 2;  // 21:9 only
    m = make_model(&g);
    const char* const aspect_cycle[] = {"21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"};
    for (const char* label : aspect_cycle) {
        launcher_model_cycle_view_mode(m.get());
        EXPECT_STREQ(launcher_model_view_mode_label(m.get()), label);
    }
    // A 16:9 step that is not offered goes on to 21:9.
    launcher_model_cycle_aspect(m.get());
    // The walk above ended on 4:3, view mode 0, so this step passes over mode 1 and lands on 2.
    // The next one wraps to 0.
    EXPECT_EQ(m->settings.view_mode, 2);
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.view_mode, 0);
    // Adaptive and fullscreen: the aspect stays.
    m->settings.adaptive_view = 1;
    // The same call moved the view mode from 0 to 2 a few lines up, so staying at 0 here is due to
    // these two flags.
    m->settings.fullscreen = 1;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.view_mode, 0);
}

TEST(LauncherSettingsOps, PagesAndSkipConfirmation)
{
    const KeelLauncherCGameInfo g = psx_game_info();
    auto m = make_model(&g);
    launcher_model_set_view(m.get(), 6);
    EXPECT_EQ(m->view, kViewCredits);
    launcher_model_set_view(m.get(), 7);
    // Bad page numbers are ignored, not clamped. Clamping -1 to 0 would have left the credits
    // page, which is number 6.
    launcher_model_set_view(m.get(), -1);
    EXPECT_EQ(m->view, kViewCredits);
    launcher_model_set_view(m.get(), kViewNetplay);
    // The room flag is set by hand after entering the netplay page, because moving away from that
    // page is what has to clear it.
    m->np_room_open = true;
    launcher_model_set_view(m.get(), kViewDashboard);
    EXPECT_FALSE(m->np_room_open);
    // A player index past the end is held at the last one, 7, unlike a bad page number, which is
    // dropped.
    launcher_model_open_config(m.get(), 12);
    EXPECT_EQ(m->view, kViewController);
    EXPECT_EQ(m->current_player, 7);

    // Switching the skip on takes two calls: the request raises the confirm flag and leaves the
    // setting alone, and the confirmation writes it. Switching it off again needs no confirmation.
    launcher_model_request_skip_toggle(m.get());
    EXPECT_TRUE(m->confirm_skip_launcher);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    EXPECT_FALSE(m->confirm_skip_launcher);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_FALSE(m->confirm_skip_launcher);
}

}  // namespace
