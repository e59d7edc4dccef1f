// The launcher in a real window: the product's window layer opens it (fitted to forced usable
// bounds), a script resizes it and photographs it, and the run ends when the script does.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <set>
#include <string>

#include "launcher/keel_launcher.h"
#include "launcher/launcher_imgui.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

struct Shot {
    int width = 0, height = 0;
    size_t colours = 0;
};

Shot read_shot(const std::string& path)
{
    Shot s;
    int channels = 0;
    stbi_uc* px = stbi_load(path.c_str(), &s.width, &s.height, &channels, 3);
    if (px == nullptr)
        return s;
    std::set<uint32_t> seen;
    for (int i = 0; i < s.width * s.height; ++i)
        seen.insert(uint32_t(px[i * 3]) << 16 | uint32_t(px[i * 3 + 1]) << 8 | px[i * 3 + 2]);
    stbi_image_free(px);
    s.colours = seen.size();
    return s;
}

struct LauncherWindow : ::testing::Test {
    corvane_test::TempWorkingFolder cwd{"corvane_launcher_window"};
    KeelLauncherCGameInfo info = launcher_test::psx_game_info();
    KeelLauncherCSettings settings{};
    char out[512] = {};

    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        launcher_set_window_ops(launcher_imgui_window_ops());
    }
    void TearDown() override
    {
        unsetenv("LNG_SCRIPT");
        unsetenv("LNG_FORCE_USABLE_BOUNDS");
        launcher_set_window_ops(nullptr);
    }
    int32_t run() { return keel_launcher_run_window("Launcher test", &settings, &info, nullptr, nullptr, out, sizeof out); }
};

TEST_F(LauncherWindow, ScriptPhotographsTheFittedWindowThenQuits)
{
    const std::string first = (cwd.path() / "first.png").string();
    const std::string resized = (cwd.path() / "resized.png").string();
    setenv("LNG_FORCE_USABLE_BOUNDS", "1366x728", 1);
    const std::string script = "wait:3;shot:" + first + ";view:settings;size:900x700;wait:2;shot:" + resized;
    setenv("LNG_SCRIPT", script.c_str(), 1);
    ASSERT_EQ(run(), kLauncherResultQuit);

    const Shot a = read_shot(first);
    EXPECT_EQ(a.width, 830);
    EXPECT_EQ(a.height, 664);
    EXPECT_GT(a.colours, 2u) << "the page is drawn, not just cleared";
    const Shot b = read_shot(resized);
    EXPECT_EQ(b.width, 900);
    EXPECT_EQ(b.height, 700);
    EXPECT_GT(b.colours, 2u);
}

TEST_F(LauncherWindow, AKeyPressReachesTheWindowAndTheLauncherRunsAgain)
{
    // Two runs in one process, as after a netplay match: each opens and closes its own window.
    for (int pass = 0; pass < 2; ++pass) {
        setenv("LNG_SCRIPT", "key:escape;key:Tab;click:10,10;wait:1;quit", 1);
        EXPECT_EQ(run(), kLauncherResultQuit) << "pass " << pass;
    }
}

}  // namespace
