/*
 * Checks what a game description and the environment leave in the shell and the runtime once they
 * are pushed. The tests push through the fixture's apply or through push_game_config directly,
 * look at the printed text where it matters, and read the results back from the runtime's getters,
 * the host settings or values_. Runtime settings outlive a single push, so where it matters a test
 * first sets a value that differs from the expected one. The overlay floor's calculation is also
 * tested on its own, with plain inputs and a returned result.
 */
#include "runtime/core/psx_idle_skip.h"
#include "tests/app/layers_fixture.h"

#include "app/config_push.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/opengl/gl_renderer.h"

namespace {

using corvane_test::ConfigurationLayers;
using corvane_test::contains;

TEST_F(ConfigurationLayers, GameDescriptionReachesTheShell)
{
    const std::string out = apply("[runtime]\nturbo_audio_sink = true\nopenbios = false\n[controller]\n"
                                  "deadzone = 5000\np1_device = \"gamepad\"\n",
                                  "");
    EXPECT_EQ(values_.game_name, "Moth Crown");
    EXPECT_EQ(values_.game_id, "SZZZ-12345");
    EXPECT_EQ(s_picker_game_name, "Moth Crown");
    EXPECT_TRUE(contains(out, "corvane: turbo_audio_sink enabled (opt-in)\n"));
    EXPECT_EQ(turbo_audio_sink_enabled(), 1);
    EXPECT_FALSE(s_openbios_allowed);
    // Player two's deadzone has no key of its own here and follows the common value, while
    // p2_device does not follow p1_device.
    EXPECT_EQ(values_.common_deadzone, 5000);
    EXPECT_EQ(values_.p2_deadzone, 5000);
    EXPECT_EQ(values_.p1_device, "gamepad");
    EXPECT_EQ(values_.p2_device, "none");
    EXPECT_TRUE(values_.multitap_analog) << "absent multitap_analog means true";
}

TEST_F(ConfigurationLayers, FullMirrorTurnsTheWideFastPathOff)
{
    const struct {
        const char* widescreen;
        int wide_fast;
    } cases[] = {
        {"", 1},
        {"[widescreen]\nnw_full_mirror = true\n", 0},
        {"[widescreen]\nnw_full_mirror = false\n", 1},
    };
    for (const auto& c : cases) {
        // Starts from the opposite of the expected value, so a push that left the switch alone
        // would fail, also in the case with no widescreen table.
        gl_renderer_set_wide_fast(1 - c.wide_fast);
        apply(c.widescreen, "");
        EXPECT_EQ(gl_renderer_get_wide_fast(), c.wide_fast) << c.widescreen;
    }
}

TEST_F(ConfigurationLayers, PlayersAreClampedToTwoConsolePads)
{
    for (const auto& [players, pads] : {std::pair{4, 2}, std::pair{0, 1}, std::pair{1, 1}}) {
        std::string table = corvane_test::kGameTable;
        // The key is put in front of the next table header, because in TOML a key belongs to the
        // last header before it.
        table.insert(table.find("[zodevuvu]"), "players = " + std::to_string(players) + "\n");
        testing::internal::CaptureStdout();
        ShellWorkingValues values;
        push_game_config(CorvaneV4::load_game_config(tmp_.write("p/game.toml", table)), {}, &values);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(host_settings().offline_pad_count, pads) << players;
    }
}

TEST_F(ConfigurationLayers, DeprecatedLoadKeysGiveOneLine)
{
    const char* kLine = "corvane: game.toml [runtime] %s is DEPRECATED";
    auto line = [&](const std::string& keys) {
        std::string text = kLine;
        return text.replace(text.find("%s"), 2, keys);
    };
    EXPECT_FALSE(contains(apply("", ""), "DEPRECATED"));
    EXPECT_TRUE(contains(apply("[runtime]\nturbo_loads = true\n", ""), line("turbo_loads")));
    EXPECT_TRUE(contains(apply("[runtime]\noffer_turbo_loads = false\n", ""), line("offer_turbo_loads")));
    const std::string both = apply("[runtime]\nturbo_loads = true\noffer_turbo_loads = true\n", "");
    EXPECT_TRUE(contains(both, line("turbo_loads / offer_turbo_loads")));
    // The first and the last position are the same just when the word occurs once; the check above
    // has shown that it occurs.
    EXPECT_EQ(both.find("DEPRECATED"), both.rfind("DEPRECATED")) << "a single line";
}

TEST_F(ConfigurationLayers, IdleSkipAndTheRuntimeOwners)
{
    // The -1 is neither on nor off, so finding it again after the apply without a game shows that
    // nothing was pushed, although the environment says 1.
    psx_idle_skip_set(-1);
    ShellEnvironment env;
    env.idle_skip = "1";
    apply("", "", env, /*with_game=*/false);
    EXPECT_EQ(psx_idle_skip_setting(), -1) << "without game.toml nothing is pushed and PSX_IDLE_SKIP does nothing";

    EXPECT_TRUE(contains(apply("[runtime]\nidle_skip = true\n", ""), "corvane: idle_skip enabled\n"));
    EXPECT_EQ(psx_idle_skip_setting(), 1);
    // The variable decides over the game description once it is set, and "yes" does not count as
    // on: it turns off what the description turned on.
    env.idle_skip = "yes";
    EXPECT_TRUE(contains(apply("[runtime]\nidle_skip = true\n", "", env),
                         "corvane: idle_skip disabled (environment override)\n"));
    EXPECT_EQ(psx_idle_skip_setting(), 0);

    env = {};
    env.gl_force_cpu_present = "0";
    apply("", "", env);
    EXPECT_EQ(host_settings().gl_fbo_present, 1) << "PSX_GL_FORCE_CPU_PRESENT=0 is off";
    env.gl_force_cpu_present = "1";
    apply("", "", env);
    EXPECT_EQ(host_settings().gl_fbo_present, 0);

    const std::string out = apply("", "");
    EXPECT_EQ(dirty_ram_overlay_region_floor(), 0x70000u) << "the text end of load_address + text_size";
    EXPECT_EQ(dirty_ram_text_image_lo(), 0x10000u) << "a load address of exactly 64 KiB is not above it";
    EXPECT_TRUE(contains(out, "corvane: overlay_region_floor = 0x70000 (game text end), text_image_lo = 0x10000\n"));
}

TEST(OverlayRegionFloor, SourcesInOrder)
{
    CorvaneV4::GameConfig c;
    c.load_address = 0x80020000;
    c.text_size = 0x40000;
    // The values the runtime has before the calculation. The text end 0x80020000 + 0x40000 =
    // 0x80060000 gives the floor 0x60000, which is below 0x98000, so a source replaces the start
    // value; the larger of the two is not what counts.
    const OverlayRegionFloor start{0x98000, 0x10000};
    const struct {
        const char* name;
        bool has_config;
        uint32_t config_floor;
        std::optional<std::string> env;
        uint32_t floor;
    } cases[] = {
        {"text end", false, 0, std::nullopt, 0x60000},
        {"config floor without address bits is ignored", true, 0x8000, std::nullopt, 0x60000},
        {"config floor", true, 0x800A0000, std::nullopt, 0xA0000},
        {"environment beats config", true, 0x800A0000, "0x800C0000", 0xC0000},
        {"environment without address bits is ignored", true, 0x800A0000, "0x8000", 0xA0000},
        {"empty environment is ignored", false, 0, "", 0x60000},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        c.runtime.has_overlay_region_floor = t.has_config;
        c.runtime.overlay_region_floor = t.config_floor;
        const OverlayRegionFloor r = overlay_region_floor_for(c, t.env, start);
        EXPECT_EQ(r.floor, t.floor);
        EXPECT_EQ(r.text_image_lo, 0x20000u);
    }
    // The text now ends at 0 + 0x8000, below 0x10000, so both start values come back unchanged.
    c.load_address = 0;
    c.text_size = 0x8000;
    const OverlayRegionFloor low = overlay_region_floor_for(c, std::nullopt, start);
    EXPECT_EQ(low.floor, 0x98000u) << "a text end below 64 KiB keeps the runtime's floor";
    EXPECT_EQ(low.text_image_lo, 0x10000u);
}

}  // namespace
