// Runs child processes. The program path and its arguments always go as an argument vector to
// posix_spawn, never through a shell, so no part of an argument is ever read as a command; a shell
// runs only when the caller itself names one (a command line a developer configured as such).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Starts `program` with `args` (argv[1] onwards; argv[0] is the program path), waits for it without
// a time limit and stores its exit status in `exit_code` (128 plus the signal number when a signal
// ended it). False when it cannot be started or waited for, with the system's text in `error`. The
// child inherits the environment and the working folder.
bool run_program(const std::string& program, const std::vector<std::string>& args, int* exit_code,
                 std::string* error);

// A child started in a process group of its own, so that it and everything it starts can be ended
// together. Its standard input reads nothing; standard output and standard error both go into one
// pipe whose read end is `output_fd` (close-on-exec, owned by the caller), unless the child's
// standard error is kept apart.
struct ChildSpec {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH when it holds no "/"
    std::vector<std::string> env;   // the child's whole environment, "NAME=value" each
    std::string cwd;                // empty: the parent's working folder
    bool low_priority = false;      // a raised nice value, so the child yields to the parent
    bool stderr_to_parent = false;  // standard error stays the parent's; the pipe carries the answer only
};
struct ChildProcess {
    pid_t pid = -1;  // also the process group's id
    int output_fd = -1;
};
bool spawn_child_group(const ChildSpec& spec, ChildProcess* out, std::string* error);
// Sends `signal` to every process of the child's group.
void kill_child_group(pid_t pgid, int signal);
// Waits for the child without a time limit; its exit status as run_program gives it, -1 when it
// cannot be waited for.
int wait_child(pid_t pid);

// This process's environment with each (name, value) of `overrides` set, replacing an entry of the
// same name: the block for a child, built without touching the running program's own environment.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides);

// The full path of an executable program: `name` itself when it holds a "/", else the first
// PATH entry that holds an executable file of that name; empty when there is none.
std::string find_program_on_path(const std::string& name);

}  // namespace platform
