// The built-in plug-ins: how each reads its package's options (flags only as exactly "true",
// numbers only as whole positive integers) and what it asks of the setters and the coprocessor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mods/mod_builtins.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime_internal.h"
#include "mods/mod_setters.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/pgxp.h"
#include "tests/mods/mod_runtime_fixture.h"

using namespace CorvaneV4;
using namespace mods_test;

namespace {

// Builds the manifest text of one option, with the id doubling as its label. Integer options also
// get a range of 0 to 100000 and a default of 1. That default matters below: an option with no
// stored value reads as 1, while a stored text that is not a valid number makes the plug-in use
// its own fallback.
std::string option(const std::string& feature, const std::string& id, const std::string& type)
{
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\ntype = \"" +
           type + "\"\n" + (type == "integer" ? "min = 0\nmax = 100000\ndefault = 1\n" : "");
}

// Installs one package per plug-in, commits a plan, and then lets each test overwrite the stored
// option texts and call the plug-in's activate function directly. The results are read back from
// the setters' choices or from the global switches of the GTE and GPU.
class Builtins : public RuntimeFixture {
protected:
    void SetUp() override
    {
        RuntimeFixture::SetUp();
        store_.install(manifest("psx.enhancement.cd-speed", "1.0.0",
                                feature("cd-speed", true) + option("cd-speed", "instant", "boolean") +
                                    option("cd-speed", "instant_budget", "integer") +
                                    option("cd-speed", "multiplier", "integer")));
        store_.install(manifest("psx.enhancement.fast-loading", "1.0.0",
                                feature("fast-loading", true) + option("fast-loading", "uncapped", "boolean") +
                                    option("fast-loading", "multiplier", "integer")));
        store_.install(manifest("psx.enhancement.pgxp", "1.0.0",
                                feature("pgxp", true) + option("pgxp", "cpu_mode", "boolean")));
        std::string error;
        // The runtime must be initialized after the packages are installed and before the commit,
        // because the options can be read only while a plan is in force. The last test of the
        // options shows what happens without one.
        ASSERT_TRUE(mod_runtime_initialize(store_.root(), "SLUS-00001", kEntryPc, "", &error)) << error;
        ASSERT_TRUE(mod_runtime_commit(disc_, &error)) << error;
        // Runs after the commit, so that a test starts with unset choices whatever the commit or
        // an earlier test left there.
        mod_setters_reset_for_activation();
    }
    // Stores option texts as they stand, valid or not, as a hand-edited state file would.
    void set(const std::string& package, const std::string& feature, const std::map<std::string, std::string>& values)
    {
        // Writes to the manager's selections without a new commit, which bypasses the option's
        // type and range. The whole map is replaced, so no value from an earlier case stays
        // behind, and missing entries are created by the index operators.
        state().manager.selections[package].features[feature].values = values;
    }
};

TEST_F(Builtins, CdSpeedTakesTheInstantBudgetOrTheMultiplier)
{
    struct Case {
        std::map<std::string, std::string> values;
        // What the setters should hold afterwards; kModUnset means that no value was accepted. An
        // empty budget gives 32 and "8x" gives a divisor of 4. "TRUE" does not count as true, so
        // the multiplier 6 is used there. A budget of 300 leaves both unset: the plug-in does not
        // go back to the multiplier once the instant mode is chosen.
        int divisor, instant;
    } cases[] = {
        {{{"instant", "true"}, {"instant_budget", ""}}, 0, 32},
        {{{"instant", "true"}, {"instant_budget", "200"}}, 0, 200},
        {{{"instant", "TRUE"}, {"instant_budget", "200"}, {"multiplier", "6"}}, 6, kModUnset},
        {{{"multiplier", "8"}}, 8, kModUnset},
        {{{"multiplier", "8x"}}, 4, kModUnset},
        {{{"instant", "true"}, {"instant_budget", "300"}}, kModUnset, kModUnset},  // refused by the setter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        // Choices outlive an activation. Without this reset the last case would still see the
        // divisor 4 of the case before it and could not show that both values stay unset.
        mod_setters_reset_for_activation();
        set("psx.enhancement.cd-speed", "cd-speed", c.values);
        // The captured text is dropped: the refused budget is judged by the choices alone, not by
        // what is printed.
        testing::internal::CaptureStderr();
        builtin_cd_speed_activate();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(mod_plugin_choices().disc_speed_divisor, c.divisor);
        EXPECT_EQ(mod_plugin_choices().disc_instant_rate, c.instant);
    }
}

TEST_F(Builtins, FastLoadingFallsBackToFourForAnythingButAPositiveNumber)
{
    struct Case {
        std::map<std::string, std::string> values;
        // Zero, a negative number and trailing letters all give 4, while a leading blank and a
        // plus sign are accepted, so " +12" gives 12. With "uncapped" on, the result is 0 and the
        // 9 is ignored. The empty map gives the manifest's default of 1, not the fallback of 4.
        int multiplier;
    } cases[] = {
        {{{"multiplier", "8x"}}, 4}, {{{"multiplier", "0"}}, 4},      {{{"multiplier", "-3"}}, 4},
        {{{"multiplier", " +12"}}, 12}, {{{"uncapped", "true"}, {"multiplier", "9"}}, 0}, {{}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        mod_setters_reset_for_activation();
        set("psx.enhancement.fast-loading", "fast-loading", c.values);
        builtin_fast_loading_activate();
        EXPECT_EQ(mod_plugin_choices().load_wall_multiplier, c.multiplier);
        // The plug-in sets only the multiplier; the release frames stay 0 in each case, also when
        // uncapped.
        EXPECT_EQ(mod_plugin_choices().load_release_frames, 0);
    }
}

TEST_F(Builtins, PgxpTurnsBothCorrectionsOnAndTheCpuModeFromItsFlag)
{
    set("psx.enhancement.pgxp", "pgxp", {{"cpu_mode", "true"}});
    builtin_pgxp_activate();
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(gpu_texture_correction_enabled(), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
    set("psx.enhancement.pgxp", "pgxp", {{"cpu_mode", "yes"}});
    // A second activation has to switch the CPU mode off again, not merely leave it alone, since
    // the first one set it to 1 and nothing was reset in between.
    builtin_pgxp_activate();
    EXPECT_EQ(pgxp_cpu_mode(), 0);
    // These switches are global to the process and are not covered by the fixture's reset of the
    // setters, so they are put back by hand for the tests that follow.
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
}

TEST_F(Builtins, OptionsAreUnreadableWithoutAPlanInForce)
{
    set("psx.enhancement.fast-loading", "fast-loading", {{"multiplier", "9"}});
    // Drops the plan but not the stored selection. The 9 is still there, yet the plug-in gets
    // neither it nor the manifest's default of 1 and ends at its fallback of 4.
    mod_runtime_clear_for_netplay(nullptr);
    builtin_fast_loading_activate();
    EXPECT_EQ(mod_plugin_choices().load_wall_multiplier, 4);
}

// The bezel plug-in runs through the plan: it reads the artwork resource of its own feature.
TEST_F(Builtins, BezelUsesTheChosenArtworkOrSaysThereIsNone)
{
    ASSERT_TRUE(mod_plugin_registered("psx.bezel"));
    store_.install(manifest("bezel", "1.0.0",
                            feature("frame", true) + "[[plugin]]\nfeature = \"frame\"\nid = \"psx.bezel\"\n"
                                                     "[[resource]]\nfeature = \"frame\"\nid = \"artwork\"\nlabel = \"A\"\n"));
    const std::filesystem::path art = store_.write("frame.png", "png");
    std::string error;
    // Initializes again because the bezel package was installed after the fixture's own start; the
    // commit then makes a plan that includes it.
    ASSERT_TRUE(mod_runtime_initialize(store_.root(), "SLUS-00001", kEntryPc, "", &error)) << error;
    ASSERT_TRUE(mod_runtime_commit(disc_, &error)) << error;
    // Remembered before activation, to show that a bezel without an image leaves the renderer as
    // it was.
    const int renderer = *mod_setter_targets().video_renderer;
    testing::internal::CaptureStdout();
    mod_runtime_activate_plugins();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: bezel artwork enabled with no image selected\n");
    EXPECT_EQ(*mod_setter_targets().video_renderer, renderer);

    ASSERT_TRUE(state().manager.set_feature_resource_path("bezel", "frame", "artwork", art, &error)) << error;
    // A newly chosen path counts only after another commit, since activation works from the plan
    // in force.
    ASSERT_TRUE(mod_runtime_commit(disc_, &error)) << error;
    testing::internal::CaptureStdout();
    mod_runtime_activate_plugins();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: mod selected bezel artwork " + art.string() + "\n");
    EXPECT_EQ(mod_bezel_path(), art.string());
    // Choosing artwork also moves the video renderer to OpenGL. The file holds just the three
    // letters "png", so activation passes on the path without needing a readable image.
    EXPECT_EQ(*mod_setter_targets().video_renderer, kModRendererOpenGL);
}

}  // namespace
