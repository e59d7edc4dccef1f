/*
 * Asks the user for a file by running zenity as a child process and checks the answer against the
 * caller's patterns. launcher_pick_file builds the argument list, run_dialog starts the program
 * and collects the path it prints through a pipe, and launcher_pick_file_matches tests that path
 * before it is copied out. The call blocks until the dialog has closed, and the caller's buffer is
 * written only on success.
 */
#include "launcher/launcher_pick_file.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

inline constexpr const char* kDefaultTitle = "Select file";
inline constexpr const char* kNotAllowed =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";
inline constexpr size_t kReadChunk = 4096;

bool has_display() { return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr; }

bool ends_with_nocase(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    // Must come first: for a text shorter than the suffix, text.size() - n would wrap around to a
    // huge index.
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

// Runs the dialog with an argument vector (no shell) and returns what it printed; false when it
// could not run or was cancelled.
bool run_dialog(const std::vector<std::string>& args, std::string* out)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends from leaking into the child. The dup2 action below gives
    // it the write end as standard output, and that copy survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before the read loop; while it is open, read never
    // reports end of file and the loop would hang.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char chunk[kReadChunk];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out->append(chunk, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child so that no zombie is left, trying again when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r'))
        out->pop_back();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !out->empty();
}

}  // namespace

bool launcher_pick_file_matches(const char* path, const char* const* patterns, size_t pattern_count)
{
    if (path == nullptr)
        return false;
    const std::string p(path);
    for (size_t i = 0; i < pattern_count; ++i) {
        const char* pattern = patterns[i];
        // Only a leading star is a wildcard: "*.cue" is tested as the suffix ".cue", so "GAME.CUE"
        // matches. A null pattern, or one without the star, matches nothing.
        if (pattern != nullptr && pattern[0] == '*' && ends_with_nocase(p, pattern + 1))
            return true;
    }
    return false;
}

bool launcher_pick_file(const char* title, const char* const* patterns, size_t pattern_count, const char* filter_name,
                        char* buf, size_t cap)
{
    if (buf == nullptr || cap == 0 || !has_display())
        return false;
    std::string filter = std::string(filter_name != nullptr ? filter_name : "Files") + " |";
    for (size_t i = 0; i < pattern_count; ++i)
        filter += std::string(" ") + patterns[i];
    std::string chosen;
    if (!run_dialog({"zenity", "--file-selection", std::string("--title=") + (title != nullptr ? title : kDefaultTitle),
                     "--file-filter=" + filter},
                    &chosen))
        return false;
    if (pattern_count > 0 && !launcher_pick_file_matches(chosen.c_str(), patterns, pattern_count)) {
        std::fprintf(stderr, "%s\n", kNotAllowed);
        return false;
    }
    // The terminating zero needs room too, so a path of 10 characters needs a cap of 11. A longer
    // path is refused rather than cut.
    if (chosen.size() + 1 > cap)
        return false;
    std::memcpy(buf, chosen.c_str(), chosen.size() + 1);
    return true;
}
