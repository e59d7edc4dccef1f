/*
 * Asks the player for a path by running a separate dialog program and reading what it prints. Each
 * picker builds an argument list, run_dialog starts the program and turns its output and exit
 * status into one of three outcomes, and deliver copies the path into the caller's buffer. Opening
 * a file also checks the chosen name against the patterns. The calling thread is blocked until the
 * dialog closes.
 */
#include "launcher/platform/launcher_pick_file.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

extern char** environ;

namespace {

inline constexpr const char* kOpenTitle = "Select file";
inline constexpr const char* kFolderTitle = "Select folder";
inline constexpr const char* kSaveTitle = "Save file";
inline constexpr const char* kRomTitle = "Select game file";
inline constexpr const char* kNotAllowed =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";
inline constexpr size_t kReadChunk = 4096;
inline constexpr int kDialogCancelled = 1;  // zenity's exit status when the player cancels

enum class Dialog { Shown, Cancelled, Unavailable };

bool has_display() { return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr; }

// Runs the dialog with an argument vector (no shell) and returns what it printed.
Dialog run_dialog(const std::vector<std::string>& args, std::string* out)
{
    if (!has_display())
        return Dialog::Unavailable;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the dialog program; the copy that adddup2 makes on
    // its standard output does not carry the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return Dialog::Unavailable;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must stay unchanged until the spawn call
    // has returned.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the reading starts: while it is open, read never
    // reports the end of the output and the loop would hang.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return Dialog::Unavailable;
    }
    char chunk[kReadChunk];
    // Reads until the dialog closes its output. An interrupted read is repeated; another error
    // ends the loop with what has arrived so far.
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out->append(chunk, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    // Waiting collects the child so that no zombie process remains, and a signal during the wait
    // only repeats it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The dialog ends its answer with a line break, which would otherwise become part of the path.
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r'))
        out->pop_back();
    if (!WIFEXITED(status))
        return Dialog::Unavailable;
    if (WEXITSTATUS(status) == 0 && !out->empty())
        return Dialog::Shown;
    // Status 0 without a path counts as cancelled, like status 1. Other statuses, such as the 127
    // of a child that could not start the program, mean that no dialog served the request.
    return WEXITSTATUS(status) == kDialogCancelled || WEXITSTATUS(status) == 0 ? Dialog::Cancelled
                                                                               : Dialog::Unavailable;
}

// With the patterns "*.cue" and "*.bin" and no filter name, the added argument is
// "--file-filter=Files | *.cue *.bin". Null and empty patterns are left out. Each option is one
// vector element, so spaces in a title need no quoting.
std::vector<std::string> dialog_args(const char* title, const char* fallback_title, const char* const* patterns,
                                     size_t count, const char* filter_name)
{
    std::vector<std::string> args = {"zenity", "--file-selection",
                                     std::string("--title=") + (title != nullptr ? title : fallback_title)};
    if (count > 0 && patterns != nullptr) {
        std::string filter = std::string(filter_name != nullptr ? filter_name : "Files") + " |";
        for (size_t i = 0; i < count; ++i)
            if (patterns[i] != nullptr && patterns[i][0] != '\0')
                filter += std::string(" ") + patterns[i];
        args.push_back("--file-filter=" + filter);
    }
    return args;
}

void warn_refused(const char* title)
{
    const char* shown = title != nullptr && title[0] != '\0' ? title : kOpenTitle;
    std::fprintf(stderr, "%s\n", kNotAllowed);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, shown, kNotAllowed, nullptr);
}

// Copies the answer whole; a path cut to the buffer would name another file, so it is refused.
bool deliver(const std::string& chosen, char* buf, size_t cap)
{
    // The extra byte is for the terminating null: a path of 10 characters needs a buffer of 11.
    if (chosen.size() + 1 > cap)
        return false;
    std::memcpy(buf, chosen.c_str(), chosen.size() + 1);
    return true;
}

bool pattern_accepts(const char* pattern, const char* extension)
{
    if (std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0)
        return true;
    // Skipping the star leaves ".cue" to compare with an extension that also starts with its dot,
    // so "*.cue" accepts ".CUE". A name without a dot has a null extension and passes only the two
    // wildcards.
    return pattern[0] == '*' && pattern[1] == '.' && pattern[2] != '\0' && extension != nullptr &&
           strcasecmp(pattern + 1, extension) == 0;
}

// Expects a non-null buffer of at least one byte, which the public pickers check first. The buffer
// is emptied at once, so it holds an empty string whenever the result is not 1.
int pick_open(const char* title, const char* const* patterns, size_t count, const char* filter_name, char* buf,
              size_t cap)
{
    buf[0] = '\0';
    std::string chosen;
    switch (run_dialog(dialog_args(title, kOpenTitle, patterns, count, filter_name), &chosen)) {
    case Dialog::Unavailable:
        return -1;
    case Dialog::Cancelled:
        return 0;
    case Dialog::Shown:
        break;
    }
    // The filter is only a request to the dialog, so the answer is tested here too. A refusal
    // returns 0 and not -1, because a dialog was shown and the caller should not offer another
    // browser.
    if (count > 0 && patterns != nullptr && !launcher_pick_file_matches(chosen.c_str(), patterns, count)) {
        warn_refused(title);
        return 0;
    }
    return deliver(chosen, buf, cap) ? 1 : 0;
}

}  // namespace

int launcher_native_file_picker_available() { return 0; }

bool launcher_pick_file_matches(const char* path, const char* const* patterns, size_t pattern_count)
{
    if (path == nullptr)
        return false;
    if (patterns == nullptr || pattern_count == 0)
        return true;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // The name begins after the last separator of either kind, so a dot in a folder is not taken
    // for an extension: "/a.b/disc" has none.
    const char* name = slash > backslash ? slash + 1 : backslash != nullptr ? backslash + 1 : path;
    const char* extension = std::strrchr(name, '.');
    for (size_t i = 0; i < pattern_count; ++i)
        if (patterns[i] != nullptr && patterns[i][0] != '\0' && pattern_accepts(patterns[i], extension))
            return true;
    return false;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, size_t pattern_count,
                           const char* filter_name, char* buf, size_t cap)
{
    if (buf == nullptr || cap == 0)
        return -1;
    return pick_open(title, patterns, pattern_count, filter_name, buf, cap);
}

bool launcher_pick_file(const char* title, const char* const* patterns, size_t pattern_count, const char* filter_name,
                        char* buf, size_t cap)
{
    if (buf == nullptr || cap == 0)
        return false;
    // Cancelled, refused and unavailable all become false here; launcher_try_pick_file keeps them
    // apart.
    return pick_open(title, patterns, pattern_count, filter_name, buf, cap) == 1;
}

bool launcher_pick_folder(const char* title, char* buf, size_t cap)
{
    if (buf == nullptr || cap == 0)
        return false;
    buf[0] = '\0';
    // Without patterns dialog_args adds no filter, which would make no sense for folders.
    std::vector<std::string> args = dialog_args(title, kFolderTitle, nullptr, 0, nullptr);
    args.push_back("--directory");
    std::string chosen;
    return run_dialog(args, &chosen) == Dialog::Shown && deliver(chosen, buf, cap);
}

bool launcher_pick_save_file(const char* title, const char* const* patterns, size_t pattern_count,
                             const char* filter_name, char* buf, size_t cap)
{
    if (buf == nullptr || cap == 0)
        return false;
    buf[0] = '\0';
    // The patterns only shape the dialog's filter here; the returned path is not compared with
    // them and gets no extension added.
    std::vector<std::string> args = dialog_args(title, kSaveTitle, patterns, pattern_count, filter_name);
    args.push_back("--save");
    std::string chosen;
    return run_dialog(args, &chosen) == Dialog::Shown && deliver(chosen, buf, cap);
}

// Null patterns leave out both the filter and the type check.
bool launcher_pick_rom(char* buf, size_t cap) { return launcher_pick_file(kRomTitle, nullptr, 0, nullptr, buf, cap); }
