/*
 * Exercises the atomic file write and the non-replacing rename on real files in temporary folders.
 * The write tests call platform::write_file_atomic, then read back the text, the mode or the links
 * to see what the call left behind. Where a stray temporary file matters, the folder is listed as
 * well, since a leftover would show up as an extra name. Failures come from real conditions, such
 * as a missing folder, a folder as the target, a file-size limit in a child process or a loop of
 * links.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using corvane_test::TempFolder;

namespace {

// The directory iterator gives names in no set order, so they are sorted before being compared
// with a literal list. It skips just "." and "..", so a temporary with a leading dot is listed
// too.
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Follows links and drops the file-type bits, keeping the permission, set-id and sticky bits. If
// stat fails, the zeroed record gives mode 0, which cannot pass for the 0640 the tests expect.
mode_t mode_of(const fs::path& p)
{
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporary)
{
    TempFolder dir("corvane_atomic");
    const fs::path target = dir.path() / "settings.toml";
    std::string error;
    ASSERT_TRUE(platform::write_file_atomic(target, std::string_view("first"), &error)) << error;
    // The first write had no file to replace; this one does.
    ASSERT_TRUE(platform::write_file_atomic(target, std::string_view("second, longer"), &error)) << error;
    EXPECT_EQ(TempFolder::read(target), "second, longer");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"settings.toml"});
}

// Each way a write can fail keeps the old file's text and leaves nothing else in the folder.
TEST(AtomicFile, EveryFailureKeepsTheOldFileAndLeavesNoTemporary)
{
    TempFolder dir("corvane_atomic");
    const fs::path target = dir.path() / "keep.txt";
    std::string error;
    ASSERT_TRUE(platform::write_file_atomic(target, std::string_view("old"), &error));

    // The temporary cannot be created: its folder does not exist.
    EXPECT_FALSE(platform::write_file_atomic(dir.path() / "missing" / "x.txt", std::string_view("new"), &error));
    // The message has to name the path that failed.
    EXPECT_NE(error.find("missing"), std::string::npos) << error;

    // The rename fails: the target is a folder.
    fs::create_directories(dir.path() / "folder" / "inner");
    // A file cannot be renamed over a folder, and "inner" must survive the attempt.
    EXPECT_FALSE(platform::write_file_atomic(dir.path() / "folder", std::string_view("new"), &error));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder" / "inner"));

    // The write fails half-way (a file-size limit stands in for a full disk; it holds for root too).
    const pid_t child = ::fork();
    // The limit is set in a child because it binds the whole process, and an unprivileged process
    // cannot raise a lowered hard limit again.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGXFSZ kills the process by default. Ignored, it lets the write return an error, which
        // is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 1 MiB against a limit of 4096 bytes: the file can start to grow, but cannot be
        // completed.
        const std::string big(1 << 20, 'n');
        // _exit skips the destructors and the test runner's own exit work, which belong to the
        // parent. The status is inverted: 0 means that the write failed as wanted.
        _exit(platform::write_file_atomic(target, std::string_view(big), nullptr) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so this comes first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a write past the size limit must fail";

    EXPECT_EQ(TempFolder::read(target), "old");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "keep.txt"}));
}

// A link planted where an older writer put its temporary file is never followed: the file it points
// to keeps its text.
TEST(AtomicFile, PlantedLinkAtATemporaryNameIsNotFollowed)
{
    TempFolder dir("corvane_atomic");
    const fs::path target = dir.path() / "card1.mcd";
    const fs::path victim = dir.path() / "victim";
    std::string error;
    ASSERT_TRUE(platform::write_file_atomic(victim, std::string_view("precious"), &error));
    // The write below runs in this same process, so a name built from its pid would match this
    // link exactly.
    fs::create_symlink(victim, dir.path() / ("card1.mcd.tmp." + std::to_string(::getpid())));
    // The Xs are literal here: this is a mkstemp template that was never filled in.
    fs::create_symlink(victim, dir.path() / ".card1.mcd.tmp.XXXXXX");
    ASSERT_TRUE(platform::write_file_atomic(target, std::string_view("card"), &error)) << error;
    EXPECT_EQ(TempFolder::read(victim), "precious");
    EXPECT_EQ(TempFolder::read(target), "card");
}

// The mode 0640 is set by hand after the first write, so the second write has to take it from the
// file it replaces. A new file gets 0666 less the umask: with 027 that is 0640 as well.
TEST(AtomicFile, ReplacementKeepsTheOriginalsModeAndNewFilesFollowTheUmask)
{
    TempFolder dir("corvane_atomic");
    const fs::path kept = dir.path() / "private.cfg";
    std::string error;
    ASSERT_TRUE(platform::write_file_atomic(kept, std::string_view("a"), &error));
    ::chmod(kept.c_str(), 0640);
    ASSERT_TRUE(platform::write_file_atomic(kept, std::string_view("b"), &error));
    EXPECT_EQ(mode_of(kept), 0640u);

    // The umask belongs to the whole process. It is put back before the result is asserted,
    // because a failed ASSERT leaves the test at once.
    const mode_t old_mask = ::umask(027);
    const fs::path fresh = dir.path() / "fresh.cfg";
    const bool ok = platform::write_file_atomic(fresh, std::string_view("c"), &error);
    ::umask(old_mask);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(mode_of(fresh), 0640u);
}

// A symbolic link as the target stays a link; the file it points to (through a relative chain of
// two links) gets the new text.
TEST(AtomicFile, LinkedTargetWritesThroughTheLink)
{
    TempFolder dir("corvane_atomic");
    fs::create_directory(dir.path() / "real");
    const fs::path real = dir.path() / "real" / "settings.toml";
    std::string error;
    ASSERT_TRUE(platform::write_file_atomic(real, std::string_view("old"), &error));
    // A relative link is resolved from the folder that holds it: settings.toml leads to hop, and
    // hop to real/settings.toml.
    fs::create_symlink("real/settings.toml", dir.path() / "hop");
    fs::create_symlink("hop", dir.path() / "settings.toml");

    ASSERT_TRUE(platform::write_file_atomic(dir.path() / "settings.toml", std::string_view("new"), &error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "settings.toml"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "hop"));
    EXPECT_EQ(TempFolder::read(real), "new");
    // A temporary left beside the real file would be listed here.
    EXPECT_EQ(entries(dir.path() / "real"), std::vector<std::string>{"settings.toml"});

    // A loop of links is refused and changes nothing.
    fs::create_symlink("loop_b", dir.path() / "loop_a");
    fs::create_symlink("loop_a", dir.path() / "loop_b");
    EXPECT_FALSE(platform::write_file_atomic(dir.path() / "loop_a", std::string_view("x"), &error));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "loop_a"));
}

}  // namespace

namespace {

// Runs one rename for each state of the two names. The taken flag separates an occupied target
// from other failures, such as a missing source.
TEST(AtomicFile, MoveWithoutReplacingNeverLosesTheFileAtTheTarget)
{
    const struct {
        const char* name;
        bool target_exists;
        bool source_exists;
        bool moved, taken;
    } cases[] = {
        {"a free name", false, true, true, false},
        {"a name that is taken", true, true, false, true},
        {"no source", false, false, false, false},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        if (c.source_exists)
            dir.write("from", "broken");
        if (c.target_exists)
            dir.write("to", "kept");
        // Starts as the opposite of the expected value, so the check fails unless the call sets
        // it, on success too.
        bool taken = !c.taken;
        std::string error;
        EXPECT_EQ(platform::rename_no_replace(dir.path() / "from", dir.path() / "to", &taken, &error), c.moved) << c.name;
        EXPECT_EQ(taken, c.taken) << c.name;
        // A taken name counts as an error with a message, not just as a flag.
        EXPECT_EQ(error.empty(), c.moved) << c.name << ": " << error;
        // With no file at the target, as in the "no source" case, the read is expected to give an
        // empty string.
        EXPECT_EQ(TempFolder::read(dir.path() / "to"), c.target_exists ? "kept" : c.moved ? "broken" : "") << c.name;
        // The source goes away when it was moved and stays when the target was taken.
        EXPECT_EQ(fs::exists(dir.path() / "from"), c.source_exists && !c.moved) << c.name;
    }
}

}  // namespace
