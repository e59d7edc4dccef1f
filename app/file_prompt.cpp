#include "app/file_prompt.h"

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/shell_messages.h"

extern char** environ;

namespace {

// zenity separates the patterns of one filter with spaces.
std::string zenity_filter(const std::pair<std::string, std::string>& filter)
{
    std::string patterns = filter.second;
    for (char& c : patterns)
        if (c == ';')
            c = ' ';
    return "--file-filter=" + filter.first + " | " + patterns;
}

// Runs zenity's file selection; false when it cannot be started, is cancelled or prints nothing.
bool run_zenity(const std::string& title, const FileFilterList& filters, std::string* chosen)
{
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + title};
    for (const auto& filter : filters)
        args.push_back(zenity_filter(filter));
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return false;
    }
    std::string output;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty())
        return false;
    *chosen = output;
    return true;
}

}  // namespace

std::string headless_prompt_text(const std::string& title, const char* option)
{
    return "corvane: headless \u2014 cannot prompt for '" + title + "'.\n  Supply it on the command line:  " + option +
           " <path>   (or set it in game.toml).\n";
}

bool pick_runtime_file(const std::string& title, const FileFilterList& filters, std::filesystem::path* out,
                       const char* option)
{
    if (g_headless) {
        std::fputs(headless_prompt_text(title, option).c_str(), stderr);
        return false;
    }
    std::string chosen;
    if (!run_zenity(title, filters, &chosen)) {
        std::fprintf(stderr, "corvane: no file was chosen for '%s' (the dialog needs zenity).\n"
                             "  Supply it on the command line:  %s <path>\n",
                     title.c_str(), option);
        return false;
    }
    *out = chosen;
    return true;
}
