// The desktop file dialog run as a child: its argument vector, its answer read back, and how its
// exit and a missing display or program are told apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "tests/support/fake_file_dialog.h"

namespace {

using platform::FileDialogFilter;
using platform::FileDialogResult;

TEST(FileDialog, ArgumentsKeepEachTextWholeAndSkipEmptyFilters)
{
    const std::vector<FileDialogFilter> filters = {
        {"Discs (*.cue;*.bin)", {"*.cue", "", "*.bin"}}, {"Nothing", {"", ""}}, {"All", {"*"}}};
    const std::vector<std::string> argv = file_dialog_argv("Pick 'one'; rm -rf $HOME", filters);
    EXPECT_EQ(argv, (std::vector<std::string>{"zenity", "--file-selection", "--title=Pick 'one'; rm -rf $HOME",
                                              "--file-filter=Discs (*.cue;*.bin) | *.cue *.bin",
                                              "--file-filter=All | *"}));
}

TEST(FileDialog, TheProgramsExitAndAnswerGiveTheResult)
{
    corvane_test::FakeFileDialog dialog;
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
        std::string chosen = "unchanged";
        EXPECT_EQ(platform::file_dialog_open("Select disc", {{"Discs", {"*.cue"}}}, &chosen), c.result);
        EXPECT_EQ(chosen, c.chosen) << "the toolkit's standard error never joins the answer";
        EXPECT_EQ(dialog.args(), (std::vector<std::string>{"--file-selection", "--title=Select disc",
                                                           "--file-filter=Discs | *.cue"}));
    }
}

TEST(FileDialog, NoDisplayOrNoProgramIsUnavailable)
{
    corvane_test::FakeFileDialog dialog;
    dialog.answer("/discs/game.cue\n", 0);
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool had_wayland = wayland != nullptr;
    const std::string kept_wayland = had_wayland ? wayland : "";
    unsetenv("WAYLAND_DISPLAY");
    std::string chosen;

    setenv("DISPLAY", "", 1);
    EXPECT_EQ(platform::file_dialog_open("t", {}, &chosen), FileDialogResult::Unavailable);
    EXPECT_TRUE(dialog.args().empty()) << "not started without a display";
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_EQ(platform::file_dialog_open("t", {}, &chosen), FileDialogResult::Chosen) << "a Wayland display serves";
    unsetenv("WAYLAND_DISPLAY");

    setenv("DISPLAY", corvane_test::kNoSuchDisplay, 1);
    const std::string path = std::getenv("PATH");
    corvane_test::TempFolder empty("corvane_nopath");
    setenv("PATH", empty.path().c_str(), 1);
    chosen = "unchanged";
    EXPECT_EQ(platform::file_dialog_open("t", {}, &chosen), FileDialogResult::Unavailable);
    EXPECT_EQ(chosen, "unchanged");
    setenv("PATH", path.c_str(), 1);
    if (had_wayland)
        setenv("WAYLAND_DISPLAY", kept_wayland.c_str(), 1);
}

}  // namespace
