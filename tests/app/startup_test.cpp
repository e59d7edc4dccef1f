// Start-up as main runs it, with the command lines that end it early or arm the state folder.
#include "tests/app/layers_fixture.h"

#include <sys/stat.h>

#include "app/shell_messages.h"
#include "host/host_diag.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::contains;
using corvane_test::TempFolder;

// What one start-up left behind. An empty status means the program would go on; a value is the
// exit status it ends with.
struct StartupRun {
    std::optional<int> status;
    ShellStartup startup;
    std::string out, err;
};

StartupRun start(std::vector<std::string> args)
{
    // Settings are global to the process, so whatever an earlier test set has to be cleared first.
    shell_settings_reset();
    args.insert(args.begin(), "corvane");
    args.push_back("--headless");
    // The pointers refer to the strings inside args, so they are taken only once args is complete;
    // a later insertion could move the strings and leave them dangling.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    StartupRun run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.status = shell_startup(int(argv.size()), argv.data(), &run.startup);
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();
    return run;
}

TEST(Startup, AGameThatCannotBeLoadedEndsTheRun)
{
    TempFolder tmp;
    const fs::path missing = tmp.path() / "missing.toml";
    const StartupRun run = start({"--game", missing.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("corvane: main() entered\n"));
    // The text is matched up to the colon only, as the reason after it depends on the loader.
    EXPECT_TRUE(contains(run.err, "corvane: failed to load --game " + missing.string() + ": ")) << run.err;
}

TEST(Startup, GameAndMemcardFolder)
{
    TempFolder tmp;
    fs::create_directories(tmp.path() / ".git");
    const fs::path game = tmp.write("game.toml", corvane_test::kGameTable);
    // The path passes through cards/deep, which does not exist. It has to be reduced to cards/x
    // before use, and the folder made, the stored value and the message all show that form.
    const fs::path cards = tmp.path() / "cards/deep/../x";
    const StartupRun run = start({"--game", game.string(), "--memcard-dir", cards.string()});
    ASSERT_EQ(run.status, std::nullopt) << run.err;
    EXPECT_EQ(host_settings().headless, 1);
    EXPECT_EQ(g_active_config_path, game);
    // The FMV settings reply of the debug server names the same file.
    const char* reported = nullptr;
    // Only the path is wanted, so the other four outputs are passed as null.
    debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, &reported);
    EXPECT_STREQ(reported, game.c_str());
    EXPECT_TRUE(contains(run.out, "corvane: loaded game config " + game.string() + " (Moth Crown, SZZZ-12345)\n"));
    const fs::path normal = tmp.path() / "cards/x";
    EXPECT_TRUE(fs::is_directory(normal));
    EXPECT_EQ(run.startup.values.memcard_dir, normal);
    EXPECT_TRUE(contains(run.out, "corvane: CLI writable-state directory = " + normal.string() + "\n"));
    EXPECT_FALSE(run.startup.launcher_runs);
}

TEST(Startup, ABrokenGameOptionsFileIsReportedAndTheRunGoesOn)
{
    TempFolder tmp;
    fs::create_directories(tmp.path() / ".git");
    const fs::path game = tmp.write("game.toml", corvane_test::kGameTable);
    // The second closing bracket is missing, which is a TOML syntax error. Unlike a game file that
    // cannot be loaded, this leaves the status empty.
    tmp.write("game_options.toml", "[[option]\n");
    const StartupRun run = start({"--game", game.string()});
    EXPECT_EQ(run.status, std::nullopt);
    EXPECT_TRUE(contains(run.err, "corvane: game_options.toml ignored: ")) << run.err;
}

// A relative --memcard-dir lies beside the program, or in the state folder when the program's folder
// cannot be written; an absolute one is taken as it is.
TEST(Startup, ARelativeMemcardFolderFollowsTheStateFolder)
{
    TempFolder tmp;
    // Differing folders stand for a program folder that cannot be written. Neither bin nor state
    // exists yet, so the parents have to be created along with the memory card folder.
    const RuntimeFolders read_only{tmp.path() / "bin", tmp.path() / "state"};
    const RuntimeFolders writable{tmp.path() / "bin", tmp.path() / "bin"};
    const struct {
        std::string option;
        const RuntimeFolders* folders;
        fs::path made;
    } cases[] = {
        {"cards/../p1", &writable, tmp.path() / "bin/p1"},
        {"cards", &read_only, tmp.path() / "state/cards"},
        {(tmp.path() / "abs").string(), &read_only, tmp.path() / "abs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        fs::path dir;
        std::string reason;
        ASSERT_TRUE(prepare_memcard_dir(c.option, *c.folders, &dir, &reason)) << reason;
        EXPECT_EQ(dir, c.made);
        EXPECT_TRUE(fs::is_directory(c.made));
    }
    // This covers two cases: "cards/../p1" must be reduced before anything is created, or
    // bin/cards would be left behind, and "cards" with the read-only pair must not touch bin.
    EXPECT_FALSE(fs::exists(tmp.path() / "bin/cards"));
}

TEST(Startup, AMemcardFolderThatCannotBeMadeEndsTheRun)
{
    TempFolder tmp;
    // An ordinary file stands where a parent folder is needed, so creating a folder below it fails
    // whatever the user's permissions.
    const fs::path blocker = tmp.write("file", "");
    const StartupRun cards = start({"--memcard-dir", (blocker / "cards").string()});
    EXPECT_EQ(cards.status, 1);
    EXPECT_TRUE(contains(cards.err, "corvane: cannot create --memcard-dir " + (blocker / "cards").string() + ": "))
        << cards.err;
}

}  // namespace
