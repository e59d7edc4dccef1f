/*
 * Checks how one-line path files are read and written, which folder the program writes to, and how
 * names are looked up beside and above the program. The fixture gives each test a temporary folder
 * with an empty bin folder that serves as both program folder and state folder. The test that
 * needs the two apart gets a second pair from runtime_folders_for and compares it with the
 * fixture's own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/runtime_files.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

class RuntimeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Equal folders are the writable case: what is written through folders_ lands in bin, and
        // creating exe_dir covers both.
        folders_ = {tmp_.path() / "bin", tmp_.path() / "bin"};
        fs::create_directories(folders_.exe_dir);
    }

    TempFolder tmp_;
    RuntimeFolders folders_;
};

TEST_F(RuntimeFiles, SidecarFirstLineWithoutItsLineEnds)
{
    // Only the first line counts, and every carriage return at its end goes: "a/b.bin\r\r\nx"
    // gives "a/b.bin". A leading newline makes that line empty even though a path follows. Spaces
    // and tabs stay, since they can belong to a file name.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b.bin\r\r\nx", "a/b.bin"},
        {"a/b.bin", "a/b.bin"},
        {"\nsecond/line.bin\n", ""},
        {" spaced.bin \n", " spaced.bin "},
        {"\t/tab.bin\r\n", "\t/tab.bin"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        tmp_.write("bin/disc.cfg", text);
        EXPECT_EQ(read_cached_path(folders_, "disc.cfg"), expected) << testing::PrintToString(std::string(text));
    }
    EXPECT_EQ(read_cached_path(folders_, "bios.cfg"), "") << "a missing sidecar reads as empty";
}

TEST_F(RuntimeFiles, WritingASidecarReplacesIt)
{
    write_cached_path(folders_, "bios.cfg", "/first/path.bin");
    write_cached_path(folders_, "bios.cfg", "/second/path.bin");
    // The raw bytes pin the one newline the writer adds, which the reader strips and so cannot
    // show.
    EXPECT_EQ(TempFolder::read(folders_.exe_dir / "bios.cfg"), "/second/path.bin\n");
    EXPECT_EQ(read_cached_path(folders_, "bios.cfg"), "/second/path.bin");
}

// Where the program's folder cannot be written, its files go to the user's configuration folder
// and are read from there first; the program folder's copy is still read until one is written.
TEST_F(RuntimeFiles, UnwritableProgramFolderUsesTheUserConfigFolder)
{
    tmp_.write("bin/bios.cfg", "/shipped.bin\n");
    // Nothing creates this folder here, so it has to be made before the write below can succeed.
    const fs::path config_home = tmp_.path() / "config";
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    testing::internal::CaptureStdout();
    // The false argument alone marks the folder as unwritable. The real bin keeps its permissions,
    // so the result does not depend on the user running the test.
    const RuntimeFolders folders = runtime_folders_for(folders_.exe_dir, false);
    runtime_folders_for(folders_.exe_dir, false);
    const std::string notice = testing::internal::GetCapturedStdout();
    ::unsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(folders.state_dir, config_home / "corvane");
    // Equal first and last positions mean at most one occurrence. With none, both are npos and
    // still equal, so the next check is needed too.
    EXPECT_EQ(notice.find("not writable"), notice.rfind("not writable")) << "one notice";
    EXPECT_NE(notice.find("not writable"), std::string::npos);
    EXPECT_EQ(read_cached_path(folders, "bios.cfg"), "/shipped.bin");
    write_cached_path(folders, "bios.cfg", "/chosen.bin");
    EXPECT_EQ(TempFolder::read(config_home / "corvane/bios.cfg"), "/chosen.bin\n");
    EXPECT_EQ(read_cached_path(folders, "bios.cfg"), "/chosen.bin");
    // Neither folder holds a settings.toml, and the path still points into the state folder.
    EXPECT_EQ(sidecar_cfg_path(folders, "settings.toml"), config_home / "corvane/settings.toml");
    EXPECT_EQ(TempFolder::read(folders_.exe_dir / "bios.cfg"), "/shipped.bin\n") << "the program folder is untouched";
    EXPECT_EQ(runtime_folders_for(folders_.exe_dir, true).state_dir, folders_.exe_dir);

    // The folders the program makes beside itself follow the same rule; one that is already there
    // and can be written is kept.
    EXPECT_EQ(runtime_folder_to_write(folders, "mods"), config_home / "corvane/mods");
    fs::create_directories(folders_.exe_dir / "cache");
    // The folder is kept although this pair was built as unwritable, so an existing folder is
    // judged by itself and not by that flag.
    EXPECT_EQ(runtime_folder_to_write(folders, "cache"), folders_.exe_dir / "cache");
    EXPECT_EQ(runtime_folder_to_write(folders_, "mods"), folders_.exe_dir / "mods");
}

TEST_F(RuntimeFiles, UpwardSearch)
{
    tmp_.write("project/game.toml", "");
    fs::create_directories(tmp_.path() / "project/a/b/c");
    fs::create_directories(tmp_.path() / "project/bios");
    const fs::path deep = tmp_.path() / "project/a/b/c";
    // The result is the folder that holds the match, not the match itself.
    EXPECT_EQ(find_upward(deep, "game.toml"), tmp_.path() / "project");
    EXPECT_EQ(find_upward(tmp_.write("project/a/b/c/file.txt", ""), "game.toml"), tmp_.path() / "project")
        << "a file starts the search at its folder";
    EXPECT_EQ(find_upward(deep, "bios"), tmp_.path() / "project") << "a folder is found as well";
    EXPECT_EQ(find_upward(deep, "nothing.here"), fs::path());

    // The climb ends after eight folders ...
    fs::path deeper = tmp_.path() / "project";
    // The start folder and the seven above it use up the eight, so project, which holds game.toml,
    // would be the ninth.
    for (int i = 0; i < 8; ++i)
        deeper /= "d";
    fs::create_directories(deeper);
    EXPECT_EQ(find_upward(deeper, "game.toml"), fs::path());
    // ... and at a folder that anyone may write to.
    tmp_.write("shared/game.toml", "");
    fs::create_directories(tmp_.path() / "shared/inst/bin");
    ::chmod((tmp_.path() / "shared").c_str(), 0777);
    // The file is only two levels up, well inside the limit, so the open permissions alone stop
    // the search.
    EXPECT_EQ(find_upward(tmp_.path() / "shared/inst/bin", "game.toml"), fs::path());
}

TEST_F(RuntimeFiles, ExistingRuntimePaths)
{
    const fs::path beside = tmp_.write("bin/game.toml", "");
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", folders_.exe_dir), beside);
    const fs::path above = tmp_.write("settings.toml", "");
    // The file lies in the parent of bin, so a relative name is also looked for above the given
    // folder.
    EXPECT_EQ(resolve_existing_runtime_path("settings.toml", folders_.exe_dir), above);
    EXPECT_EQ(resolve_existing_runtime_path(beside.string(), "/nowhere"), beside);
    EXPECT_EQ(resolve_existing_runtime_path((tmp_.path() / "bin/missing.toml").string(), folders_.exe_dir), fs::path())
        << "an absolute path that does not exist is not searched for";
    // Joined to the folder, an empty name would give the folder itself, which exists; the answer
    // must still be empty.
    EXPECT_EQ(resolve_existing_runtime_path("", folders_.exe_dir), fs::path());
}

TEST(ExeDir, TheRunningProgramsFolder)
{
    // Without argv there is no name to go by, so the folder comes from the link Linux keeps to the
    // running executable.
    EXPECT_EQ(exe_dir_from_argv(nullptr), fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
