// The desktop's open-file dialog, for the program outside the launcher's own window: "zenity
// --file-selection", started with an argument vector (never through a shell) when a display exists,
// its answer read from its standard output.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class FileDialogResult {
    Chosen,      // the player chose a file
    Cancelled,   // the player closed the dialog without a choice
    Unavailable  // no display, no dialog program, or the program failed
};

// One entry of the dialog's type list: a name shown to the player and the patterns it stands for
// ("*.cue" ...). Empty patterns are left out; a filter without any adds nothing.
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> patterns;
};

// The dialog program's argument vector, argv[0] included.
std::vector<std::string> file_dialog_argv(const std::string& title, const std::vector<FileDialogFilter>& filters);

// Shows the dialog and waits for the player's answer. Chosen puts the path (without its line end)
// into `chosen`; the other results leave it unchanged.
FileDialogResult file_dialog_open(const std::string& title, const std::vector<FileDialogFilter>& filters,
                                  std::string* chosen);

}  // namespace platform
