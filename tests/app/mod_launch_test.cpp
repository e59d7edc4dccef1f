// The shell's mod steps at play: the plan committed against the launch plan's disc, the plug-ins'
// choices applied to the launch plan and the host, and the game options armed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/mod_launch.h"
#include "app/shell_settings.h"
#include "host/audio_step.h"
#include "host/host_settings.h"
#include "mods/game_options_persist.h"
#include "mods/mod_runtime.h"
#include "tests/mods/mod_test_store.h"

using namespace mods_test;
using testing::HasSubstr;

namespace {

// Builds one option table as manifest text. The value becomes the option's default, and since
// these tests store no player choice, it is the number the plug-in is expected to deliver. Keep it
// within 0 to 2000, the range written beside it. The closing newline lets a caller append the next
// table directly.
std::string integer_option(const std::string& feature, const std::string& id, int value)
{
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"integer\"\nmin = 0\nmax = 2000\ndefault = " + std::to_string(value) + "\n";
}

// Each test installs its manifests into store_ first, then calls commit_store, then hands plan_ to
// mods_begin_play.
class ModLaunch : public ::testing::Test {
protected:
    // Returns void because ASSERT_TRUE requires it. A failed assertion leaves only this helper, so
    // the calling test carries on with no disc path in plan_.
    void commit_store()
    {
        std::string error;
        ASSERT_TRUE(CorvaneV4::mod_runtime_initialize(store_.root(), "SLUS-00001", 0x80010000, "", &error)) << error;
        plan_.disc_path = store_.write("disc.bin", std::string(2352, 'd'));
    }
    Store store_;
    LaunchPlan plan_;
};

TEST_F(ModLaunch, ThePlugInsChoicesReachTheLaunchPlanAndTheHost)
{
    store_.install(manifest("psx.enhancement.cd-speed", "1.0.0",
                            feature("cd-speed", true) + integer_option("cd-speed", "multiplier", 8) +
                                "[[plugin]]\nfeature = \"cd-speed\"\nid = \"psx.cd-speed\"\n"));
    store_.install(manifest("psx.enhancement.fast-loading", "1.0.0",
                            feature("fast-loading", true) + integer_option("fast-loading", "multiplier", 3) +
                                "[[plugin]]\nfeature = \"fast-loading\"\nid = \"psx.fast-loading\"\n"));
    commit_store();
    // Starts from off, so the 1 expected below can only come from mods_begin_play.
    host_settings_edit().turbo_loads_enabled = 0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mods_begin_play(&plan_));
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("corvane: mod selected 3x load acceleration (0 release frames)\n"));
    // The 8 is the cd-speed option's default, carried from the manifest into the launch plan;
    // fast-loading's 3 goes to the host settings instead.
    EXPECT_EQ(plan_.cdrom.mod_divisor, 8);
    EXPECT_EQ(host_settings().turbo_loads_enabled, 1);
    EXPECT_EQ(host_settings().turbo_load_wall_multiplier, 3);
    EXPECT_EQ(plan_.disc_path, store_.root() / "disc.bin");
    // Host settings outlive the fixture, so the flag is turned off again for later tests.
    host_settings_edit().turbo_loads_enabled = 0;
}

TEST_F(ModLaunch, LoadAccelerationComesFromThePlugInsAloneEachSession)
{
    // Each row gives a multiplier and the turbo flag and sink state expected after play begins.
    // With 1, turbo is on but the sink goes off; with 4, both are on; with no mod, turbo is off
    // and the sink keeps its configured 1.
    const struct {
        int multiplier;  // -1: no fast-loading mod
        int turbo, sink;
    } cases[] = {{-1, 0, 1}, {1, 1, 0}, {4, 1, 1}};
    for (const auto& c : cases) {
        // A fresh store for each row keeps one row's fast-loading mod out of the next.
        Store store;
        if (c.multiplier >= 0)
            store.install(manifest("psx.enhancement.fast-loading", "1.0.0",
                                   feature("fast-loading", true) + integer_option("fast-loading", "multiplier",
                                                                                  c.multiplier) +
                                       "[[plugin]]\nfeature = \"fast-loading\"\nid = \"psx.fast-loading\"\n"));
        std::string error;
        ASSERT_TRUE(CorvaneV4::mod_runtime_initialize(store.root(), "SLUS-00001", 0x80010000, "", &error)) << error;
        LaunchPlan plan;
        plan.disc_path = store.write("disc.bin", std::string(2352, 'd'));
        // What a previous session left on, and the configured sink.
        host_settings_edit().turbo_loads_enabled = 1;
        // No row uses 9, so a multiplier surviving from the earlier session would show up; the row
        // without a mod expects 0.
        host_settings_edit().turbo_load_wall_multiplier = 9;
        g_turbo_audio_sink_config_enabled = 1;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(mods_begin_play(&plan));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(host_settings().turbo_loads_enabled, c.turbo) << c.multiplier;
        EXPECT_EQ(host_settings().turbo_load_wall_multiplier, c.multiplier < 0 ? 0 : c.multiplier);
        EXPECT_EQ(turbo_audio_sink_enabled(), c.sink) << c.multiplier;
    }
    // These values are process-wide, so they are cleared for whichever test runs next.
    host_settings_edit().turbo_loads_enabled = 0;
    host_settings_edit().turbo_load_wall_multiplier = 0;
    g_turbo_audio_sink_config_enabled = 0;
    set_turbo_audio_sink_enabled(0);
}

// The unknown plug-in id passes commit_store and is refused only in mods_begin_play, whose message
// names the mod and feature as a/f.
TEST_F(ModLaunch, AFailedCommitEndsTheRunAndNetplayRunsWithoutMods)
{
    store_.install(manifest("a", "1.0.0", feature("f", true) + "[[plugin]]\nfeature = \"f\"\nid = \"psx.none\"\n"));
    commit_store();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mods_begin_play(&plan_));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: cannot launch with selected mods: a/f: trusted plugin is unavailable: psx.none\n");

    // Only this flag changes between the two calls. The same selection that was just refused now
    // gives true, because netplay clears the mods instead of committing them.
    plan_.netplay = true;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mods_begin_play(&plan_));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: mods cleared for netplay (vanilla session)\n");
}

TEST_F(ModLaunch, GameOptionsAreArmedUnderTheGamesId)
{
    // No maximum is set here, so the JSON is expected to report 2147483647, the largest signed
    // 32-bit value, even though the field is one byte.
    CorvaneV4::GameOption option;
    option.name = "difficulty";
    option.addr = 0x800A0000;
    option.size = 1;
    testing::internal::CaptureStdout();
    arm_game_options({option}, "", store_.root());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: game options persistence armed (1 field(s)) -> " +
                                                          (store_.root() / "game.options").string() + "\n");
    char json[512];
    game_options_debug_json(json, sizeof json);
    EXPECT_THAT(json, HasSubstr("\"count\":1"));
    EXPECT_THAT(json, HasSubstr("\"max\":2147483647"));
}

}  // namespace
