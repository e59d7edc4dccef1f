// The pickers' type checks (the dialog's: last extension only; the built-in browser's: name endings)
// and the built-in browser's listing and delivery, for the launcher's own picks and other screens',
// and its path to write for a new file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_file_browser.h"
#include "launcher/model/launcher_model_media.h"
#include "platform/launcher_pick_file.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/fake_file_dialog.h"
#include "tests/support/temp_folder.h"

namespace {

// Case is ignored, and both slashes and backslashes end a folder name. In C:\my.dir\image the dot
// belongs to the folder, so the path has no extension: *.cue refuses it while *.* still lets it
// through.
TEST(PickFile, LastExtensionMustMatchAPattern)
{
    const char* const discs[] = {"*.cue", "*.chd"};
    const char* const any[] = {"*.cue", "*.*"};
    const char* const star[] = {"*"};
    // A null entry and an empty one must be stepped over. A filter with nothing left differs from
    // no filter: this one refuses /g/a.cue, whereas a null list with count 0 accepts /g/a.bin.
    const char* const blank[] = {nullptr, ""};
    const char* const tar[] = {"*.tar.gz", "gz"};
    const struct {
        const char* path;
        const char* const* patterns;
        size_t count;
        bool ok;
    } cases[] = {
        {"D:\\games\\disc.Cue", discs, 2, true},
        {"/g/A.CHD", discs, 2, true},
        {"D:\\games\\disc.bin", discs, 2, false},
        {"/g/cue", discs, 2, false},              // no extension
        {"C:\\my.dir\\image", discs, 2, false},   // a folder's dot is no extension
        {"C:\\my.dir\\image", any, 2, true},
        {"/g/README", star, 1, true},
        {"/g/a.cue", blank, 2, false},            // nothing usable in the filter refuses all
        {"/g/a.tar.gz", tar, 2, false},           // only the last extension counts
        {"/g/a.bin", nullptr, 0, true},           // no filter
        {nullptr, discs, 2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_pick_file_matches(c.path, c.patterns, c.count), c.ok) << (c.path ? c.path : "null");
}

// The fake stands ready with an acceptable answer and status 0, so the false results come from the
// buffer check. The empty argument list shows that the check runs before a dialog is started.
TEST(PickFile, NoBufferShowsNoDialog)
{
    corvane_test::FakeFileDialog dialog;
    dialog.answer("/g/disc.cue\n", 0);
    const char* const patterns[] = {"*.cue"};
    char buf[8];
    EXPECT_FALSE(launcher_pick_file("t", patterns, 1, "f", nullptr, 8));
    EXPECT_FALSE(launcher_pick_file("t", patterns, 1, "f", buf, 0));
    EXPECT_TRUE(dialog.args().empty());
}

// The answer loses its trailing newline, is checked for type, and is copied if the path and its
// terminator fit. /g/a.cue has 8 characters plus the terminator, so a capacity of 9 takes it; the
// 18 characters of /g/a-long-name.cue do not fit in 8 and are refused, not shortened.
TEST(PickFile, TheDialogsAnswerIsCheckedAndCopiedWhole)
{
    corvane_test::FakeFileDialog dialog;
    const char* const discs[] = {"*.cue", "*.chd"};
    const struct {
        const char* answer;
        int status;
        // Passed in place of sizeof buf to try small buffers, so no row may exceed the 64 bytes
        // that buf has.
        size_t cap;
        const char* result;  // nullptr: refused, the buffer left empty
    } cases[] = {
        {"/g/Disc.CUE\n", 0, 64, "/g/Disc.CUE"},
        {"/g/disc.bin\n", 0, 64, nullptr},          // the wrong type is refused
        {"/g/a-long-name.cue\n", 0, 8, nullptr},    // cut to the buffer it would name another file
        {"/g/a.cue\n", 0, 9, "/g/a.cue"},           // exactly fits with its terminator
        {"", 1, 64, nullptr},                       // cancelled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        dialog.answer(c.answer, c.status);
        // Filled beforehand so that a refusal must empty the buffer; a picker that merely returned
        // false would leave the old text behind.
        char buf[64] = "stale";
        EXPECT_EQ(launcher_pick_file("Change PlayStation disc", discs, 2, "PlayStation disc images", buf, c.cap),
                  c.result != nullptr);
        EXPECT_STREQ(buf, c.result != nullptr ? c.result : "");
    }
    // One command line is expected after five picks, so the fake reports the latest run, not a
    // running log.
    EXPECT_EQ(dialog.args(), (std::vector<std::string>{"--file-selection", "--title=Change PlayStation disc",
                                                       "--file-filter=PlayStation disc images | *.cue *.chd"}));
}

// The other pickers: a folder, a path to write and any game file, each the dialog of its kind; the
// tried pick tells a dialog that cannot be shown (-1) from one cancelled (0).
TEST(PickFile, FolderSaveRomAndTriedPicks)
{
    char buf[64] = "stale";
    EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, nullptr, 8), -1) << "no buffer";
    {
        corvane_test::NoFileDialog no_dialog;
        EXPECT_EQ(launcher_native_file_picker_available(), 0);
        EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, buf, sizeof buf), -1);
        // A false return could also mean a cancelled dialog, so the optional last argument reports
        // that none could be shown.
        bool no = false;
        EXPECT_FALSE(launcher_pick_folder(nullptr, buf, sizeof buf, &no));
        EXPECT_TRUE(no);
    }
    corvane_test::FakeFileDialog dialog;
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
    dialog.answer("", 1);
    EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, buf, sizeof buf), 0) << "cancelled";

    dialog.answer("/packs/hd\n", 0);
    EXPECT_TRUE(launcher_pick_folder(nullptr, buf, sizeof buf));
    EXPECT_STREQ(buf, "/packs/hd");
    EXPECT_EQ(dialog.args(), (std::vector<std::string>{"--file-selection", "--directory", "--title=Select folder"}));

    const char* const cards[] = {"*.mcd"};
    // The path names a file still to be created, so it is accepted without one being there. The
    // null title becomes Save file.
    dialog.answer("/cards/new.mcd\n", 0);
    EXPECT_TRUE(launcher_pick_save_file(nullptr, cards, 1, "PS1 memory card (.mcd)", buf, sizeof buf));
    EXPECT_STREQ(buf, "/cards/new.mcd");
    EXPECT_EQ(dialog.args(), (std::vector<std::string>{"--file-selection", "--save", "--title=Save file",
                                                       "--file-filter=PS1 memory card (.mcd) | *.mcd"}));

    dialog.answer("/games/any.file\n", 0);
    EXPECT_TRUE(launcher_pick_rom(buf, sizeof buf));
    EXPECT_STREQ(buf, "/games/any.file");
    EXPECT_EQ(dialog.args(), (std::vector<std::string>{"--file-selection", "--title=Select game file"}));
}

// Where the desktop's dialog can be shown the launcher's Browse uses it: the answer goes to the
// model by kind and the built-in browser stays closed; a refused or cancelled pick does nothing more.
TEST(LauncherPickers, TheDesktopDialogServesTheBrowseWhenItCanBeShown)
{
    corvane_test::TempFolder tmp("corvane_pickers");
    const std::string disc = tmp.write("game.cue", "FILE \"game.bin\" BINARY\n").string();
    KeelLauncherCGameInfo info = launcher_test::psx_game_info();
    auto model = launcher_test::make_model(&info);
    const char* const patterns[] = {"*.cue", "*.bin"};
    corvane_test::FakeFileDialog dialog;
    // The picker state is a global shared with the other tests; without this reset the open checks
    // below could see what an earlier one left.
    g_rom_picker = BuiltinPicker{};

    dialog.answer(tmp.write("notes.txt", "").string() + "\n", 0);
    request_file_picker(model.get(), kPickGameMedia, "Select Disc", patterns, 2, "PlayStation disc (.cue/.bin)", false);
    EXPECT_EQ(model->rom_path[0], '\0') << "a refused type is not delivered";
    dialog.answer("", 1);
    request_file_picker(model.get(), kPickGameMedia, "Select Disc", patterns, 2, "PlayStation disc (.cue/.bin)", false);
    EXPECT_FALSE(g_rom_picker.open) << "a cancelled dialog opens no browser";

    dialog.answer(disc + "\n", 0);
    request_file_picker(model.get(), kPickGameMedia, "Select Disc", patterns, 2, "PlayStation disc (.cue/.bin)", false);
    EXPECT_STREQ(model->rom_path, disc.c_str());
    EXPECT_FALSE(g_rom_picker.open);
    EXPECT_EQ(dialog.args(), (std::vector<std::string>{"--file-selection", "--title=Select Disc",
                                                       "--file-filter=PlayStation disc (.cue/.bin) | *.cue *.bin"}));

    // Another screen's new file gets the patterns' first extension when the typed name has none.
    std::string got;
    const char* const cards[] = {"*.mcd"};
    dialog.answer((tmp.path() / "fresh").string() + "\n", 0);
    // The typed name fresh has no extension, so *.mcd turns it into fresh.mcd before the callback
    // sees it. The callback runs inside the request itself, which is why got can be checked
    // straight afterwards.
    request_other_picker(model.get(), "Create new memory card", cards, 1, "PS1 memory card (.mcd)", kPickPathToWrite,
                         nullptr, [&got](LauncherModel*, const char* path) { got = path; });
    EXPECT_EQ(got, (tmp.path() / "fresh.mcd").string());
    EXPECT_FALSE(g_rom_picker.open);
}

// Holding no_dialog for the life of the fixture makes requests fall through to the built-in
// browser. info is declared before model because members are initialised in that order and
// make_model is given its address.
struct BuiltinBrowser : ::testing::Test {
    corvane_test::NoFileDialog no_dialog;
    corvane_test::TempWorkingFolder cwd{"corvane_browser"};
    KeelLauncherCGameInfo info = launcher_test::psx_game_info();
    std::unique_ptr<LauncherModel> model = launcher_test::make_model(&info);
    const char* const disc_patterns[2] = {"*.CUE", "*.bin"};
    // The global picker outlives the fixture; without the reset its folder, selection and open
    // flag would carry over into the next test.
    void TearDown() override { g_rom_picker = BuiltinPicker{}; }
};

// A leading star is dropped and the rest is compared with the end of the name, ignoring case.
// Further wildcards are plain characters, so g?me.cue and *.c*e miss game.cue. An empty list or
// empty pattern accepts the name, unlike the dialog's check, where blank entries refuse; *.*
// accepts README although it has no dot.
TEST_F(BuiltinBrowser, MatchesNameEndingsInAnyCase)
{
    const struct {
        std::vector<std::string> patterns;
        const char* name;
        bool ok;
    } cases[] = {
        {{"*.cue"}, "Game.CUE", true}, {{"*.CUE"}, "game.cue", true}, {{"*.cue"}, "game.bin", false},
        {{"*.*"}, "README", true},     {{}, "anything", true},        {{"game.cue"}, "GAME.CUE", true},
        {{"g?me.cue"}, "game.cue", false}, {{"*.c*e"}, "game.cue", false}, {{""}, "x", true},
    };
    for (const auto& c : cases) {
        g_rom_picker.patterns = c.patterns;
        EXPECT_EQ(builtin_picker_matches(c.name), c.ok) << c.name;
    }
}

// Folders come ahead of files and each group is sorted by name, so zeta precedes A.bin. Folders
// skip the type check, while notes.txt fits neither pattern and is left out.
TEST_F(BuiltinBrowser, ListsFoldersFirstThenMatchingFilesByName)
{
    const std::filesystem::path root = cwd.path();
    cwd.write("b.cue", "");
    cwd.write("A.bin", "");
    cwd.write("notes.txt", "");
    std::filesystem::create_directory(root / "zeta");
    std::filesystem::create_directory(root / "Alpha");
    const std::string disc = cwd.write("a.cue", "").string();
    // Opening stores the patterns that the listing filters by, so it has to come first. The null
    // title falls back to the one for game media.
    open_builtin_file_picker(model.get(), kPickGameMedia, nullptr, disc_patterns, 2, "discs", false);
    EXPECT_EQ(g_rom_picker.title, "Select game file");
    std::string error;
    std::vector<std::string> names;
    for (const PickerEntry& e : builtin_picker_list(root.string(), &error))
        names.push_back(e.path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", "A.bin", "a.cue", "b.cue"}));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(builtin_picker_list((root / "missing").string(), &error).empty());
    EXPECT_EQ(error, "Unable to open this folder.");
}

// The refused rows fail in different ways: game.txt exists but has the wrong type, the working
// folder is not a file, and gone.cue has the right ending but does not exist. The browser starts
// from the model's current disc, so that is set before opening.
TEST_F(BuiltinBrowser, UseSelectedDeliversOnlyAnExistingMatchingFile)
{
    const std::string disc = cwd.write("game.cue", "").string();
    cwd.write("game.txt", "");
    launcher_model_set_rom(model.get(), disc.c_str());
    open_builtin_file_picker(model.get(), kPickGameMedia, "Select Disc", disc_patterns, 2, nullptr, false);
    EXPECT_EQ(g_rom_picker.selection, disc);  // a start file is preselected
    EXPECT_EQ(g_rom_picker.folder, cwd.path().string());
    const struct {
        std::string selection;
        bool taken;
    } cases[] = {{(cwd.path() / "game.txt").string(), false},
                 {cwd.path().string(), false},
                 {(cwd.path() / "gone.cue").string(), false},
                 {disc, true}};
    for (const auto& c : cases) {
        g_rom_picker.open = true;
        g_rom_picker.selection = c.selection;
        EXPECT_EQ(builtin_picker_use_selected(model.get()), c.taken) << c.selection;
        EXPECT_EQ(g_rom_picker.open, !c.taken);
        if (!c.taken) {
            EXPECT_EQ(g_rom_picker.error, "Select an existing file matching this game's file types.");
        }
    }
    EXPECT_STREQ(model->rom_path, disc.c_str());
    builtin_picker_up();
    EXPECT_EQ(g_rom_picker.folder, cwd.path().parent_path().string());
    builtin_picker_enter_folder((cwd.path() / "missing").string());
    EXPECT_EQ(g_rom_picker.error, "That folder does not exist or cannot be opened.");
}

TEST_F(BuiltinBrowser, RequestOpensTheBrowserTitledByKindAtHome)
{
    const std::string home = cwd.path().string();
    // HOME points at the test's own folder so that the expected start is known. The two variables
    // cleared next could otherwise bring in values from the calling environment.
    setenv("HOME", home.c_str(), 1);
    unsetenv("KEEL_DISC_HINT");
    unsetenv("KEEL_APPIMAGE_PATH");
    const struct {
        BuiltinPickerKind kind;
        const char* title;
    } cases[] = {{kPickBios, "Select BIOS file"},
                 {kPickToolchainArchive, "Select toolchain zip"},
                 {kPickGameMedia, "Select game file"}};
    // Nothing resets the picker between rows, so each request must replace the kind and title left
    // by the one before. The model has no disc yet, so there is no file to preselect.
    for (const auto& c : cases) {
        request_file_picker(model.get(), c.kind, nullptr, nullptr, 0, nullptr, true);
        EXPECT_TRUE(g_rom_picker.open);
        EXPECT_TRUE(g_rom_picker.embedded);
        EXPECT_EQ(g_rom_picker.kind, c.kind);
        EXPECT_EQ(g_rom_picker.title, c.title);
        EXPECT_EQ(g_rom_picker.folder, home);
        EXPECT_TRUE(g_rom_picker.selection.empty());
    }
    // A toolchain archive goes to the model's archive path, not to its disc.
    const char* const zips[] = {"*.zip"};
    const std::string zip = cwd.write("tools.zip", "").string();
    request_file_picker(model.get(), kPickToolchainArchive, nullptr, zips, 1, "Toolchain zip archives", true);
    // Written after the request and before the pick, so finding it empty below shows that
    // delivering the archive clears an old error.
    std::strcpy(model->error, "stale");
    g_rom_picker.selection = zip;
    EXPECT_TRUE(builtin_picker_use_selected(model.get()));
    EXPECT_STREQ(model->toolchain_archive, zip.c_str());
    EXPECT_STREQ(model->error, "");
    EXPECT_EQ(model->rom_path[0], '\0');
}

// These picks are handed to a callback instead of being stored in the model. The mode given with
// the request decides what is valid: a file pick delivers the selection, a folder pick delivers
// the folder on view.
TEST_F(BuiltinBrowser, OtherScreensPicksGoToTheirCallerAndRefuseTheWrongKind)
{
    const std::filesystem::path root = cwd.path();
    std::filesystem::create_directory(root / "packs");
    const std::string pack = cwd.write("packs/hud.psxmod", "").string();
    cwd.write("packs/notes.txt", "");
    std::filesystem::create_directory(root / "packs/old");
    std::string got;
    const auto keep = [&got](LauncherModel*, const char* path) { got = path; };
    const char* const packages[] = {"*.psxmod"};

    // A file pick starts at the caller's file, lists matching files, and refuses a folder.
    request_other_picker(model.get(), "Install Mod Package", packages, 1, "mod packages", kPickExistingFile,
                         pack.c_str(), keep);
    EXPECT_TRUE(g_rom_picker.open);
    EXPECT_EQ(g_rom_picker.kind, kPickOther);
    EXPECT_EQ(g_rom_picker.title, "Install Mod Package");
    EXPECT_EQ(g_rom_picker.folder, (root / "packs").string());
    std::string error;
    std::vector<std::string> names;
    for (const PickerEntry& e : builtin_picker_list(g_rom_picker.folder, &error))
        names.push_back(e.path.filename().string());
    // The folder old is listed without matching *.psxmod, so it can still be entered; notes.txt is
    // filtered out.
    EXPECT_EQ(names, (std::vector<std::string>{"old", "hud.psxmod"}));
    const struct {
        std::string selection;
        bool taken;
    } files[] = {{(root / "packs/old").string(), false}, {(root / "packs/notes.txt").string(), false}, {pack, true}};
    for (const auto& c : files) {
        SCOPED_TRACE(c.selection);
        got.clear();
        g_rom_picker.open = true;
        g_rom_picker.selection = c.selection;
        EXPECT_EQ(builtin_picker_use_selected(model.get()), c.taken);
        EXPECT_EQ(got, c.taken ? pack : "");
        if (!c.taken) {
            EXPECT_EQ(g_rom_picker.error, "Select an existing file of the types shown.");
        }
    }
    EXPECT_EQ(model->rom_path[0], '\0') << "another screen's pick never becomes the disc";

    // A folder pick lists folders only and answers with the folder shown.
    request_other_picker(model.get(), "Owner files", nullptr, 0, nullptr, kPickFolder, (root / "packs").c_str(), keep);
    // The loop below appends, so the names from the file listing have to go first.
    names.clear();
    for (const PickerEntry& e : builtin_picker_list(g_rom_picker.folder, &error))
        names.push_back(e.path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"old"}));
    // Entering a missing folder still makes it the folder shown, so the pick is refused instead of
    // delivering packs, the last good one.
    builtin_picker_enter_folder((root / "gone").string());
    EXPECT_FALSE(builtin_picker_use_selected(model.get()));
    EXPECT_EQ(g_rom_picker.error, "Select an existing folder.");
    got.clear();
    builtin_picker_enter_folder((root / "packs/old").string());
    EXPECT_TRUE(builtin_picker_use_selected(model.get()));
    EXPECT_EQ(got, (root / "packs/old").string());
    EXPECT_FALSE(g_rom_picker.open);
}

// A typed name is taken relative to the folder shown unless it is absolute, and gets an extension
// if it has none. The file may or may not exist, but its folder must, and the result must not
// itself be a folder.
TEST_F(BuiltinBrowser, APathToWriteIsANewNameInAnExistingFolder)
{
    const std::filesystem::path root = cwd.path();
    std::filesystem::create_directory(root / "cards");
    std::filesystem::create_directory(root / "cards/old.mcd");  // a folder that looks like a card
    const std::string existing = cwd.write("cards/slot1.mcd", "").string();
    cwd.write("cards/notes.txt", "");
    std::string got;
    const auto keep = [&got](LauncherModel*, const char* path) { got = path; };
    // The order counts: the first pattern supplies the extension for a bare name, so fresh becomes
    // fresh.mcd and not fresh.mcr.
    const char* const cards[] = {"*.mcd", "*.mcr", "*.mc"};

    // The start file gives the folder but is not preselected; the card files are listed.
    request_other_picker(model.get(), "Create new memory card", cards, 3, "PS1 memory card (.mcd)",
                         kPickPathToWrite, existing.c_str(), keep);
    EXPECT_EQ(g_rom_picker.folder, (root / "cards").string());
    EXPECT_EQ(g_rom_picker.selection, "");
    std::string error;
    std::vector<std::string> names;
    for (const PickerEntry& e : builtin_picker_list(g_rom_picker.folder, &error))
        names.push_back(e.path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"old.mcd", "slot1.mcd"}));

    const std::string cards_dir = (root / "cards").string();
    const struct {
        std::string typed;
        std::string delivered;  // empty: refused with `error`
        const char* error;
    } cases[] = {
        {"fresh", cards_dir + "/fresh.mcd", ""},              // the card extension is added
        {"fresh.mcr", cards_dir + "/fresh.mcr", ""},          // an extension of its own is kept
        {"backup.bin", cards_dir + "/backup.bin", ""},        // also one of another type
        {existing, existing, ""},                             // the model asks before replacing it
        {(root / "elsewhere.mc").string(), (root / "elsewhere.mc").string(), ""},  // an absolute path
        {"", "", "Type a name for the new file."},
        {"sub/", "", "Type a name for the new file."},
        {"old.mcd", "", "That name is a folder; type a file name."},
        {"old", "", "That name is a folder; type a file name."},  // a folder once the extension is added
        {cards_dir, "", "That name is a folder; type a file name."},
        {"missing/card.mcd", "", "Select an existing folder."},
        {(root / "gone/card").string(), "", "Select an existing folder."},
    };
    // Two refusals depend on the order of the checks. The name old becomes old.mcd and only then
    // meets the folder of that name; sub/ has nothing after its slash, so the missing name is
    // reported and not the missing folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        got.clear();
        g_rom_picker.open = true;
        g_rom_picker.selection = c.typed;
        const bool taken = builtin_picker_use_selected(model.get());
        EXPECT_EQ(taken, !c.delivered.empty());
        EXPECT_EQ(got, c.delivered);
        EXPECT_EQ(g_rom_picker.open, !taken);
        EXPECT_EQ(g_rom_picker.error, c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "cards/fresh.mcd")) << "the browser only names the file";

    // A folder shown that does not exist refuses even a plain name.
    g_rom_picker.open = true;
    // Had the browser stayed in cards, the name card would have been accepted as card.mcd; the
    // refusal shows that it now points at the missing folder.
    builtin_picker_enter_folder((root / "gone").string());
    g_rom_picker.selection = "card";
    EXPECT_FALSE(builtin_picker_use_selected(model.get()));
    EXPECT_EQ(g_rom_picker.error, "Select an existing folder.");
}

// A child process does the listing and reports through its exit code, because gtest failures
// recorded in a child do not reach the parent. Code 0 means an empty list with the right error,
// then a move up to the parent folder that leaves no error in the picker.
TEST_F(BuiltinBrowser, AFolderWithoutReadAccessListsNothingAndUpStillWorks)
{
    const std::filesystem::path locked = cwd.path() / "locked";
    std::filesystem::create_directory(locked);
    cwd.write("locked/game.cue", "");
    // Permission bits do not bind root: the listing runs as an unprivileged user then.
    ASSERT_EQ(chmod(cwd.path().c_str(), 0755), 0);
    // Mode 0 shuts out the owner too, though not root. The folder above was opened to others just
    // before, since the unprivileged child has to pass through it to reach this one.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    // Giving up root cannot be undone here, so it happens in a forked copy while the parent keeps
    // its rights for the clean-up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The group goes first: once the user is no longer root, setgid would be refused. A
        // process that is already unprivileged skips both calls.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(10);
        g_rom_picker.folder = locked.string();
        std::string error;
        if (!builtin_picker_list(locked.string(), &error).empty() || error != "Unable to open this folder.")
            _exit(11);
        builtin_picker_up();
        // Leaves without running destructors or exit handlers. An ordinary return would let the
        // child clean up the folder its parent still uses and carry on with the remaining tests.
        _exit(g_rom_picker.folder == cwd.path().string() && g_rom_picker.error.empty() ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restored before the assertions on the child's status, because a failed ASSERT returns at
    // once and would leave the folder closed to the clean-up.
    chmod(locked.c_str(), 0755);
    // The exit code has meaning only after a normal exit, so death by a signal is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user change, 11: listed or wrong error, 12: Up failed";
}

}  // namespace
