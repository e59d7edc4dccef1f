// The mod setters' accepted ranges and what each records; a refused call changes nothing.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "mods/mod_setters.h"

namespace {

// The settings the setters write, bound to this test's own record.
struct Shell {
    // The starting values matter to the checks: adaptive and native begin false, so a later true
    // can only come from a setter. The period begins at 16.0, which no 60 FPS call produces (1000
    // / 60 is about 16.67).
    int aspect_num = 4, aspect_den = 3;
    bool adaptive = false;
    int max_num = 0, max_den = 0;
    bool native = false;
    double period = 16.0;
    int vsync = 1, renderer = 0, interpolation = 0, interpolation_fps = 0, blend = 0, skip_fmv = 0;
    ModControllerPolicy policy[2] = {};
    // Compares field by field, so a field added to Shell must be added here too or call() cannot
    // see it change. The two policies are compared by their callback alone. The exact comparison
    // of period is right here because one side is a plain copy of the other.
    bool operator==(const Shell& o) const
    {
        return aspect_num == o.aspect_num && aspect_den == o.aspect_den && adaptive == o.adaptive &&
               max_num == o.max_num && max_den == o.max_den && native == o.native && period == o.period &&
               vsync == o.vsync && renderer == o.renderer && interpolation == o.interpolation &&
               interpolation_fps == o.interpolation_fps && blend == o.blend && skip_fmv == o.skip_fmv &&
               policy[0].callback == o.policy[0].callback && policy[1].callback == o.policy[1].callback;
    }
};

class ModSetters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old targets are read before the bind replaces them, because TearDown needs them to
        // put the binding back.
        saved_ = mod_setter_targets();
        // The list is positional and must follow the member order of ModShellSettings. Neighbours
        // such as vsync, renderer and interpolation are all int pointers, so two swapped entries
        // would still compile and send writes to the wrong field.
        mod_setters_bind({&shell_.aspect_num, &shell_.aspect_den, &shell_.adaptive, &shell_.max_num, &shell_.max_den,
                          &shell_.native, &shell_.period, &shell_.vsync, &shell_.renderer, &shell_.interpolation,
                          &shell_.interpolation_fps, &shell_.blend, &shell_.skip_fmv, shell_.policy});
        mod_setters_reset_for_activation();
    }
    // The pointers bound in SetUp lead into shell_, which dies with the fixture, so they must be
    // unbound before that.
    void TearDown() override { mod_setters_bind(saved_); }

    // The recorded choices as one list, so that a refused call can be compared with them whole.
    static constexpr size_t kChoiceCount = 6;
    // kChoiceCount has to match the initialiser: too many entries fail to compile, while too few
    // leave trailing zeros that compare equal and hide the mistake.
    static std::array<int, kChoiceCount> choices()
    {
        const ModPluginChoices m = mod_plugin_choices();
        return {m.load_wall_multiplier, m.load_release_frames,         m.disc_speed_divisor,
                m.disc_instant_rate,    m.controller_mode_override[0], m.controller_mode_override[1]};
    }

    // Runs a setter with its output captured; `refused` calls must leave every setting alone.
    int call(const std::function<int()>& setter)
    {
        // Both snapshots are copies taken before the setter runs. The setter writes straight into
        // shell_, so a reference would compare the record with itself.
        const Shell before = shell_;
        const std::array<int, kChoiceCount> mods = choices();
        // GoogleTest allows one capture per stream at a time, so each capture is ended by its
        // GetCaptured call before call() returns, and a setter must not start its own.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = setter();
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        // Zero means refused, and the checks here apply only to that case: nothing on stdout and
        // some message on stderr. What an accepted call wrote is left for each test to check.
        if (result == 0) {
            EXPECT_TRUE(shell_ == before);
            EXPECT_TRUE(choices() == mods);
            EXPECT_EQ(out_, "");
            EXPECT_NE(err_, "");
        }
        return result;
    }

    Shell shell_;
    ModShellSettings saved_{};
    // These hold the text of the latest call() only, so a check on them has to come before the
    // next one.
    std::string out_, err_;
};

uint32_t policy(const uint8_t*) { return 1; }

TEST_F(ModSetters, DisplayAspectsBetweenFourThirdsAndThirtyTwoNinths)
{
    // 5:4 (1.25) lies below 4:3 (about 1.33) and 33:9 (about 3.67) above 32:9 (about 3.56). 100:75
    // equals 4:3 exactly and is still refused, so the ratio alone does not decide.
    struct Case {
        unsigned num, den;
        int accepted;
    } cases[] = {{16, 9, 1}, {21, 9, 1}, {4, 3, 1}, {32, 9, 1}, {5, 4, 0}, {33, 9, 0}, {0, 1, 0}, {100, 75, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den));
        EXPECT_EQ(call([&] { return psx_mod_set_fixed_display_aspect(c.num, c.den); }), c.accepted);
        EXPECT_EQ(call([&] { return psx_mod_set_adaptive_display_aspect(c.num, c.den); }), c.accepted);
    }
    // This is the text of the loop's last call, the adaptive setter with 100:75, so the check
    // depends on that row staying last.
    EXPECT_EQ(err_, "corvane: mod rejected invalid adaptive display aspect 100:75\n");

    // The loop's last accepted call was an adaptive one, so adaptive is true here and the fixed
    // setter has to clear it.
    call([] { return psx_mod_set_fixed_display_aspect(16, 9); });
    EXPECT_EQ(out_, "corvane: mod selected fixed display aspect 16:9\n");
    EXPECT_FALSE(shell_.adaptive);
    // The adaptive setter keeps the current aspect as its initial one and records its arguments as
    // the maximum. The 16:9 in the message therefore comes from the fixed call just before.
    call([] { return psx_mod_set_adaptive_display_aspect(21, 9); });
    EXPECT_EQ(out_, "corvane: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n");
    EXPECT_TRUE(shell_.adaptive);
    // Folds a pair into one number so that one check covers both: 16 * 100 + 9 = 1609, and 21 *
    // 100 + 9 = 2109 for the maximum.
    EXPECT_EQ(shell_.aspect_num * 100 + shell_.aspect_den, 1609);
    EXPECT_EQ(shell_.max_num * 100 + shell_.max_den, 2109);
}

TEST_F(ModSetters, VblankRateAndInterpolation)
{
    EXPECT_EQ(call([] { return psx_mod_set_native_vblank_rate(60); }), 1);
    EXPECT_EQ(shell_.vsync, 1);
    EXPECT_DOUBLE_EQ(shell_.period, 1000.0 / 60);
    EXPECT_EQ(out_, "corvane: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n");
    // At 60 vsync stays on, at 61 it is turned off.
    EXPECT_EQ(call([] { return psx_mod_set_native_vblank_rate(61); }), 1);
    EXPECT_EQ(shell_.vsync, 0);
    // Turned on again by hand, since the call at 61 left it off and the next check must see the
    // uncapped rate clear it.
    shell_.vsync = 1;
    // Rate 0 is accepted although 59 is not: it means uncapped and is recorded as a period of 0.
    EXPECT_EQ(call([] { return psx_mod_set_native_vblank_rate(0); }), 1);
    EXPECT_EQ(out_, "corvane: mod selected uncapped native guest VBlank pacing\n");
    EXPECT_EQ(shell_.period, 0);
    EXPECT_EQ(shell_.vsync, 0);
    EXPECT_TRUE(shell_.native);
    EXPECT_EQ(call([] { return psx_mod_set_native_vblank_rate(59); }), 0);
    EXPECT_EQ(call([] { return psx_mod_set_native_vblank_rate(1001); }), 0);
    EXPECT_EQ(err_, "corvane: mod rejected invalid native VBlank rate 1001 FPS\n");

    shell_.vsync = 1;
    // Zero again has a meaning of its own, following the display's refresh. The call also selects
    // the OpenGL renderer and turns vsync off.
    EXPECT_EQ(call([] { return psx_mod_set_frame_interpolation(0); }), 1);
    EXPECT_EQ(out_, "corvane: mod selected display-refresh presentation-only interpolation; guest timing remains stock\n");
    EXPECT_EQ(shell_.renderer, kModRendererOpenGL);
    EXPECT_EQ(shell_.vsync, 0);
    EXPECT_EQ(shell_.interpolation, 1);
    EXPECT_EQ(call([] { return psx_mod_set_frame_interpolation(1001); }), 0);
    EXPECT_EQ(call([] { return psx_mod_set_frame_interpolation_blend(1); }), 1);
    EXPECT_EQ(out_, "corvane: frame-interpolation blend = motion-adaptive clarity\n");
    EXPECT_EQ(shell_.blend, 1);
    EXPECT_EQ(call([] { return psx_mod_set_frame_interpolation_blend(2); }), 0);
    EXPECT_EQ(call([] { return psx_mod_set_frame_interpolation_blend(0); }), 1);
    EXPECT_EQ(shell_.blend, 0);
    EXPECT_EQ(call([] { return psx_mod_set_auto_skip_fmv(1); }), 1);
    EXPECT_EQ(out_, "corvane: mod enabled automatic FMV skipping\n");
    EXPECT_EQ(call([] { return psx_mod_set_auto_skip_fmv(2); }), 0);
    EXPECT_EQ(err_, "corvane: mod rejected invalid auto-skip-FMV value 2\n");
}

TEST_F(ModSetters, DiscSpeedLoadAccelerationAndControllers)
{
    // For the disc rows a is the divisor and b the instant rate, which counts only when the
    // divisor is 0. So 0,0 selects nothing and is refused, while 0,256 and 1024,0 sit on the upper
    // limits.
    struct Case {
        unsigned a, b;
        int accepted;
    } disc[] = {{0, 0, 0}, {0, 257, 0}, {1025, 0, 0}, {4, 99, 1}, {0, 256, 1}, {1024, 0, 1}};
    for (const Case& c : disc) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
        EXPECT_EQ(call([&] { return psx_mod_set_disc_speed(c.a, c.b); }), c.accepted);
    }
    // The row 0,256 had recorded an instant rate, and the last row, 1024,0, has to unset it again.
    EXPECT_EQ(mod_plugin_choices().disc_speed_divisor, 1024);
    EXPECT_EQ(mod_plugin_choices().disc_instant_rate, kModUnset);
    call([] { return psx_mod_set_disc_speed(0, 256); });
    EXPECT_EQ(mod_plugin_choices().disc_speed_divisor, 0);
    EXPECT_EQ(mod_plugin_choices().disc_instant_rate, 256);
    // With a divisor given, the 99 is accepted but not recorded.
    call([] { return psx_mod_set_disc_speed(4, 99); });
    EXPECT_EQ(mod_plugin_choices().disc_instant_rate, kModUnset);

    // Here the limits are 1024 and 60, and unlike for the disc speed 0,0 is accepted.
    Case load[] = {{1025, 0, 0}, {4, 61, 0}, {0, 0, 1}, {1024, 60, 1}};
    for (const Case& c : load) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
        EXPECT_EQ(call([&] { return psx_mod_set_load_acceleration(c.a, c.b); }), c.accepted);
    }
    call([] { return psx_mod_set_load_acceleration(0, 0); });
    EXPECT_EQ(mod_plugin_choices().load_wall_multiplier, 0);
    EXPECT_EQ(err_, "");

    // The first argument is a player index, 0 or 1, and the second a mode; index 2 and mode 3 are
    // just past the accepted values.
    EXPECT_EQ(call([] { return psx_mod_set_controller_mode_override(1, 2); }), 1);
    EXPECT_EQ(mod_plugin_choices().controller_mode_override[1], 2);
    EXPECT_EQ(call([] { return psx_mod_set_controller_mode_override(2, 1); }), 0);
    EXPECT_EQ(call([] { return psx_mod_set_controller_mode_override(0, 3); }), 0);
    // The last argument is a flag: 5, like 1, is recorded as true.
    EXPECT_EQ(call([] { return psx_mod_set_controller_presentation_policy(0, policy, 2, 5); }), 1);
    EXPECT_EQ(shell_.policy[0].initial_mode, 2);
    EXPECT_TRUE(shell_.policy[0].config_capable);
    EXPECT_EQ(call([] { return psx_mod_set_controller_presentation_policy(1, nullptr, 1, 0); }), 0);
    EXPECT_EQ(call([] { return psx_mod_set_controller_presentation_policy(1, policy, 0, 0); }), 0);
    EXPECT_EQ(err_, "corvane: mod rejected controller-presentation policy (player 1, initial mode 0)\n");

    EXPECT_EQ(call([] { return psx_mod_set_bezel_artwork(""); }), 0);
    EXPECT_EQ(call([] { return psx_mod_set_bezel_artwork(nullptr); }), 0);
    // The path is kept outside Shell and choices(), so it is read through its own accessor.
    // Accepting artwork also selects the OpenGL renderer.
    EXPECT_EQ(call([] { return psx_mod_set_bezel_artwork("/art/frame.png"); }), 1);
    EXPECT_EQ(mod_bezel_path(), "/art/frame.png");
    EXPECT_EQ(shell_.renderer, kModRendererOpenGL);
}

}  // namespace
