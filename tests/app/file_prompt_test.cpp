// The start-up file prompt: the desktop dialog with the shell's filters, and what the player is
// told when no dialog or message box can be shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/file_prompt.h"
#include "app/shell_messages.h"
#include "tests/support/fake_file_dialog.h"
#include "tests/support/scoped_env.h"

namespace {

TEST(FilePrompt, ChosenCancelledAndUnavailable)
{
    corvane_test::FakeFileDialog dialog;
    host_settings_edit().headless = 0;
    const FileFilterList filters = {{"PS1 Disc Images (*.cue;*.bin)", "*.cue;*.bin"}, {"All Files (*.*)", "*.*"}};
    const char* const kNoDialog = "corvane: no file dialog could be shown for 'Select disc' (it needs zenity and a "
                                  "display).\n  Supply it on the command line:  --disc <path>\n";
    const struct {
        const char* answer;
        int status;
        bool chosen;
        const char* printed;  // after the dialog's own line, which stays on standard error
    } cases[] = {
        {"/discs/game.cue\n", 0, true, ""},
        {"", 1, false, ""},  // a cancel needs no word
        {"", 255, false, kNoDialog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        dialog.answer(c.answer, c.status);
        std::filesystem::path out = "unchanged";
        testing::internal::CaptureStderr();
        EXPECT_EQ(pick_runtime_file("Select disc", filters, &out, "--disc"), c.chosen);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string(corvane_test::kFakeToolkitWarning) + "\n" + c.printed);
        EXPECT_EQ(out, c.chosen ? "/discs/game.cue" : "unchanged");
        EXPECT_EQ(dialog.args(), (std::vector<std::string>{"--file-selection", "--title=Select disc",
                                                           "--file-filter=PS1 Disc Images (*.cue;*.bin) | *.cue *.bin",
                                                           "--file-filter=All Files (*.*) | *.*"}));
    }
}

// A message box that cannot be shown (no display here) is said to be missing; its text is on
// standard error all the same. A headless run tries no box.
TEST(ShellMessages, ABoxThatCannotBeShownIsReported)
{
    corvane_test::ScopedEnv env;
    env.unset_display();
    for (const int headless : {0, 1}) {
        SCOPED_TRACE(headless);
        host_settings_edit().headless = headless;
        testing::internal::CaptureStderr();
        launcher_warning("Disc Image Warning", "It is cut short.");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.starts_with("Disc Image Warning: It is cut short.\n")) << err;
        EXPECT_EQ(err.find("corvane: the message box \"Disc Image Warning\" could not be shown ("),
                  headless ? std::string::npos : std::string("Disc Image Warning: It is cut short.\n").size())
            << err;
    }
}

}  // namespace
