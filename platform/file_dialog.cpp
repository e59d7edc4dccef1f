/*
 * Asks the player for a path by running zenity as a child process and reading what it prints.
 * file_dialog_open builds the argument vector, starts the child, reads its output to the end and
 * only then collects the exit status; status and text together decide the result. The availability
 * check is separate and starts nothing: it looks at the display variables and searches PATH.
 */
#include "platform/file_dialog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/child_process.h"
#include "platform/modal_wait.h"

namespace platform {

namespace {

constexpr const char* kDialogProgram = "zenity";
constexpr int kExitChosen = 0;
constexpr int kExitCancelled = 1;  // zenity's status when the player closes the dialog
constexpr size_t kReadChunk = 4096;

bool set_and_not_empty(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}

// Without a display the program could only fail after a start-up of its own.
bool has_display() { return set_and_not_empty("DISPLAY") || set_and_not_empty("WAYLAND_DISPLAY"); }

// The dialog program as the process start would find it: the first executable of that name in a
// folder of PATH.
bool program_on_path()
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // Without a further colon, folder already holds the whole remainder, so emptying rest ends
        // the loop after this pass.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty())
            continue;
        const std::string file = std::string(folder) + "/" + kDialogProgram;
        if (access(file.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

std::string read_all(int fd)
{
    std::string text;
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // A signal can interrupt the read before data arrives; that is not the end of the output.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(chunk, size_t(n));
    }
    return text;
}

}  // namespace

bool file_dialog_available() { return has_display() && program_on_path(); }

std::vector<std::string> file_dialog_argv(const std::string& title, const std::vector<FileDialogFilter>& filters,
                                          FileDialogKind kind)
{
    std::vector<std::string> argv = {kDialogProgram, "--file-selection"};
    if (kind == FileDialogKind::Folder)
        argv.emplace_back("--directory");
    else if (kind == FileDialogKind::Save)
        argv.emplace_back("--save");
    argv.push_back("--title=" + title);
    if (kind == FileDialogKind::Folder)
        return argv;
    for (const FileDialogFilter& filter : filters) {
        // zenity's form: the name, " |", then the patterns separated by spaces.
        std::string option = "--file-filter=" + filter.name + " |";
        // Stays false when the filter has no usable pattern, so no option ending in a bare "|" is
        // passed. A filter "Discs" with "*.cue" and "*.bin" becomes "--file-filter=Discs | *.cue
        // *.bin".
        bool any = false;
        for (const std::string& pattern : filter.patterns) {
            if (pattern.empty())
                continue;
            option += " " + pattern;
            any = true;
        }
        if (any)
            argv.push_back(option);
    }
    return argv;
}

FileDialogResult file_dialog_open(const std::string& title, const std::vector<FileDialogFilter>& filters,
                                  std::string* chosen, FileDialogKind kind)
{
    if (!has_display())
        return FileDialogResult::Unavailable;
    // Lives until the function returns, so it spans both the read and the wait for the child.
    const ModalWait waiting;
    ChildSpec spec;
    spec.argv = file_dialog_argv(title, filters, kind);
    spec.env = environment_with({});
    spec.stderr_to_parent = true;  // toolkit warnings on standard error must not become the answer
    ChildProcess child;
    if (!spawn_child_group(spec, &child, nullptr))
        return FileDialogResult::Unavailable;
    // Drained before the exit is awaited: in the reverse order, a child stuck writing to a full
    // pipe and this thread would wait for each other.
    std::string answer = read_all(child.output_fd);
    close(child.output_fd);
    const int status = wait_child(child.pid);
    // Only line ends at the very end are cut; one inside a file name stays part of the path.
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    if (status == kExitChosen && !answer.empty()) {
        *chosen = answer;
        return FileDialogResult::Chosen;
    }
    // Exit status 0 without any text counts as a cancel, and a status other than 0 or 1 as a
    // dialog that could not do its work.
    return status == kExitChosen || status == kExitCancelled ? FileDialogResult::Cancelled
                                                             : FileDialogResult::Unavailable;
}

}  // namespace platform
