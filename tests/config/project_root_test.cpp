/*
 * Checks two functions against real files: one climbs from a game file to the folder holding a
 * project marker, the other sets a boolean in the [controller] table by editing the file's text.
 * The root tests compare the folder returned, with the game file's own folder as the result when
 * no marker is accepted. The rewrite tests compare the whole file afterwards, so lines that should
 * stay as they were are checked along with the changed one, and refusals are checked for leaving
 * the path as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "config/controller_rewrite.h"
#include "config/project_root.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using CorvaneV4::find_project_root;
using CorvaneV4::upsert_game_toml_controller_bool;
using corvane_test::TempFolder;

namespace {

TEST(ProjectRoot, NearestMarkerWithinEightFolders)
{
    TempFolder tmp;
    const fs::path root = tmp.path() / "src";
    fs::create_directories(root / ".git");
    // The folder c is searched first, then b, a and src, so the marker is found at the fourth
    // folder.
    const fs::path game = tmp.write("src/a/b/c/game.toml", "");
    EXPECT_EQ(find_project_root(game), root);

    // Both markers in one folder: still that folder.
    tmp.write("src/CMakeLists.txt", "");
    EXPECT_EQ(find_project_root(game), root);

    // Nine levels up is beyond the search: the file's own folder.
    const fs::path deep = tmp.write("src/1/2/3/4/5/6/7/8/game.toml", "");
    EXPECT_EQ(find_project_root(deep), deep.parent_path());
}

TEST(ProjectRoot, FileInFilesystemRootYieldsRoot)
{
    // The root folder is its own parent, so the climb has to end there; the file itself need not
    // exist.
    EXPECT_EQ(find_project_root("/corvane-no-such-game.toml"), fs::path("/"));
}

TEST(ProjectRoot, NeverClimbsIntoAFolderOthersCanWrite)
{
    TempFolder tmp;
    const fs::path shared = tmp.path() / "shared";
    fs::create_directories(shared / "game");
    tmp.write("shared/.gitignore", "");
    const fs::path game = tmp.write("shared/game/game.toml", "");
    // This runs before the mode changes and shows that .gitignore counts as a marker, so the
    // different result below comes from the permissions alone.
    EXPECT_EQ(find_project_root(game), shared);

    ::chmod(shared.c_str(), 0777);
    // Mode 0777 lets any user create a marker in the folder, so its marker no longer counts and
    // the game file's own folder is returned.
    EXPECT_EQ(find_project_root(game), game.parent_path());
}

class ControllerRewrite : public ::testing::Test {
protected:
    std::string rewrite(const std::string& before, std::string_view key, bool value)
    {
        const fs::path file = tmp_.write("game.toml", before);
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(upsert_game_toml_controller_bool(file, key, value));
        return TempFolder::read(file);
    }
    TempFolder tmp_;
};

TEST_F(ControllerRewrite, EditsTheTableInPlace)
{
    struct Row {
        const char* what;
        const char* before;
        const char* after;
    };
    // Each row sets the key to false. A missing table is appended after a blank line and ends with
    // a newline. A missing key goes after the last non-blank line of its table, before the blank
    // line that separates the next one. A replaced line loses its indentation and trailing
    // comment. If the key is added after a last line that had no newline, the result has none
    // either.
    const Row rows[] = {
        {"no table, no final newline", "[game]\nname = \"x\"",
         "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = false\n"},
        {"value and comment replaced", "[controller]\n  multitap_analog = true # keep\n[video]\n",
         "[controller]\nmultitap_analog = false\n[video]\n"},
        {"no blanks around equals", "[controller]\nmultitap_analog=true\n", "[controller]\nmultitap_analog = false\n"},
        {"commented key is not the key",
         "[controller]\ndeadzone = 10\n# multitap_analog = true\n\n[video]\n",
         "[controller]\ndeadzone = 10\n# multitap_analog = true\nmultitap_analog = false\n\n[video]\n"},
        {"longer key is not the key", "[controller]\nmultitap_analog_extra = true",
         "[controller]\nmultitap_analog_extra = true\nmultitap_analog = false"},
        {"empty table", "[controller]\n\n[video]\n", "[controller]\nmultitap_analog = false\n\n[video]\n"},
        {"double-bracket and spaced headers do not match", "[[controller]]\n[ controller ]\n",
         "[[controller]]\n[ controller ]\n\n[controller]\nmultitap_analog = false\n"},
        {"CR LF becomes LF", "[controller]\r\nmultitap_analog = true\r\nlock_mode = true\r\n",
         "[controller]\nmultitap_analog = false\nlock_mode = true\n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(rewrite(row.before, "multitap_analog", false), row.after) << row.what;
}

TEST_F(ControllerRewrite, MissingFileIsCreated)
{
    const fs::path file = tmp_.path() / "game.toml";
    ASSERT_TRUE(upsert_game_toml_controller_bool(file, "multitap_analog", true));
    // A missing file is treated as empty text, and the blank line put before an appended table
    // becomes its first line.
    EXPECT_EQ(TempFolder::read(file), "\n[controller]\nmultitap_analog = true\n");
}

TEST_F(ControllerRewrite, EmptyKeyOrUnwritableFolderFails)
{
    const fs::path file = tmp_.write("game.toml", "[controller]\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, "", true));
    // The empty key must be refused before anything is written.
    EXPECT_EQ(TempFolder::read(file), "[controller]\n");
    // The parent folder does not exist, and the function fails instead of creating it.
    EXPECT_FALSE(upsert_game_toml_controller_bool(tmp_.path() / "no_such_folder" / "game.toml", "k", true));
}

// Something at the path that cannot be read as a file (here a socket, which no process may open;
// also what an unreadable file is to a plain user) is left in place, not replaced by a file holding
// only the table.
TEST_F(ControllerRewrite, UnreadableFileIsNotReplaced)
{
    const fs::path file = tmp_.path() / "game.toml";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The length must be strictly less than the array size, because strcpy also writes the
    // terminating zero.
    ASSERT_LT(file.string().size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, file.c_str());
    // Binding is what creates the socket entry at the path.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, "multitap_analog", true));
    EXPECT_TRUE(fs::is_socket(file));
    ::close(sock);
}

TEST_F(ControllerRewrite, ReadOnlyFileIsNotReplaced)
{
    // Permission bits do not stop the superuser from writing, so the refusal could not be
    // observed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may write any file";
    const fs::path file = tmp_.write("game.toml", "[controller]\n");
    ::chmod(file.c_str(), 0444);
    // The folder is still writable, so swapping in a new file would succeed; the refusal has to
    // come from the file's own mode.
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, "multitap_analog", true));
    EXPECT_EQ(TempFolder::read(file), "[controller]\n");
}

}  // namespace
