/*
 * Runs the launcher's entry function against a scripted window layer, and checks the theme
 * palettes separately. An entry test sets s_window, calls run, and then looks at the result code,
 * the settings record, the path buffer and what the fake loop noted. The loop puts volume 11 into
 * the model, while the caller's record starts at 90, so the volume tells whether settings were
 * handed back. SetUp resets the shared window state and installs the fake layer, and TearDown
 * takes it out again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/keel_launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using launcher_test::psx_game_info;

// A window layer whose UI loop ends the run as the test says.
struct FakeWindow {
    bool opens = true;
    int32_t exit_code = kExitQuit;
    // The loop copies both texts into the model with strcpy, so they have to fit the model's path
    // fields.
    const char* rebuilt = "";
    const char* patched = "";
    int closes = 0;
    float bg_red = 0;
    // Starts at -1, which no palette tested here uses, so a 0 shows that the loop really received
    // a theme.
    int32_t scanlines = -1;
} s_window;

// The address of s_window serves as the window handle, and null means that the window did not
// open. The lambdas capture nothing, as they must turn into plain function pointers, so what they
// share lives in s_window.
const LauncherWindowOps kFakeOps = {
    [](const char*, int, int) -> void* { return s_window.opens ? &s_window : nullptr; },
    [](void*, LauncherModel* m, const LauncherTheme* theme) {
        m->settings.volume = 11;
        std::strcpy(m->rebuilt_exe_path, s_window.rebuilt);
        std::strcpy(m->patched_rom_path, s_window.patched);
        s_window.bg_red = theme->bg.r;
        s_window.scanlines = theme->scanlines;
        return s_window.exit_code;
    },
    [](void*) { ++s_window.closes; },
    nullptr,
};

class LauncherEntry : public testing::Test {
protected:
    void SetUp() override
    {
        s_window = FakeWindow{};
        launcher_set_window_ops(&kFakeOps);
        info_.keybinds_ini_path = keybinds_.c_str();
        info_.config_ini_path = config_.c_str();
        settings_.volume = 90;
        // Tells an untouched buffer from an empty result: the first character is still 'x' in one
        // case and the terminator in the other.
        std::memset(out_, 'x', sizeof out_);
        out_[sizeof out_ - 1] = '\0';
    }
    void TearDown() override { launcher_set_window_ops(nullptr); }

    int32_t run(const char* rom) { return keel_launcher_run_window(nullptr, &settings_, &info_, nullptr, rom, out_, sizeof out_); }

    // Has to come before the two paths below, which are built from it, because members are
    // initialised in the order of their declaration.
    corvane_test::TempFolder tmp_{"launcher_entry"};
    std::string keybinds_ = (tmp_.path() / "keybinds.ini").string();
    std::string config_ = (tmp_.path() / "config.ini").string();
    KeelLauncherCGameInfo info_ = psx_game_info();
    KeelLauncherCSettings settings_{};
    char out_[64];
};

TEST_F(LauncherEntry, ClosingWithoutPlayLeavesTheRecordsAsTheyWere)
{
    const KeelLauncherCSettings before = settings_;
    // A loop that ends with kExitRunning or with 7 counts as a quit as well, and hands nothing
    // back.
    for (int32_t code : {int32_t(kExitQuit), int32_t(kExitRunning), 7}) {
        s_window.exit_code = code;
        EXPECT_EQ(run("/d/game.cue"), kLauncherResultQuit) << code;
        EXPECT_EQ(std::memcmp(&settings_, &before, sizeof before), 0) << code;
        EXPECT_EQ(out_[0], 'x') << code;
    }
    // One close for each of the three runs: quitting still closes the window.
    EXPECT_EQ(s_window.closes, 3);
}

TEST_F(LauncherEntry, WindowFailureTouchesNothing)
{
    s_window.opens = false;
    EXPECT_EQ(run("/d/game.cue"), kLauncherResultWindowFailed);
    EXPECT_EQ(settings_.volume, 90);
    EXPECT_EQ(out_[0], 'x');
    // Having no window layer at all gives the same result as a window that does not open.
    launcher_set_window_ops(nullptr);
    EXPECT_EQ(run("/d/game.cue"), kLauncherResultWindowFailed);
}

TEST_F(LauncherEntry, PlayHandsBackTheSettingsAndThePath)
{
    s_window.exit_code = kExitPlay;
    // The test makes no such file, yet play goes ahead and the path comes back as it was given.
    EXPECT_EQ(run("/d/missing.cue"), kLauncherResultPlay);
    EXPECT_EQ(settings_.volume, 11);
    EXPECT_STREQ(out_, "/d/missing.cue");
    EXPECT_FLOAT_EQ(s_window.bg_red, 0.039f);
    EXPECT_EQ(s_window.scanlines, 0);
    EXPECT_TRUE(std::filesystem::exists(keybinds_)) << "the run loads the bind files";
    EXPECT_TRUE(std::filesystem::exists(tmp_.path() / "input.ini"));

    // A patched image takes precedence over the ROM passed to the run.
    s_window.patched = "/cache/patched.bin";
    EXPECT_EQ(run("/d/missing.cue"), kLauncherResultPlay);
    EXPECT_STREQ(out_, "/cache/patched.bin");

    s_window.patched = "";
    // out_ still holds the patched path from the run before, so a null ROM has to write an empty
    // text over it.
    EXPECT_EQ(run(nullptr), kLauncherResultPlay);
    EXPECT_STREQ(out_, "");
}

TEST_F(LauncherEntry, RelaunchSavesTheRebuiltProgramOnlyWhenThereIsOne)
{
    char exe[16];
    s_window.exit_code = kExitPlayAfterRebuild;
    // The result is a relaunch even without a rebuilt program, so a caller also has to look at
    // what keel_launcher_relaunch_exe returns.
    EXPECT_EQ(run("/d/a.cue"), kLauncherResultRelaunch);
    EXPECT_EQ(keel_launcher_relaunch_exe(exe, sizeof exe), 0);

    s_window.rebuilt = "/build/corvane-rebuilt";
    EXPECT_EQ(run("/d/a.cue"), kLauncherResultRelaunch);
    EXPECT_EQ(settings_.volume, 11);
    // The buffer holds 15 characters and the terminator, so the path is cut after "corvane-" and
    // the call still returns 1.
    EXPECT_EQ(keel_launcher_relaunch_exe(exe, sizeof exe), 1);
    EXPECT_STREQ(exe, "/build/corvane-");
    // A path is saved at this point, so the 0 comes from the unusable buffer alone.
    EXPECT_EQ(keel_launcher_relaunch_exe(nullptr, 16), 0);
    EXPECT_EQ(keel_launcher_relaunch_exe(exe, 0), 0);

    // Every run starts without a saved path.
    s_window.exit_code = kExitQuit;
    run("/d/a.cue");
    EXPECT_EQ(keel_launcher_relaunch_exe(exe, sizeof exe), 0);
}

// Ids match in any letter case, "ps1" shares the palette of "psx", and a null id gets the same
// values as "snes".
TEST(LauncherTheme, PaletteBySystemId)
{
    const struct {
        const char* id;
        float bg_red, accent_red;
        int32_t scanlines;
    } cases[] = {
        {"psx", 0.039f, 0.180f, 0},  {"PSX", 0.039f, 0.180f, 0}, {"ps1", 0.039f, 0.180f, 0},
        {"snes", 0.039f, 0.604f, 1}, {nullptr, 0.039f, 0.604f, 1}, {"gba", 0.047f, 0.463f, 0},
        {"GBC", 0.055f, 0.859f, 0},  {"gb", 0.043f, 0.545f, 0},   {"genesis", 0.035f, 0.090f, 1},
        {"n64", 0.075f, 0.878f, 0},  {"nes", 0.051f, 0.898f, 1},  {"nds", 0.035f, 0.078f, 0},
    };
    for (const auto& c : cases) {
        LauncherTheme t;
        launcher_theme_fill(&t, c.id);
        EXPECT_FLOAT_EQ(t.bg.r, c.bg_red) << (c.id ? c.id : "(null)");
        EXPECT_FLOAT_EQ(t.accent.r, c.accent_red) << (c.id ? c.id : "(null)");
        EXPECT_EQ(t.scanlines, c.scanlines) << (c.id ? c.id : "(null)");
        // The ring width and the warning colour's green are the same for every system in the
        // table.
        EXPECT_FLOAT_EQ(t.focus_ring_width, 2.5f);
        EXPECT_FLOAT_EQ(t.warn.g, 0.698f);
    }
    LauncherTheme gb;
    launcher_theme_fill(&gb, "gb");
    EXPECT_FLOAT_EQ(gb.on_accent.r, gb.bg.r);
}

}  // namespace
