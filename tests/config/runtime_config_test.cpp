/*
 * Parses game.toml texts held in memory with parse_runtime_block and checks the resulting
 * RuntimeConfig or the exact error message. One test pins the defaults of an empty document, one
 * packs many settings into a single document, and a table of bad texts covers ranges and wording.
 * Warnings go to stderr, so tests that use the deprecated route table capture that stream around
 * the parse. parse_aspect_ratio is also tested directly, including what it leaves in its outputs
 * on failure.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "config/runtime_config.h"
#include "tests/config/load_failure.h"

using CorvaneV4::parse_aspect_ratio;
using CorvaneV4::parse_runtime_block;
using CorvaneV4::RuntimeConfig;

namespace {

// No test creates this folder; it serves to show which paths are joined to the project root.
const std::filesystem::path kRoot = "/project";

RuntimeConfig parse(const std::string& text)
{
    std::istringstream in(text);
    // The text comes from a stream, so the file name is just a label handed to the TOML library.
    return parse_runtime_block(toml::parse(in, "game.toml"), kRoot);
}

std::string failure(const std::string& text)
{
    return corvane_test::load_failure([&] { parse(text); });
}

TEST(RuntimeBlock, EmptyRootGivesEveryDefault)
{
    const RuntimeConfig rc = parse("");
    EXPECT_EQ(rc.language, "en");
    EXPECT_TRUE(rc.languages.empty());
    EXPECT_TRUE(rc.warm_cd_routes.empty());
    // The has_ flags tell an absent key from one set to its default: multitap_port is 1 here, yet
    // has_multitap_port is false.
    EXPECT_FALSE(rc.has_debug_port || rc.has_window_title || rc.has_controller || rc.has_memcard_dir ||
                 rc.has_disc_speed || rc.has_instant_max_per_frame || rc.has_turbo_loads || rc.has_offer_turbo_loads ||
                 rc.has_overlay_autocompile_cmd || rc.has_overlay_autocompile_cmd_tcc || rc.has_overlay_region_floor ||
                 rc.has_tamsel_timing || rc.has_pad_settings || rc.has_p1_device || rc.has_p2_device ||
                 rc.has_deadzone || rc.has_multitap_port || rc.has_multitap_analog || rc.has_anti_deadzone);
    EXPECT_TRUE(rc.openbios && rc.bios_hle && rc.hle_scheduler && rc.antialiasing && rc.low_latency_input);
    EXPECT_EQ(rc.tamsel_timing_mode, "stock");
    EXPECT_EQ(rc.supersampling, 1);
    EXPECT_EQ(rc.renderer, 1);
    EXPECT_EQ(rc.vsync, 1);
    // Exact comparison is fine, since 0.5 has an exact binary form.
    EXPECT_EQ(rc.pgxp_tolerance, 0.5);
    EXPECT_EQ(rc.fmv_skip_no_xa_hold, 4);
    EXPECT_EQ(rc.aspect_num, 4);
    EXPECT_EQ(rc.aspect_den, 3);
    EXPECT_EQ(rc.buffer_ms, 180);
    EXPECT_EQ(rc.p1_mode, 1);
    EXPECT_EQ(rc.multitap_port, 1);
    EXPECT_TRUE(rc.multitap_analog);
}

TEST(RuntimeBlock, ValuesAsRead)
{
    // Some keys compete on purpose, such as language with default and p1_analog with default_mode,
    // to pin which one wins.
    const RuntimeConfig rc = parse(R"(
[localization]
language = "fr"
default = "de"
languages = [{ code = "en", label = "English" }, { code = "" }, { label = "no code" }, { code = "ja" }]
[runtime]
debug_port = 65535
controller = "DualShock"
memcard_dir = "cards"
overlay_capture_persist_dir = "cache/..x"
overlay_region_floor = 4096
overlay_native_block = ["0x80100000", "80200000"]
overlay_autocompile_cmd = ""
[[runtime.warm_cd_routes]]
arm_lba = 100
lbas = [200, 300]
[[runtime.warm_cd_routes]]
arm_lba = 100
lbas = [201]
instant_max_per_frame = 4096
[tamsel_timing]
[video]
renderer = "vulkan"
vsync = "adaptive"
pgxp_tolerance = 1.0
frame_interpolation_fps = 90
aspect_ratio = "21:9"
[controller]
p1_analog = true
default_mode = "digital"
p2_mode = "Whatever"
)");
    // default takes precedence over language when both are given.
    EXPECT_EQ(rc.language, "de");
    // Of the four entries, the one with an empty code and the one without a code are dropped.
    ASSERT_EQ(rc.languages.size(), 2u);
    EXPECT_EQ(rc.languages[0].label, "English");
    // A language without a label shows its code instead.
    EXPECT_EQ(rc.languages[1].label, "ja");
    EXPECT_EQ(rc.debug_port, 65535);
    // The controller word is lowercased, so "DualShock" is accepted.
    EXPECT_EQ(rc.controller, "dualshock");
    EXPECT_EQ(rc.memcard_dir, kRoot / "cards");
    // This path stays relative, unlike memcard_dir. "..x" is an ordinary folder name, and just a
    // whole ".." component would leave the project.
    EXPECT_EQ(rc.overlay_capture_persist_dir, "cache/..x");
    EXPECT_TRUE(rc.has_overlay_region_floor);
    // A plain integer is taken as it is; a string would be read as hex.
    EXPECT_EQ(rc.overlay_region_floor, 4096u);
    EXPECT_EQ(rc.overlay_native_block, (std::vector<uint32_t>{0x80100000, 0x80200000}));
    // An empty command counts as not set, even though the key is present.
    EXPECT_FALSE(rc.has_overlay_autocompile_cmd);
    // Both routes have arm_lba 100 but different first LBAs, 200 and 201, so they are not
    // duplicates.
    ASSERT_EQ(rc.warm_cd_routes.size(), 2u);
    // 32 is the default for a route. The 4096 in the text follows the second route's header and so
    // belongs to that route.
    EXPECT_EQ(rc.warm_cd_routes[0].instant_max_per_frame, 32);
    EXPECT_EQ(rc.warm_cd_routes[1].lbas, (std::vector<int32_t>{201}));
    // The table's presence is enough, even with no keys in it.
    EXPECT_TRUE(rc.has_tamsel_timing);
    EXPECT_EQ(rc.renderer, 2);
    EXPECT_EQ(rc.vsync, -1);
    // 90 is the smallest value accepted other than 0.
    EXPECT_EQ(rc.frame_interpolation_fps, 90);
    EXPECT_EQ(rc.aspect_num, 21);
    EXPECT_EQ(rc.aspect_den, 9);
    EXPECT_TRUE(rc.has_pad_settings);
    EXPECT_EQ(rc.p1_mode, 2);  // default_mode comes after p1_analog
    EXPECT_EQ(rc.p2_mode, 1);  // an unknown word selects analog
}

TEST(RuntimeBlock, EachRangeAndErrorText)
{
    struct Row {
        const char* text;
        const char* message;
    };
    // Many values sit one step outside their limit, such as 61 for 0..60 or 639 for 640..7680.
    // Controller and pad words are lowercased before the check, so "Pad" is reported as 'pad',
    // while video words are case-sensitive and "OpenGL" fails. Routes are duplicates when arm_lba
    // and the first LBA match, so [200] and [200, 5] clash. The single deprecated route is stored
    // first, which is why entry 0 of the array can be the duplicate.
    const Row rows[] = {
        {"[runtime]\ndebug_port = -1", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ncontroller = \"Pad\"", "[runtime] controller must be 'digital' or 'dualshock', got 'pad'"},
        {"[runtime]\ninstant_max_per_frame = 0", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\nwarm_cd_routes = []", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [1]", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]", "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []", "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2147483648]",
         "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1]\ninstant_max_per_frame = 4097",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200]\n[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200, 5]",
         "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 100 / first LBA 200"},
        {"[runtime.warm_cd_route]\narm_lba = 100\nlbas = [200]\n[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200]",
         "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 100 / first LBA 200"},
        {"[runtime]\noverlay_capture_persist_dir = \"cache/../x\"", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"C:/cache\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"/cache\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"", "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"[runtime]\noverlay_region_floor = \"q\"", "config field 'runtime.overlay_region_floor': expected hex string, got 'q' (stoul)"},
        {"[tamsel_timing]\nextra_late = 61", "[tamsel_timing] extra_late out of range (0..60): 61"},
        {"[video]\nsupersampling = 0", "[video] supersampling out of range (1..4): 0"},
        {"[video]\nwindow_width = 639", "[video] window_width out of range (640..7680): 639"},
        {"[video]\ntexture_filtering = \"Nearest\"", "[video] texture_filtering must be \"nearest\" or \"bilinear\": Nearest"},
        {"[video]\nfmv_filter = \"x\"", "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": x"},
        {"[video]\nrenderer = \"OpenGL\"", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
        {"[video]\nvsync = \"maybe\"", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": maybe"},
        {"[video]\nframe_interpolation_fps = 60", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = -1", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\ncrt_filter = \"lcd\"", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": lcd"},
        {"[video]\nfmv_skip_no_xa_hold = 3601", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\naspect_ratio = \"3:4\"",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 3:4"},
        {"[audio]\nbuffer_ms = 29", "[audio] buffer_ms out of range (30..500): 29"},
        {"[controller]\np1_mode = \"Hybrid\"",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
         "Use \"analog\" or \"digital\" here."},
        {"[controller]\ndeadzone = 32768", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nmultitap_port = 3", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\nanti_deadzone = -5", "[controller] anti_deadzone out of range (0..32767): -5"},
    };
    testing::internal::CaptureStderr();  // the deprecated single route warns
    for (const Row& row : rows)
        EXPECT_EQ(failure(row.text), row.message) << row.text;
    // Ends the capture and drops its text; the test framework allows one stderr capture at a time.
    testing::internal::GetCapturedStderr();

    std::string routes = "[runtime]\n";
    // Each route has its own arm_lba, so none is a duplicate and just the count of 17 can be
    // rejected.
    for (int i = 0; i < 17; ++i)
        routes += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n";
    EXPECT_EQ(failure(routes), "[[runtime.warm_cd_routes]] must contain 1..16 routes");

    // A wrong TOML type is the library's own error.
    EXPECT_THROW(parse("[video]\npgxp_tolerance = 1"), toml::type_error);
    // Integers and hex strings are both accepted for this key, but a boolean is neither.
    EXPECT_THROW(parse("[runtime]\noverlay_region_floor = true"), toml::type_error);
}

TEST(RuntimeBlock, DeprecatedSingleRouteComesFirstWithAWarning)
{
    // Capturing has to start before the parse, because the warning is printed during it.
    testing::internal::CaptureStderr();
    const RuntimeConfig rc = parse("[runtime.warm_cd_route]\narm_lba = 5\nlbas = [6]\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    ASSERT_EQ(rc.warm_cd_routes.size(), 1u);
    EXPECT_EQ(rc.warm_cd_routes[0].arm_lba, 5);
}

TEST(AspectRatio, Rows)
{
    // Both limits are inclusive: 4:3 and 32:9 pass, 3:4 and 33:9 do not. The numbers are kept as
    // written, so 32:18 is not reduced to 16:9. A leading blank or plus sign is accepted, but
    // anything after the second number is not. 100:50 is refused although 2:1 lies between the
    // limits.
    const std::tuple<const char*, bool, int32_t, int32_t> rows[] = {
        {"21:9", true, 21, 9},   {"4:3", true, 4, 3},     {"32:9", true, 32, 9}, {"32:18", true, 32, 18},
        {" 16:9", true, 16, 9},  {"16:+9", true, 16, 9},  {"3:4", false, 0, 0},  {"33:9", false, 0, 0},
        {"100:50", false, 0, 0}, {"16:", false, 0, 0},    {":9", false, 0, 0},   {"16:9 ", false, 0, 0},
        {"16-9", false, 0, 0},   {"16:9:1", false, 0, 0}, {"a:b", false, 0, 0},
    };
    for (const auto& [text, ok, num, den] : rows) {
        // No accepted row yields -7, so finding it afterwards proves that a rejected text leaves
        // both outputs untouched.
        int32_t n = -7;
        int32_t d = -7;
        EXPECT_EQ(parse_aspect_ratio(text, &n, &d), ok) << text;
        EXPECT_EQ(n, ok ? num : -7) << text;
        EXPECT_EQ(d, ok ? den : -7) << text;
    }
}

}  // namespace
