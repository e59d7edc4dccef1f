// The desktop's file dialogs (open a file, choose a folder, name a file to write): "zenity
// --file-selection", started with an argument vector (never through a shell) when a display exists,
// its answer read from its standard output. While it is up the main thread waits on purpose
// (platform/modal_wait.h).
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class FileDialogResult {
    Chosen,      // the player chose a file
    Cancelled,   // the player closed the dialog without a choice
    Unavailable  // no display, no dialog program, or the program failed
};

enum class FileDialogKind {
    Open,    // an existing file
    Folder,  // an existing folder
    Save     // a path to write; whether the file exists is the caller's business
};

// One entry of the dialog's type list: a name shown to the player and the patterns it stands for
// ("*.cue" ...). Empty patterns are left out; a filter without any adds nothing.
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> patterns;
};

// Whether a dialog can be shown here: a display to show it on and the dialog program on PATH.
bool file_dialog_available();

// The dialog program's argument vector, argv[0] included. A folder dialog lists no types.
std::vector<std::string> file_dialog_argv(const std::string& title, const std::vector<FileDialogFilter>& filters,
                                          FileDialogKind kind = FileDialogKind::Open);

// Shows the dialog and waits for the player's answer. Chosen puts the path (without its line end)
// into `chosen`; the other results leave it unchanged.
FileDialogResult file_dialog_open(const std::string& title, const std::vector<FileDialogFilter>& filters,
                                  std::string* chosen, FileDialogKind kind = FileDialogKind::Open);

}  // namespace platform
