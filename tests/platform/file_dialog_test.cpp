// The desktop file dialog run as a child: its argument vector, its answer read back, and how its
// exit and a missing display or program are told apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/modal_wait.h"
#include "tests/support/fake_file_dialog.h"

namespace {

using platform::FileDialogFilter;
using platform::FileDialogResult;

// Each argument is a string of its own, so the quotes, semicolon and $HOME in the title stay plain
// text. Empty patterns are dropped, and a filter with no pattern left, such as "Nothing", is
// dropped whole.
TEST(FileDialog, ArgumentsKeepEachTextWholeAndSkipEmptyFilters)
{
    const std::vector<FileDialogFilter> filters = {
        {"Discs (*.cue;*.bin)", {"*.cue", "", "*.bin"}}, {"Nothing", {"", ""}}, {"All", {"*"}}};
    // The unqualified name is found through the filters' type, which lives in namespace platform.
    const std::vector<std::string> argv = file_dialog_argv("Pick 'one'; rm -rf $HOME", filters);
    EXPECT_EQ(argv, (std::vector<std::string>{"zenity", "--file-selection", "--title=Pick 'one'; rm -rf $HOME",
                                              "--file-filter=Discs (*.cue;*.bin) | *.cue *.bin",
                                              "--file-filter=All | *"}));
}

TEST(FileDialog, TheProgramsExitAndAnswerGiveTheResult)
{
    corvane_test::FakeFileDialog dialog;
    // Exit status 0 with a path is a choice; status 0 without one, or status 1, is a cancel. Other
    // statuses mean unavailable even when a path was printed. The line ending, LF or CRLF, is cut
    // off, while spaces and brackets in the path stay.
    const struct {
        const char* answer;
        int status;
        FileDialogResult result;
        const char* chosen;  // what `chosen` holds afterwards
    } cases[] = {
        {"/discs/My Game (USA).cue\n", 0, FileDialogResult::Chosen, "/discs/My Game (USA).cue"},
        {"/discs/crlf.cue\r\n", 0, FileDialogResult::Chosen, "/discs/crlf.cue"},
        {"", 0, FileDialogResult::Cancelled, "unchanged"},
        {"", 1, FileDialogResult::Cancelled, "unchanged"},
        {"/discs/half.cue\n", 5, FileDialogResult::Unavailable, "unchanged"},  // timed out or failed
        {"", 255, FileDialogResult::Unavailable, "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer + std::to_string(c.status));
        dialog.answer(c.answer, c.status);
        // Shows that the caller's string is written for a choice and left alone otherwise.
        std::string chosen = "unchanged";
        EXPECT_EQ(platform::file_dialog_open("Select disc", {{"Discs", {"*.cue"}}}, &chosen), c.result);
        EXPECT_EQ(chosen, c.chosen) << "the toolkit's standard error never joins the answer";
        // The recorded arguments start after the program's name, unlike the vector from
        // file_dialog_argv.
        EXPECT_EQ(dialog.args(), (std::vector<std::string>{"--file-selection", "--title=Select disc",
                                                           "--file-filter=Discs | *.cue"}));
    }
}

// The kind adds its own flag before the title. The same filters are passed both times: Folder
// leaves them out and Save keeps them.
TEST(FileDialog, FolderAndSaveDialogsAskForTheirKind)
{
    const std::vector<FileDialogFilter> cards = {{"PS1 memory card (.mcd)", {"*.mcd", "*.mcr"}}};
    EXPECT_EQ(file_dialog_argv("Select HD pack folder", cards, platform::FileDialogKind::Folder),
              (std::vector<std::string>{"zenity", "--file-selection", "--directory", "--title=Select HD pack folder"}))
        << "a folder dialog lists no file types";
    EXPECT_EQ(file_dialog_argv("Create new memory card", cards, platform::FileDialogKind::Save),
              (std::vector<std::string>{"zenity", "--file-selection", "--save", "--title=Create new memory card",
                                        "--file-filter=PS1 memory card (.mcd) | *.mcd *.mcr"}));
}

// The dialog holds the main thread on purpose: the wait's hooks run around it, once each.
TEST(FileDialog, TheWaitForTheAnswerIsToldToTheModalWaitHooks)
{
    // Static, so that the hooks can reach it without a capture; it is cleared first because it
    // outlives one run of the test.
    static std::vector<std::string> seen;
    seen.clear();
    platform::set_modal_wait_hooks({[] { seen.push_back("begin"); }, [] { seen.push_back("end"); }});
    corvane_test::FakeFileDialog dialog;
    dialog.answer("/cards/a.mcd\n", 0);
    // Asking whether a dialog is available must not run the hooks: the list below holds one pair,
    // from the open call.
    EXPECT_TRUE(platform::file_dialog_available());
    std::string chosen;
    EXPECT_EQ(platform::file_dialog_open("t", {}, &chosen, platform::FileDialogKind::Save), FileDialogResult::Chosen);
    EXPECT_EQ(seen, (std::vector<std::string>{"begin", "end"}));
    // The hooks outlive this test, so they are removed before another test opens a dialog.
    platform::set_modal_wait_hooks({nullptr, nullptr});
}

TEST(FileDialog, NoDisplayOrNoProgramIsUnavailable)
{
    corvane_test::FakeFileDialog dialog;
    dialog.answer("/discs/game.cue\n", 0);
    // The value is copied, since changing the environment can invalidate the pointer, and
    // had_wayland keeps unset apart from empty. With the variable removed, the desktop running the
    // tests cannot serve as the display.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool had_wayland = wayland != nullptr;
    const std::string kept_wayland = had_wayland ? wayland : "";
    unsetenv("WAYLAND_DISPLAY");
    std::string chosen;

    // An empty DISPLAY counts as no display.
    setenv("DISPLAY", "", 1);
    EXPECT_FALSE(platform::file_dialog_available());
    EXPECT_EQ(platform::file_dialog_open("t", {}, &chosen), FileDialogResult::Unavailable);
    EXPECT_TRUE(dialog.args().empty()) << "not started without a display";
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_EQ(platform::file_dialog_open("t", {}, &chosen), FileDialogResult::Chosen) << "a Wayland display serves";
    unsetenv("WAYLAND_DISPLAY");

    // DISPLAY is set again first, so that the checks below turn on the program missing from PATH.
    setenv("DISPLAY", corvane_test::kNoSuchDisplay, 1);
    const std::string path = std::getenv("PATH");
    corvane_test::TempFolder empty("corvane_nopath");
    // PATH now holds one empty folder, so no program can be found by name.
    setenv("PATH", empty.path().c_str(), 1);
    EXPECT_FALSE(platform::file_dialog_available()) << "no dialog program on PATH";
    chosen = "unchanged";
    EXPECT_EQ(platform::file_dialog_open("t", {}, &chosen), FileDialogResult::Unavailable);
    EXPECT_EQ(chosen, "unchanged");
    // Later code in this process needs the real PATH to find programs.
    setenv("PATH", path.c_str(), 1);
    if (had_wayland)
        setenv("WAYLAND_DISPLAY", kept_wayland.c_str(), 1);
}

}  // namespace
