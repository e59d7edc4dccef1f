// The launcher in a real window: the product's window layer opens it (fitted to forced usable
// bounds), a script resizes it and photographs it, and the run ends when the script does.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "launcher/keel_launcher.h"
#include "launcher/screens/launcher_imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/platform/launcher_texture.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// The zero defaults double as the failure result: a picture that cannot be read has no size and no
// colours, so the callers' expectations fail on it.
struct Shot {
    int width = 0, height = 0;
    size_t colours = 0;
};

Shot read_shot(const std::string& path)
{
    Shot s;
    int channels = 0;
    // The final 3 makes stb_image convert to RGB whatever the file holds, and the loop's step of
    // three bytes depends on that. The channels variable receives the file's own count and is not
    // used.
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

// Tests steer the launcher through environment variables and then run it on the settings and info
// held here. Both can be changed before the run, and out receives the disc path when the run ends
// in play.
struct LauncherWindow : ::testing::Test {
    corvane_test::TempWorkingFolder cwd{"corvane_launcher_window"};
    KeelLauncherCGameInfo info = launcher_test::psx_game_info();
    KeelLauncherCSettings settings{};
    char out[512] = {};

    void SetUp() override
    {
        // SDL's dummy driver lets the run start on a machine without a sound device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        launcher_set_window_ops(launcher_imgui_window_ops());
    }
    void TearDown() override
    {
        // Environment variables belong to the process, so a script or frame limit left set would
        // steer the next test's run too.
        unsetenv("LNG_SMOKE_FRAMES");
        unsetenv("LNG_SCRIPT");
        unsetenv("LNG_FORCE_USABLE_BOUNDS");
        launcher_set_window_ops(nullptr);
    }
    // Passes no disc path. Tests that need one call keel_launcher_run_window themselves with the
    // path as the fifth argument.
    int32_t run() { return keel_launcher_run_window("Launcher test", &settings, &info, nullptr, nullptr, out, sizeof out); }
};

TEST_F(LauncherWindow, ScriptPhotographsTheFittedWindowThenQuits)
{
    const std::string first = (cwd.path() / "first.png").string();
    const std::string resized = (cwd.path() / "resized.png").string();
    setenv("LNG_FORCE_USABLE_BOUNDS", "1366x728", 1);
    // The second wait lets the window take its new size before it is photographed. There is no
    // quit step, so the run has to end by itself after the last shot.
    const std::string script = "wait:3;shot:" + first + ";view:settings;size:900x700;wait:2;shot:" + resized;
    setenv("LNG_SCRIPT", script.c_str(), 1);
    ASSERT_EQ(run(), kLauncherResultQuit);

    const Shot a = read_shot(first);
    // 830 by 664 has the 5:4 shape of the 1100 by 880 window opened elsewhere in these tests. The
    // height is the tighter limit here: 664 stays 64 below the usable 728, and 664 * 1.25 = 830.
    EXPECT_EQ(a.width, 830);
    EXPECT_EQ(a.height, 664);
    EXPECT_GT(a.colours, 2u) << "the page is drawn, not just cleared";
    const Shot b = read_shot(resized);
    // A size given by the script is taken exactly, without being fitted to that shape.
    EXPECT_EQ(b.width, 900);
    EXPECT_EQ(b.height, 700);
    EXPECT_GT(b.colours, 2u);
}

TEST_F(LauncherWindow, AKeyPressReachesTheWindowAndTheLauncherRunsAgain)
{
    // Two runs in one process, as after a netplay match: each opens and closes its own window.
    for (int pass = 0; pass < 2; ++pass) {
        // The variable is set again for each pass. The second run must open and finish like the
        // first, so nothing the first window leaves behind may block it.
        setenv("LNG_SCRIPT", "key:escape;key:Tab;click:10,10;wait:1;quit", 1);
        EXPECT_EQ(run(), kLauncherResultQuit) << "pass " << pass;
    }
}

// The host's disc check: every disc is a verified PlayStation disc.
int32_t verified_disc(const char*, KeelLauncherCDiscVerify* out)
{
    *out = KeelLauncherCDiscVerify{};
    // The record is cleared first, so fields not filled here are zero. The path is not looked at,
    // which is why a cue sheet naming an absent game.bin passes as verified.
    std::strcpy(out->serial, "SLUS-00000");
    std::strcpy(out->region, "NTSC-U");
    out->identified = 1;
    out->verdict = 1;
    return 1;
}

TEST_F(LauncherWindow, SmokeFramesEndTheRunAsQuitAndLeaveTheSettingsAlone)
{
    // Values that differ from the zeroed start make a reset visible, and the BIOS path names a
    // file that need not exist.
    settings.volume = 70;
    std::strcpy(settings.bios_path, "/nowhere/bios.bin");
    const KeelLauncherCSettings before = settings;
    // The limit stays set for the whole test, so it ends both the direct backend run and the full
    // run after it.
    setenv("LNG_SMOKE_FRAMES", "3", 1);

    LauncherPlatform p{};
    // Drives the backend by hand in the order it needs: open the platform, set up model and theme,
    // run, close. The platform is closed before run() opens a window of its own.
    ASSERT_EQ(launcher_platform_open(&p, nullptr, 1100, 880), 1);
    LauncherModel model;
    launcher_model_init(&model, &settings, &info, nullptr);
    LauncherTheme theme;
    launcher_theme_fill(&theme, "psx");
    EXPECT_EQ(launcher_backend_run(&p, &model, &theme), kExitQuit);
    launcher_platform_close(&p);

    EXPECT_EQ(run(), kLauncherResultQuit);
    // memcmp covers the whole struct, so a change to any field shows without listing them.
    EXPECT_EQ(std::memcmp(&before, &settings, sizeof settings), 0) << "a quit hands nothing back";
}

// Without a display the window fails, whether SDL was asked for X11 or, left to itself, falls back
// to a video driver that draws nowhere.
TEST_F(LauncherWindow, WithoutADisplayTheWindowCannotOpen)
{
    // The cast gives both list entries the type const char*; a bare nullptr would keep the list
    // from having one element type.
    for (const char* driver : {"x11", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(driver != nullptr ? driver : "SDL's own choice");
        // The attempt runs in a child process, so the removed display variables and the failed SDL
        // start do not reach the tests that follow.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            if (driver != nullptr)
                setenv("SDL_VIDEODRIVER", driver, 1);
            else
                unsetenv("SDL_VIDEODRIVER");
            // _exit skips destructors and exit handlers, so the child does not remove the
            // temporary folder the parent still uses or carry on as a second test run. The result
            // travels as the exit status, which has room for eight bits.
            _exit(int(run()));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal fails here, before its exit status is read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kLauncherResultWindowFailed);
    }
}

TEST_F(LauncherWindow, BackspaceFocusesPlayAndEnterPlaysTheVerifiedDisc)
{
    const std::string disc = cwd.write("game.cue", "FILE \"game.bin\" BINARY\n").string();
    info.disc_verify = verified_disc;
    // The arrow keys move about first, so Play has to be reached by Backspace and not by a lucky
    // start position. The closing quit is a fallback: if Return did not start the game, the run
    // ends as Quit and the check fails instead of hanging.
    setenv("LNG_SCRIPT", "wait:2;key:Up;wait:1;key:Left;wait:1;key:Backspace;wait:1;key:Return;wait:3;quit", 1);
    EXPECT_EQ(keel_launcher_run_window("Launcher test", &settings, &info, nullptr, disc.c_str(), out, sizeof out),
              kLauncherResultPlay);
    EXPECT_EQ(std::string(out), disc);
}

TEST_F(LauncherWindow, ScriptsOverEveryPageDrawEachPage)
{
    info = launcher_test::psx_game_info(3);
    info.disc_verify = verified_disc;
    const std::string disc = cwd.write("game.cue", "FILE \"game.bin\" BINARY\n").string();
    std::string script = "wait:2";
    // The dashboard comes twice, so it is also drawn after returning from the controller page.
    const char* const kPages[] = {"dashboard", "settings", "controller", "dashboard"};
    const char* const kSizes[] = {"1100x880", "800x600"};
    int n = 0;
    for (const char* size : kSizes)
        for (const char* page : kPages) {
            const std::string shot = (cwd.path() / ("page" + std::to_string(n++) + ".png")).string();
            // Every shot gets its own number, two sizes times four pages, giving page0 to page7.
            // The waits let the page change and the click take effect before the picture is taken.
            script += std::string(";size:") + size + ";view:" + page + ";wait:2;click:400,300;wait:1;shot:" + shot;
        }
    // The waits put each key on a later step than the capture command it follows: F5 answers the
    // first and Escape the second.
    script += ";caphk:0;wait:1;key:F5;wait:1;player:1;capbtn:2;wait:1;key:escape;wait:1;quit";
    setenv("LNG_SCRIPT", script.c_str(), 1);
    EXPECT_EQ(keel_launcher_run_window("Launcher test", &settings, &info, nullptr, disc.c_str(), out, sizeof out),
              kLauncherResultQuit);
    for (int i = 0; i < n; ++i) {
        const std::string png = (cwd.path() / ("page" + std::to_string(i) + ".png")).string();
        const Shot s = read_shot(png);
        EXPECT_GT(s.colours, 16u) << "page " << i << " is drawn, not flat";
        // The launcher leaves a text report beside each picture, named with .txt added. Finding
        // the text at position 0 with rfind is a starts-with test, so the report must open with
        // zero fallback and zero cut glyphs.
        const std::string audit = corvane_test::TempFolder::read(png + ".txt");
        EXPECT_EQ(audit.rfind("fallback_glyphs 0\ncut_glyphs 0\nglyphs ", 0), 0u) << "page " << i << ":\n" << audit;
    }
}

TEST_F(LauncherWindow, ColourKeyedTextureUploadsWithTransparentBackground)
{
    // A text that is no size is ignored: the window keeps its requested size on Xvfb's screen.
    setenv("LNG_FORCE_USABLE_BOUNDS", "0x700", 1);
    LauncherPlatform p{};
    ASSERT_EQ(launcher_platform_open(&p, nullptr, 1100, 880), 1);
    EXPECT_EQ(p.width, 1100);
    EXPECT_EQ(p.height, 880);
    EXPECT_EQ(p.scale, 1.0f);

    // Three pixels measured against magenta (255, 0, 255): an exact match, one off by 15, 10 and
    // 5, and one off by 55 in red. With the tolerance of 24 passed below, the first two become
    // transparent and the third stays opaque.
    const uint8_t rgb[] = {255, 0, 255, 240, 10, 250, 200, 0, 255};
    const std::string tga = (cwd.path() / "pad.tga").string();
    const std::string bmp = (cwd.path() / "pad.bmp").string();
    ASSERT_NE(stbi_write_tga(tga.c_str(), 3, 1, 3, rgb), 0);
    ASSERT_NE(stbi_write_bmp(bmp.c_str(), 3, 1, 3, rgb), 0);
    LauncherTexture t = launcher_texture_load_colorkey(tga.c_str(), 24);
    ASSERT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.height, 1);
    // Three RGBA pixels take 12 bytes, so the alpha values sit at 3, 7 and 11.
    uint8_t back[12] = {};
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(back[3], 0);
    EXPECT_EQ(back[7], 0);    // largest difference 15
    EXPECT_EQ(back[11], 255); // largest difference 55
    EXPECT_EQ(back[4], 240);  // colour kept under the cleared alpha
    // Freeing clears the id but keeps the size, and a second free of the same texture must be
    // harmless.
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.width, 3);
    launcher_texture_free(&t);
    // The BMP holds the same pixels as the TGA and was written successfully, so the zero id is
    // down to the format.
    EXPECT_EQ(launcher_texture_load(bmp.c_str()).id, 0u) << "only PNG, JPEG and TGA are decoded";
    launcher_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
}

}  // namespace
