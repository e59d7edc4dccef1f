/*
 * Starts programs with posix_spawn in two ways. run_program shares the caller's environment and
 * blocks until the program ends. spawn_child_group returns with a pid and the read end of a pipe;
 * the caller then reads the output, may signal the group through kill_child_group, and has to call
 * wait_child to reap the process. Both ways build their argument arrays with pointer_vector, and
 * both waits turn the result into one number through exit_status_of.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

constexpr int kSignalExitBase = 128;
constexpr int kLowPriorityNice = 10;

// The pointers borrow the characters of texts, so texts must outlive the result and stay unchanged
// while it is in use. The closing null is what ends an argv or envp array.
std::vector<char*> pointer_vector(const std::vector<std::string>& texts)
{
    std::vector<char*> v;
    v.reserve(texts.size() + 1);
    for (const std::string& t : texts)
        v.push_back(const_cast<char*>(t.c_str()));
    v.push_back(nullptr);
    return v;
}

// An exit with 3 gives 3, and an end by SIGKILL, signal 9, gives 128 + 9 = 137.
int exit_status_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return kSignalExitBase + WTERMSIG(status);
    return 1;
}

// A signal handled during the wait can make waitpid fail with EINTR although the child is still
// running, so the call is repeated. After another failure errno still holds the reason for the
// caller.
bool wait_status(pid_t pid, int* status)
{
    pid_t waited = 0;
    do {
        waited = waitpid(pid, status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited >= 0;
}

void set_error(std::string* error, int code)
{
    if (error)
        *error = std::strerror(code);
}

}  // namespace

bool run_program(const std::string& program, const std::vector<std::string>& args, int* exit_code,
                 std::string* error)
{
    std::vector<std::string> all;
    all.reserve(args.size() + 1);
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = pointer_vector(all);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        set_error(error, rc);
        return false;
    }
    int status = 0;
    if (!wait_status(pid, &status)) {
        set_error(error, errno);
        return false;
    }
    *exit_code = exit_status_of(status);
    return true;
}

bool spawn_child_group(const ChildSpec& spec, ChildProcess* out, std::string* error)
{
    if (spec.argv.empty()) {
        if (error)
            *error = "no program to run";
        return false;
    }
    int fds[2];
    // Both ends are close-on-exec, so the child keeps only the copies that dup2 makes, which do
    // not inherit that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        set_error(error, errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (!spec.stderr_to_parent)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    if (!spec.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
    // Signal handlers do not survive an exec, but ignored signals and the blocked mask do, so the
    // child is given an empty mask and default actions. Group 0 below means a new group whose id
    // is the child's pid.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    std::vector<char*> argv = pointer_vector(spec.argv);
    std::vector<char*> envp = pointer_vector(spec.env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, spec.argv[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop its own write end, or reading fds[0] would never reach end of file
    // after the child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        set_error(error, rc);
        return false;
    }
    if (spec.low_priority)
        setpriority(PRIO_PROCESS, id_t(pid), kLowPriorityNice);
    out->pid = pid;
    out->output_fd = fds[0];
    return true;
}

void kill_child_group(pid_t pgid, int signal)
{
    // The default pid of -1 would otherwise negate to process 1, and 0 would signal the caller's
    // own group.
    if (pgid > 0)
        kill(-pgid, signal);
}

int wait_child(pid_t pid)
{
    int status = 0;
    return wait_status(pid, &status) ? exit_status_of(status) : -1;
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name = eq != nullptr ? std::string(*e, size_t(eq - *e)) : std::string(*e);
        bool replaced = false;
        for (const auto& o : overrides)
            replaced = replaced || o.first == name;
        if (!replaced)
            env.emplace_back(*e);
    }
    for (const auto& o : overrides)
        env.push_back(o.first + "=" + o.second);
    return env;
}

std::string find_program_on_path(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    const std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t colon = list.find(':', start);
        const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            struct stat st {};
            // access alone also succeeds for a directory with search permission, so the
            // regular-file test is needed.
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return {};
}

}  // namespace platform
