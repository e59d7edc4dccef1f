// The scripted UI driver: how LNG_SCRIPT is split into commands and how one command runs per frame.
#include <gtest/gtest.h>

#include <string>

#include "launcher/platform/launcher_debug.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

struct LauncherScript : ::testing::Test {
    KeelLauncherCGameInfo info = launcher_test::psx_game_info(8);
    std::unique_ptr<LauncherModel> model = launcher_test::make_model(&info);
    void TearDown() override { launcher_debug_init_text(nullptr); }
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
