// The order of the configuration layers, weakest first: built-in values < game.toml <
// settings.toml < the mod-owned rules < the environment < the command line's last word.
#include "tests/app/layers_fixture.h"

#include "app/settings_apply.h"
#include "runtime/sio/sio.h"

namespace {

using corvane_test::ConfigurationLayers;
using corvane_test::contains;

// Writes small game.toml and settings.toml texts, runs them through the fixture's apply together
// with an environment, and looks at the settings that come out. Results land in the host settings,
// in a few globals and in the fixture's values_ and options_, which stay in place between calls
// within a test. The command line is a separate step, apply_command_line_overrides, called after
// the files so that it has the last word. Each case gives a stronger and a weaker layer different
// values, so the result shows which one won.
struct Layered {
    const char* name;
    const char* game;      // extra game.toml text
    const char* settings;  // settings.toml
    ShellEnvironment env;
    int expected;
};

TEST_F(ConfigurationLayers, EachLayerBeatsTheOnesBeforeIt)
{
    auto vsync_env = [](const char* v) {
        ShellEnvironment e;
        e.vsync = v;
        return e;
    };
    // The expected numbers are 1 for on, 0 for off and -1 for adaptive. In the fourth row all
    // three layers speak: off, adaptive and the environment's "1", which wins. The last row
    // expects 0 and not the built-in 1, so text that is no number still overrides.
    const Layered cases[] = {
        {"built-in", "", "", {}, 1},
        {"game.toml", "[video]\nvsync = \"off\"\n", "", {}, 0},
        {"settings.toml beats game.toml", "[video]\nvsync = \"off\"\n", "[video]\nvsync = \"adaptive\"\n", {}, -1},
        {"environment beats settings.toml", "[video]\nvsync = \"off\"\n", "[video]\nvsync = \"adaptive\"\n",
         vsync_env("1"), 1},
        {"PSX_VSYNC=-1 is adaptive", "", "", vsync_env("-1"), -1},
        {"PSX_VSYNC not a number is off", "", "", vsync_env("fast"), 0},
    };
    for (const Layered& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the settings back before each row, so that nothing an earlier row set can pass for
        // this row's result.
        shell_settings_reset();
        apply(c.game, c.settings, c.env);
        EXPECT_EQ(host_settings().video_vsync, c.expected);
    }
}

TEST_F(ConfigurationLayers, ModOwnedRulesThenTheEnvironment)
{
    ShellEnvironment env;
    // Interpolation is asked for twice: settings.toml's request is cleared by the mod-owned rule,
    // and the environment, applied after the rule, turns it on again.
    env.frame_interpolation = "1";
    env.frame_interpolation_fps = "60";
    const std::string out =
        apply("[video]\nauto_skip_fmv = true\n",
              "[video]\nframe_interpolation = true\nframe_interpolation_fps = 120\naspect_ratio = \"16:9\"\n", env);
    EXPECT_TRUE(contains(out, "corvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"));
    EXPECT_TRUE(contains(out, "Frame interpolation is mod-owned for this title; ignoring the legacy Settings value"));
    EXPECT_TRUE(contains(out, "corvane: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"));
    // The rule also covers game.toml, which is where this test sets auto_skip_fmv.
    EXPECT_EQ(host_settings().auto_skip_fmv, 0);
    EXPECT_EQ(host_settings().video_aspect_num, 4);
    EXPECT_EQ(host_settings().video_aspect_den, 3);
    EXPECT_EQ(host_settings().frame_interpolation, 1) << "the environment turns interpolation back on";
    EXPECT_EQ(g_frame_interpolation_fps, 0) << "a rate below 90 is ignored; the rule had cleared it";

    // 120 is above the limit of 90 and is taken. The same environment still turns interpolation
    // on, and both files are empty, so the rate can only come from here.
    env.frame_interpolation_fps = "120";
    apply("", "", env);
    EXPECT_EQ(g_frame_interpolation_fps, 120);
}

// The renderer: game.toml, then settings.toml's Vulkan refused without the offer, then --renderer.
TEST_F(ConfigurationLayers, RendererAndTheVulkanOffer)
{
    apply("[video]\nrenderer = \"software\"\n", "");
    EXPECT_EQ(g_video_renderer, kRendererSoftware);

    // The game makes no offer here, so the request falls back to OpenGL, not to the software
    // renderer set by the call before.
    apply("", "[video]\nrenderer = \"vulkan\"\n");
    EXPECT_EQ(g_video_renderer, kRendererOpenGL);
    EXPECT_TRUE(contains(stderr_, "corvane: settings requested Vulkan, but this game does not offer Vulkan in the "
                                  "launcher; using OpenGL.\n"));
    options_.renderer_override = kRendererVulkan;
    // Runs after the files and does not ask about the offer, which holds back only the request in
    // settings.toml.
    apply_command_line_overrides(options_, &values_);
    EXPECT_EQ(g_video_renderer, kRendererVulkan) << "--renderer vulkan wins even without the offer";

    // The offer is made in game.toml and the request in settings.toml; with both present the
    // request is granted.
    apply("[video]\noffer_vulkan = true\n", "[video]\nrenderer = \"vulkan\"\n");
    EXPECT_EQ(g_video_renderer, kRendererVulkan);
}

TEST_F(ConfigurationLayers, PathsAndTheirExceptions)
{
    const std::string game = "[runtime]\nwindow_title = \"From game\"\nmemcard_dir = \"game_cards\"\n";
    const std::string settings = "[bios]\npath = \"settings.bin\"\n[disc]\npath = \"settings.cue\"\n"
                                 "[memcard]\ndir = \"settings_cards\"\n";
    // Only game.toml has a window title, so it survives, while the card folder is in both files
    // and settings.toml wins. The disc path comes out absolute, resolved against the working
    // directory.
    apply(game, settings);
    EXPECT_EQ(values_.window_title, "From game");
    EXPECT_EQ(values_.memcard_dir, "settings_cards");
    EXPECT_EQ(options_.bios_path, "settings.bin");
    EXPECT_TRUE(options_.bios_given);
    EXPECT_EQ(values_.disc_path, std::filesystem::absolute("settings.cue"));

    // The command line's BIOS and disc already beat settings.toml when it is applied.
    options_ = {};
    options_.bios_path = "cli.bin";
    // This flag marks the BIOS path as already chosen, which keeps settings.toml from replacing
    // it. In the first half of the test settings.toml's own path sets the same flag, so options_
    // must be cleared before the second half.
    options_.bios_given = true;
    options_.disc_path = "cli.cue";
    options_.window_title = "From CLI";
    options_.memcard_dir = "/cli/cards";
    values_ = {};
    apply(game, settings);
    EXPECT_EQ(options_.bios_path, "cli.bin");
    EXPECT_EQ(values_.disc_path, std::filesystem::path()) << "the game lists no disc; settings' disc is not used";
    // Title and card folder, unlike BIOS and disc, reach values_ only in this step, which replaces
    // what the files had put there.
    apply_command_line_overrides(options_, &values_);
    EXPECT_EQ(values_.window_title, "From CLI");
    EXPECT_EQ(values_.memcard_dir, "/cli/cards");
}

TEST_F(ConfigurationLayers, LockModeBeatsSettingsForThePadModes)
{
    // The lock keeps player 1 on game.toml's digital mode against settings.toml's analog. It also
    // forces digital pads, and that in turn keeps multitap analog off although settings.toml asks
    // for it.
    apply("[controller]\np1_mode = \"digital\"\np2_mode = \"digital\"\nlock_mode = true\n",
          "[controller]\np1_mode = \"analog\"\nmultitap_analog = true\n");
    EXPECT_EQ(values_.p1_mode, CorvaneV4::kPadModeDigital);
    EXPECT_EQ(values_.p2_mode, CorvaneV4::kPadModeDigital);
    EXPECT_EQ(g_force_digital_pads, 1);
    EXPECT_FALSE(values_.multitap_analog);
    EXPECT_EQ(sio_get_multitap_analog(), 0) << "the port is told, whatever settings.toml said";

    // The same two files without the lock. The forced-pad flag must also drop back to 0, or it
    // would go on holding the pads digital after the first call.
    apply("[controller]\np1_mode = \"digital\"\n", "[controller]\np1_mode = \"analog\"\n");
    EXPECT_EQ(values_.p1_mode, CorvaneV4::kPadModeAnalog) << "without the lock settings.toml wins";
    EXPECT_EQ(g_force_digital_pads, 0);

    apply("[controller]\nmultitap_analog = false\n", "[controller]\nmultitap_analog = true\n");
    EXPECT_EQ(sio_get_multitap_analog(), 1) << "settings.toml's choice reaches the port";
    EXPECT_TRUE(values_.multitap_analog);
}

}  // namespace
