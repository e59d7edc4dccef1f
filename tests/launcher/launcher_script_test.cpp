// The scripted UI driver: how LNG_SCRIPT is split into commands and how one command runs per frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/platform/launcher_debug.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// The pages' hook of these tests: "ready" holds from the third time it is asked; "never" never
// holds; "playing" holds once the model leaves for play; "tap" is a command of the pages' own that
// counts its runs.
int s_asked = 0;
int s_taps = 0;
int test_condition(LauncherModel* m, const char* c)
{
    if (std::strcmp(c, "ready") == 0)
        return ++s_asked >= 3 ? 1 : 0;
    if (std::strcmp(c, "playing") == 0)
        return m->exit_code == kExitPlay ? 1 : 0;
    return std::strcmp(c, "never") == 0 ? 0 : -1;
}
bool test_command(LauncherModel*, const char* c)
{
    if (std::strcmp(c, "tap") != 0)
        return false;
    ++s_taps;
    return true;
}

struct LauncherScript : ::testing::Test {
    KeelLauncherCGameInfo info = launcher_test::psx_game_info(8);
    std::unique_ptr<LauncherModel> model = launcher_test::make_model(&info);
    void SetUp() override
    {
        s_asked = s_taps = 0;
        launcher_debug_set_hooks(LauncherScriptHooks{test_command, test_condition});
    }
    void TearDown() override
    {
        launcher_debug_init_text(nullptr);
        launcher_debug_set_hooks(LauncherScriptHooks{});
        unsetenv("LNG_SCRIPT");
    }
    void step() { launcher_debug_step(nullptr, model.get()); }
};

TEST_F(LauncherScript, PiecesAreTrimmedAndOneCommandRunsPerFrame)
{
    launcher_debug_init_text("  view:settings; ;;wait:3;shot:unused.png;quit");
    ASSERT_TRUE(launcher_debug_active());
    EXPECT_EQ(launcher_debug_command_count(), 4);
    step();
    EXPECT_EQ(model->view, kViewSettings);
    step();  // the wait
    for (int frame = 3; frame <= 6; ++frame) {
        step();  // three skipped frames, then the shot (no window: nothing written)
        EXPECT_EQ(model->exit_code, kExitRunning) << "frame " << frame;
    }
    step();
    EXPECT_EQ(model->exit_code, kExitQuit);
}

TEST_F(LauncherScript, KeepsSixtyFourCommandsThenQuits)
{
    std::string script;
    for (int i = 0; i < 70; ++i)
        script += "player:" + std::to_string(i % 8) + ";";
    launcher_debug_init_text(script.c_str());
    EXPECT_EQ(launcher_debug_command_count(), kLauncherScriptCommands);
    for (int i = 0; i < kLauncherScriptCommands; ++i) {
        step();
        ASSERT_EQ(model->exit_code, kExitRunning) << i;
        EXPECT_EQ(model->current_player, i % 8);
    }
    step();
    EXPECT_EQ(model->exit_code, kExitQuit);
}

TEST_F(LauncherScript, ArgumentsAreClampedAndBadCommandsSkipped)
{
    const struct {
        const char* script;
        int32_t player;
        int32_t view;
    } cases[] = {
        {"player:12", 7, kViewDashboard},
        {"player:-3", 0, kViewDashboard},
        {"view:nowhere;view:credits", 0, kViewCredits},
        {"size:0x700;click:bad;key:nosuchkey;jump;view:controller", 0, kViewController},
    };
    for (const auto& c : cases) {
        model = launcher_test::make_model(&info);
        launcher_debug_init_text(c.script);
        while (model->exit_code == kExitRunning)
            step();
        EXPECT_EQ(model->current_player, c.player) << c.script;
        EXPECT_EQ(model->view, c.view) << c.script;
    }
}

TEST_F(LauncherScript, AnAwaitHoldsTheScriptUntilItsConditionAndQuitsWhenTimeRunsOut)
{
    launcher_debug_init_text("tap;await:60:ready;player:2;await:60:nosuch;player:4;await:0:never;player:6");
    step();
    EXPECT_EQ(s_taps, 1);
    for (int frame = 0; frame < 2; ++frame) {
        step();
        EXPECT_EQ(model->current_player, 0) << "the await still holds the script";
    }
    step();  // the condition holds
    step();
    EXPECT_EQ(model->current_player, 2);
    step();  // an unknown condition does not hold the script
    step();
    EXPECT_EQ(model->current_player, 4);
    step();  // no time left: the launcher quits
    EXPECT_EQ(model->exit_code, kExitQuit);
    EXPECT_EQ(model->current_player, 4);
}

TEST_F(LauncherScript, TheRunAfterAMatchGoesOnWhereTheMatchStartedIt)
{
    const char* script = "player:1;await:60:never;player:5";
    setenv("LNG_SCRIPT", script, 1);
    launcher_debug_init();
    step();
    step();  // waiting for the match
    model->exit_code = kExitPlay;
    step();
    // The launcher run after the match: the wait the match ended is over.
    model = launcher_test::make_model(&info);
    launcher_debug_init();
    step();
    EXPECT_EQ(model->current_player, 5);
    step();
    EXPECT_EQ(model->exit_code, kExitQuit);
    // A run that ended without a match, or a script that changed, starts from the first command.
    model = launcher_test::make_model(&info);
    launcher_debug_init();
    step();
    EXPECT_EQ(model->current_player, 1);
    model->exit_code = kExitPlay;
    step();
    setenv("LNG_SCRIPT", "player:3", 1);
    model = launcher_test::make_model(&info);
    launcher_debug_init();
    step();
    EXPECT_EQ(model->current_player, 3);
}

TEST_F(LauncherScript, AMatchThatStartsBeforeItsAwaitRanEndsThatAwait)
{
    setenv("LNG_SCRIPT", "tap;await:60:playing;await:60:playing;player:5", 1);
    launcher_debug_init();
    step();
    model->exit_code = kExitPlay;  // the match starts before the first await has had a frame
    step();
    model = launcher_test::make_model(&info);
    launcher_debug_init();
    step();  // the second await: no match yet
    step();
    EXPECT_EQ(model->current_player, 0);
    model->exit_code = kExitPlay;  // the rematch, while that await waits
    step();
    model = launcher_test::make_model(&info);
    launcher_debug_init();
    step();
    EXPECT_EQ(model->current_player, 5) << "each match ended one await, no more";
    EXPECT_EQ(s_taps, 1);
}

TEST_F(LauncherScript, EmptyScriptStaysInactiveAndAnExitCodeStopsIt)
{
    launcher_debug_init_text("");
    EXPECT_FALSE(launcher_debug_active());
    step();
    EXPECT_EQ(model->exit_code, kExitRunning);
    launcher_debug_init_text("player:3");
    model->exit_code = kExitPlay;
    step();
    EXPECT_EQ(model->current_player, 0);
    EXPECT_EQ(model->exit_code, kExitPlay);
}

}  // namespace
