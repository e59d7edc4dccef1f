// Where the capture file lives (environment, environment files, fallbacks) and what the
// pre-worker switches on for the configured, environment-given or absent compile command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/overlay_capture_path.h"
#include "app/overlay_preworker.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_autocompile.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_loader.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Checks which capture file is chosen and what the pre-worker then turns on. The base fixture
// builds top/project/bin/release in a temporary folder and clears the capture variables; tests
// place environment files in that tree and compare the resolved path. The derived fixture adds the
// overlay modules, whose state is process-wide like the environment, and so resets them around
// each test. The pre-worker test uses the same tree, where the capture store must land in the
// program folder.
class CapturePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("PSX_OVERLAY_CAPTURES");
        unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
        // The project sits two levels down so that tests can put files above it and still stay
        // inside the temporary folder.
        root_ = folder_.path() / "top" / "project";
        exe_ = root_ / "bin" / "release";
        fs::create_directories(exe_);
    }
    void TearDown() override
    {
        unsetenv("PSX_OVERLAY_CAPTURES");
        unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
    }
    fs::path resolve() const { return resolve_overlay_capture_path(root_, exe_, "GAME-1"); }
    // Creates the parent folders first, as a stream does not. The temporary stream closes at the
    // end of its statement, so the text is on disk before the path is resolved.
    static void write(const fs::path& p, const std::string& text)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    corvane_test::TempFolder folder_{"corvane_capture_path"};
    fs::path root_, exe_;
};

TEST_F(CapturePathTest, EnvironmentFilesInOrder)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // relative to the project root
        std::string expected;                                    // relative to the project root
    };
    // In row two .corvane.env has no capture key, so the search goes on to .env, where blanks and
    // the matching quotes fall away. A lone quote stays part of the name. A relative value counts
    // from the folder of the file that holds it: "roots" in bin/.corvane.env becomes
    // bin/roots/GAME-1/overlay_captures.json. In the last row b.json replaces a.json, although a
    // root value stands between them.
    const std::vector<Case> cases = {
        {"no setting: the program folder", {}, "bin/release/overlay_captures.json"},
        {".corvane.env with other keys only, then .env with quotes and blanks",
         {{".corvane.env", "OTHER=1\n"}, {".env", "# comment\n  PSX_OVERLAY_CAPTURES = \"caps/x.json\"  \n"}},
         "caps/x.json"},
        {"a quote at one end only stays", {{".env", "PSX_OVERLAY_CAPTURES='caps/y.json\n"}}, "'caps/y.json"},
        {"root value from the program folder's parent, relative to that folder",
         {{"bin/.corvane.env", "PSX_OVERLAY_CAPTURE_ROOT=roots\n"}}, "bin/roots/GAME-1/overlay_captures.json"},
        {"later lines override earlier ones and captures wins over root",
         {{".corvane.env", "PSX_OVERLAY_CAPTURES=a.json\nPSX_OVERLAY_CAPTURE_ROOT=r\nPSX_OVERLAY_CAPTURES=b.json\n"}},
         "b.json"},
    };
    for (const Case& c : cases) {
        // Clears the previous row's files. This list must name each file the rows use, or an old
        // one would answer for a later row; removing a file that is absent is no error.
        for (const char* f : {".corvane.env", ".env", "bin/.corvane.env"})
            fs::remove(root_ / f);
        for (const auto& [name, text] : c.files)
            write(root_ / name, text);
        EXPECT_EQ(resolve(), (root_ / c.expected).lexically_normal()) << c.what;
    }
}

// The program folder's .corvane.env files are looked for upwards in at most eight folders (the
// program folder counted), and never in or above a folder that others may write into.
TEST_F(CapturePathTest, ProgramFolderFilesUpwardsInEightPrivateFolders)
{
    const fs::path top = folder_.path() / "top";
    write(top / ".corvane.env", "PSX_OVERLAY_CAPTURES=caps.json\n");
    EXPECT_EQ(resolve(), top / "caps.json") << "above the project, four folders up";

    // Counted from d: d, c, b, a, release, bin, project, top. The file in top is therefore just
    // within the limit.
    const fs::path deep = exe_ / "a" / "b" / "c" / "d";  // top is the eighth folder from here
    fs::create_directories(deep);
    EXPECT_EQ(resolve_overlay_capture_path(root_, deep, "GAME-1"), top / "caps.json");
    // One folder higher the file is the ninth from deep and no longer counts, so the fallback in
    // deep itself is used. From the normal program folder it is only the fifth and is still found.
    fs::rename(top / ".corvane.env", folder_.path() / ".corvane.env");
    EXPECT_EQ(resolve_overlay_capture_path(root_, deep, "GAME-1"), deep / "overlay_captures.json") << "the ninth";
    EXPECT_EQ(resolve(), folder_.path() / "caps.json");

    // The project folder lies between the program folder and the file. Once others may write into
    // it, the upward search has to end below it, and the file above is not used.
    fs::permissions(root_, fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(resolve(), exe_ / "overlay_captures.json") << "behind a folder open to everyone";
    fs::permissions(root_, fs::perms::others_write, fs::perm_options::remove);
}

TEST_F(CapturePathTest, EnvironmentWinsOverEveryFile)
{
    write(folder_.path() / "top" / ".corvane.env", "PSX_OVERLAY_CAPTURES=/tmp/elsewhere.json\n");

    // The "." shows that the result comes back normalised. The folder abs does not exist yet;
    // resolving the path must create it.
    const fs::path absolute = folder_.path() / "abs" / "." / "c.json";
    setenv("PSX_OVERLAY_CAPTURES", absolute.c_str(), 1);
    // Both variables are set, and the root value must have no effect beside the full capture path.
    setenv("PSX_OVERLAY_CAPTURE_ROOT", "ignored", 1);
    write(root_ / ".corvane.env", "PSX_OVERLAY_CAPTURES=never.json\n");
    EXPECT_EQ(resolve(), absolute.lexically_normal());
    EXPECT_TRUE(fs::is_directory(folder_.path() / "abs"));
}

TEST_F(CapturePathTest, UncreatableFolderFallsBackToTheProgramFolder)
{
    // A regular file stands where the capture file's folder would have to be, so creating that
    // folder fails whatever the user's rights are.
    write(root_ / "file", "x");
    setenv("PSX_OVERLAY_CAPTURES", (root_ / "file" / "c.json").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve(), exe_ / "overlay_captures.json");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("corvane: cannot create overlay capture store"), std::string::npos);
}

class PreworkerTest : public CapturePathTest {
protected:
    void SetUp() override
    {
        // The base goes first because it creates exe_ and root_, which plan() hands on. TearDown
        // runs the other way round and calls the base last.
        CapturePathTest::SetUp();
        for (const char* v : {"PSX_OVERLAY_AUTOCOMPILE_CMD", "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CWD"})
            unsetenv(v);
        overlay_capture_test_reset();
        overlay_autocapture_test_reset();
        autocompile_test_reset();
        overlay_loader_test_reset();
    }
    void TearDown() override
    {
        for (const char* v : {"PSX_OVERLAY_AUTOCOMPILE_CMD", "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CWD"})
            unsetenv(v);
        overlay_capture_test_reset();
        autocompile_test_reset();
        overlay_loader_test_reset();
        CapturePathTest::TearDown();
    }
    OverlayPreworkerPlan plan() const
    {
        OverlayPreworkerPlan p;
        p.exe_dir = exe_;
        p.project_root = root_;
        p.game_id = "GAME-1";
        return p;
    }
};

TEST_F(PreworkerTest, CompileCommandSwitchesAutocaptureOn)
{
    struct Case {
        const char* what;
        bool configured;
        const char* env_cmd;
        const char* env_off;
        bool enabled;
    };
    // The environment's command works without a configured one. Of the two values tried for the
    // off switch only "1" turns compiling off, and it beats both sources of a command; "0" leaves
    // it on.
    const Case cases[] = {
        {"nothing configured and no tool chain", false, nullptr, nullptr, false},
        {"a configured command", true, nullptr, nullptr, true},
        {"the environment's command", false, "true", nullptr, true},
        {"switched off with 1, even with a command from the environment", true, "true", "1", false},
        {"0 does not switch it off", true, nullptr, "0", true},
    };
    for (const Case& c : cases) {
        // Without these resets a command switched on in one row would still be configured in the
        // next, and a row that expects "off" would fail.
        overlay_autocapture_test_reset();
        autocompile_test_reset();
        overlay_loader_test_reset();
        // Each line sets or removes its variable, so a null in the table means unset and not
        // empty.
        c.env_cmd ? setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", c.env_cmd, 1) : unsetenv("PSX_OVERLAY_AUTOCOMPILE_CMD");
        c.env_off ? setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", c.env_off, 1) : unsetenv("PSX_OVERLAY_AUTOCOMPILE_OFF");
        OverlayPreworkerPlan p = plan();
        p.has_autocompile_cmd = c.configured;
        // The command text is filled in for every row, yet row one must stay off:
        // has_autocompile_cmd decides whether it counts. "true" is the shell command that does
        // nothing and succeeds.
        p.autocompile_cmd = "true";
        // A single address, which gives the "1 entry" in the message expected below.
        p.native_block = {0x80100000};
        testing::internal::CaptureStdout();
        overlay_preworker_run(p);
        const std::string out = testing::internal::GetCapturedStdout();
        uint32_t enabled = 0;
        overlay_autocapture_get_status(&enabled, nullptr, nullptr);
        // Autocapture and the compile command must agree: captures are switched on exactly when
        // there is a command to compile them.
        EXPECT_EQ(enabled != 0, c.enabled) << c.what;
        EXPECT_EQ(autocompile_configured() != 0, c.enabled) << c.what;
        // The blocklist and the capture store are reported in every row, also where compiling is
        // off.
        EXPECT_NE(out.find("corvane: overlay native blocklist seeded with 1 entry\n"), std::string::npos) << c.what;
        EXPECT_NE(out.find("corvane: additive overlay capture store = " + (exe_ / "overlay_captures.json").string()),
                  std::string::npos)
            << c.what;
    }
}

}  // namespace
