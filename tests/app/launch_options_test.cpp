/*
 * Checks how the command line and the environment switches turn into LaunchOptions, and what the
 * user is told on the way. parse() fills in the netplay defaults, runs the real parser and keeps
 * its standard error text, so a test can compare the options and the exact warning together. The
 * launcher table then lays StartupSwitches over the parsed options and asks launcher_should_run
 * for the decision, in that order. The last test covers trim_copy and shares nothing with the
 * parser tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/launch_options.h"
#include "app/shell_text.h"

namespace {

struct Parsed {
    LaunchOptions options;
    std::string stderr_text;
};

// Takes the list by value because the program name has to go in at index 0, ahead of the caller's
// arguments.
Parsed parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "corvane");
    Parsed p;
    psx_netplay_config_defaults(&p.options.netplay);
    testing::internal::CaptureStderr();
    parse_command_line(int(args.size()), args.data(), &p.options);
    p.stderr_text = testing::internal::GetCapturedStderr();
    return p;
}

const std::string kPositionalWarning = "corvane: ignoring unexpected positional argument after BIOS selection: ";
// Compared whole and in this order, so a change to the printed list fails the two unknown-option
// rows until this text follows it.
const std::string kOptionList =
    "the options are: --bios VALUE --game VALUE --disc VALUE --debug-port VALUE --memcard-dir VALUE --renderer VALUE "
    "--window-title VALUE --net-slot VALUE --net-input-player VALUE --net-bind VALUE --net-peer VALUE --net-delay "
    "VALUE --net-session-id VALUE --launcher --no-launcher --headless --netplay\n";

struct BiosCase {
    const char* name;
    std::vector<const char*> args;
    const char* bios;
    bool given;
    std::string told;  // standard error
};

TEST(CommandLine, BiosSelectionTable)
{
    // The order of the arguments decides. A positional path is replaced silently by a later
    // --bios, but after --bios a positional one is only warned about. In the --debug-port row
    // p.bin is chosen without a warning only because 4370 was consumed as the port; otherwise 4370
    // would be the first positional argument.
    const BiosCase cases[] = {
        {"no arguments", {}, "bios/SCPH1001.BIN", false, ""},
        {"--bios last is skipped and named", {"--bios"}, "bios/SCPH1001.BIN", false,
         "corvane: --bios skipped: it needs a value after it\n"},
        {"positional", {"a.bin"}, "a.bin", true, ""},
        {"second positional is warned", {"a.bin", "b.bin"}, "a.bin", true, kPositionalWarning + "b.bin\n"},
        {"--bios then positional", {"--bios", "x.bin", "y.bin"}, "x.bin", true, kPositionalWarning + "y.bin\n"},
        {"positional then --bios", {"y.bin", "--bios", "x.bin"}, "x.bin", true, ""},
        {"--debug-port consumes its number", {"--debug-port", "4370", "p.bin"}, "p.bin", true, ""},
        {"an unknown option skips only itself and is named", {"--frobnicate", "v.bin"}, "v.bin", true,
         "corvane: unknown option --frobnicate skipped; " + kOptionList},
        {"a misspelt one too", {"-headless", "v.bin"}, "v.bin", true,
         "corvane: unknown option -headless skipped; " + kOptionList},
        {"repeated --bios: last wins", {"--bios", "1.bin", "--bios", "2.bin"}, "2.bin", true, ""},
    };
    for (const BiosCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.options.bios_path, c.bios);
        EXPECT_EQ(p.options.bios_given, c.given);
        // An equality check, so the rows with an empty text also prove that the parser stayed
        // silent.
        EXPECT_EQ(p.stderr_text, c.told);
    }
}

TEST(CommandLine, ValuedOptions)
{
    const Parsed p = parse({"--game", "g.toml", "--disc", "d.cue", "--memcard-dir", "cards", "--window-title", "T",
                            "--renderer", "vulkan"});
    EXPECT_EQ(p.options.game_path, "g.toml");
    EXPECT_EQ(p.options.disc_path, "d.cue");
    EXPECT_EQ(p.options.memcard_dir, "cards");
    EXPECT_EQ(p.options.window_title, "T");
    EXPECT_EQ(p.options.renderer_override, kRendererVulkan);
    EXPECT_FALSE(p.options.netplay.enabled);

    EXPECT_EQ(parse({"--renderer", "software"}).options.renderer_override, kRendererSoftware);
    EXPECT_EQ(parse({"--renderer", "opengl"}).options.renderer_override, kRendererOpenGL);
    for (const char* name : {"Vulkan", "vulcan"}) {
        const Parsed unknown = parse({"--renderer", name, "z.bin"});
        EXPECT_EQ(unknown.options.renderer_override, kRendererNone) << "matching is case-sensitive";
        EXPECT_EQ(unknown.options.bios_path, "z.bin") << "the unknown renderer name is still consumed";
        EXPECT_EQ(unknown.stderr_text,
                  std::string("corvane: --renderer ") + name + " skipped: the renderers are software, opengl, vulkan\n");
    }
}

TEST(CommandLine, NetplayOptionsEnableNetplay)
{
    // An 80-letter peer must come back cut to its first 63 letters. The session id 4000000000 is
    // above 2147483647, so it survives only if it is not read as a signed 32-bit number.
    const std::string long_peer(80, 'p');
    const Parsed p = parse({"--net-slot", "1", "--net-input-player", "x", "--net-delay", "3", "--net-session-id",
                            "4000000000", "--net-peer", long_peer.c_str()});
    EXPECT_EQ(p.options.netplay.enabled, 1);
    EXPECT_EQ(p.options.netplay.slot, 1);
    EXPECT_EQ(p.options.netplay.input_player, 0) << "text that is not a number gives 0";
    EXPECT_EQ(p.options.netplay.delay, 3);
    EXPECT_EQ(p.options.netplay.session_id, 4000000000u);
    EXPECT_EQ(std::string(p.options.netplay.peer), std::string(63, 'p'));
    EXPECT_STREQ(p.options.netplay.bind, "0.0.0.0:7777") << "the default stays";
    EXPECT_EQ(parse({"--netplay"}).options.netplay.enabled, 1);
    EXPECT_EQ(parse({"--net-slot"}).options.netplay.enabled, 0) << "a value option given last does nothing";
}

// The decision and the headless flag are checked apart, because --headless with --launcher runs
// the launcher and still leaves headless set.
struct LauncherCase {
    const char* name;
    std::vector<const char*> args;
    StartupSwitches switches;
    bool settings_skip;
    bool runs;
    bool headless;
};

TEST(CommandLine, LauncherDecisionTable)
{
    const LauncherCase cases[] = {
        {"default", {}, {}, false, true, false},
        {"--no-launcher", {"--no-launcher"}, {}, false, false, false},
        {"--headless", {"--headless"}, {}, false, false, true},
        {"--launcher beats --headless", {"--headless", "--launcher"}, {}, false, true, true},
        {"--launcher beats --no-launcher", {"--launcher", "--no-launcher"}, {}, false, true, false},
        {"PSX_NO_LAUNCHER=0 still skips", {}, {.headless = false, .no_launcher = true}, false, false, false},
        {"PSX_HEADLESS", {}, {.headless = true, .no_launcher = false}, false, false, true},
        {"settings skip_launcher", {}, {}, true, false, false},
        {"--launcher beats settings skip", {"--launcher"}, {}, true, true, false},
    };
    for (const LauncherCase& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parse(c.args);
        // Has to come before the decision: in the PSX_HEADLESS row no argument is given, and
        // headless becomes true only through this call.
        apply_startup_switches(c.switches, &p.options);
        EXPECT_EQ(launcher_should_run(p.options, c.switches, c.settings_skip), c.runs);
        EXPECT_EQ(p.options.headless, c.headless);
    }
}

// Each switch's own rule: PSX_NO_LAUNCHER by presence alone, PSX_HEADLESS only when not "0...".
TEST(CommandLine, StartupSwitchRules)
{
    EXPECT_FALSE(startup_switches_from(nullptr, false).headless);
    EXPECT_FALSE(startup_switches_from("0", true).headless);
    // An empty PSX_HEADLESS counts as off, like "0"; other text such as "yes" turns it on.
    EXPECT_FALSE(startup_switches_from("", true).headless);
    EXPECT_TRUE(startup_switches_from("1", false).headless);
    EXPECT_TRUE(startup_switches_from("yes", false).headless);
    EXPECT_TRUE(startup_switches_from(nullptr, true).no_launcher);
}

}  // namespace

namespace {

TEST(ShellText, TrimCopyRemovesOuterWhiteSpaceOnly)
{
    // The blank between a and b stays; text made only of white space comes back empty.
    EXPECT_EQ(trim_copy(" \t\n\v\f\r a b \r\n"), "a b");
    EXPECT_EQ(trim_copy(" \t "), "");
    EXPECT_EQ(trim_copy(""), "");
    EXPECT_EQ(trim_copy("x"), "x");
}

}  // namespace
