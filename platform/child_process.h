// Runs one of the project's own tool programs as a child process: the program path and its
// arguments go as an argument vector to posix_spawn, never through a shell, so no part of an
// argument is ever read as a command. The child inherits the environment and the working folder.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts `program` with `args` (argv[1] onwards; argv[0] is the program path), waits for it without
// a time limit and stores its exit status in `exit_code` (128 plus the signal number when a signal
// ended it). False when it cannot be started or waited for, with the system's text in `error`.
bool run_program(const std::string& program, const std::vector<std::string>& args, int* exit_code,
                 std::string* error);

}  // namespace platform
