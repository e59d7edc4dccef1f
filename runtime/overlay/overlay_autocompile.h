// External compile runs: one build command at a time runs as a low-priority child in a process
// group of its own; a watcher thread reads its output, every shard library it announces
// ("PSX_SHARD_PUBLISHED " + path) is prepared on a second thread and registered on the main thread
// while the run goes on, and once the child has exited and every announcement is handled the main
// thread finalises the run: a rescan of the shard cache, the verdict from the result line
// ("PSX_SHARD_RESULT ok=%u failed=%u skipped=%u") and the exit code, and an exponential back-off
// after failures. A degraded reason tells a developer why compiling cannot work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The command as an argument vector (the default build command: no shell sees it).
void autocompile_configure_argv(const std::vector<std::string>& argv, const char* cwd);
// A command line a developer configured: it runs through "/bin/sh -c".
void autocompile_configure(const char* cmd, const char* cwd);
// The cache folder and capture file the child finds in its environment (empty: not set).
void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
int autocompile_configured();
int autocompile_busy();
// Whether a C compiler (gcc, cc or clang) lies on PATH; decided once per process.
int autocompile_toolchain_available();
// Starts a run when allowed; 1 when the child and both threads run.
int autocompile_request();
// Main thread, once per frame: registers at most one prepared shard, finalises a finished run.
void autocompile_poll_main();
// Stops everything (the child's whole process group is killed, both threads joined, queued
// publications discarded) and returns the state it found: 0 idle, 1 running, 2 done.
int autocompile_shutdown();
int autocompile_status_json(char* buf, size_t size);
// The reason compiling cannot work, or null.
const char* autocompile_degraded_reason();


// For tests: stops a run and forgets configuration, counters and the degraded reason.
void autocompile_test_reset();
