// The ends of the process that start deep in guest execution (a closed window, a netplay session
// that ends outside the lobby, SIGINT or SIGTERM): the runtime is shut down, then the process exits.
// Both steps are hooks: the application shell installs its shutdown, and tests observe the exit
// instead of dying.
#pragma once

// The shell's runtime shutdown (null: nothing to shut down).
void host_set_shutdown_runtime(void (*fn)());
// Replaces the process exit (null: std::exit). A hook that returns lets the caller go on.
void host_set_exit_hook(void (*fn)(int status));
// shutdown_runtime, then exit with the status.
void host_shutdown_and_exit(int status);

// SIGINT and SIGTERM only ask for the exit, since their handler cannot shut down safely. Every host
// loop that can run for long (the frame loop, the pause menus, the netplay wait) asks here: after a
// signal the exit origin becomes `origin` and the process ends with status 0. False when no signal
// came, or when an exit hook returned.
bool host_exit_on_signal(const char* origin);
