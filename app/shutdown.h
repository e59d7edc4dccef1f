// The end of a run: the runtime's teardown (netplay, memory cards, overlay cache, audio output, host
// players, debug server), and the exit path after guest code returns (exit trace, completion lines,
// teardown, window and SDL).
#pragma once

#include "runtime/core/cpu_state.h"

// The teardown's steps, in a table so a test can record their order.
struct ShutdownOps {
    void (*netplay_shutdown)();
    void (*memcard_flush_all)();
    void (*overlay_shutdown)();
    void (*audio_shutdown)();
    void (*release_players)();
    void (*debug_server_shutdown)();
};

ShutdownOps shutdown_runtime_ops();
void shutdown_runtime_with(const ShutdownOps& ops);
// The runtime's teardown with its own steps; also installed as the host's shutdown.
void shutdown_runtime();

// Rumble off and gamepads closed for both host players.
void release_host_players();

// The exit path: trace, PSX_EXIT_HALT, completion lines, shutdown_runtime, host teardown. Returns
// the status main returns.
int run_exit_path(const CPUState& cpu);
