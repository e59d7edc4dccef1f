// The compile-run controller's state and its status formatter.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kDegradedMax = 599;
inline constexpr size_t kTokenMax = 259;
inline constexpr size_t kStatusTailBytes = 900;

struct AutocompilePrepareStats {
    uint32_t count = 0, failures = 0, retries = 0, giveups = 0;
    uint64_t last_us = 0, max_us = 0, total_us = 0;
};

// The atomic members make this type non-copyable, so reset() restores each field by hand instead
// of assigning a fresh object; a new field needs a line there too.
struct AutocompileState {
    // Configuration.
    std::vector<std::string> argv;  // empty: not configured
    std::string cwd, cache_dir, captures;
    // Run bookkeeping.
    std::atomic<int> state{0};
    uint32_t runs = 0, fails = 0, rescans = 0, consecutive_fails = 0;
    uint64_t retry_not_before = 0;
    bool reported_broken = false;
    std::atomic<int> last_exit{-1};
    bool result_seen = false;
    uint32_t shard_ok = 0, shard_failed = 0, shard_skipped = 0, failed_total = 0;
    // -1 means no child and must be tested before the pid reaches kill(), which takes -1 as every
    // process the caller may signal.
    pid_t child = -1;
    // Under the output lock.
    std::string tail, line;
    bool line_overflow = false;
    uint32_t preparing = 0, commit_active = 0, ready_highwater = 0;
    bool stop = false, input_done = false;
    uint32_t parse_failures = 0, load_failures = 0, drops = 0;
    AutocompilePrepareStats prep;
    // Empty means not degraded: the status formatter derives its flag from whether the reason has
    // text.
    std::string degraded;

    // Takes no lock, kills no child and joins no thread, so the run must be over and both threads
    // joined before the call.
    void reset()
    {
        argv.clear();
        cwd.clear();
        cache_dir.clear();
        captures.clear();
        state.store(0);
        runs = fails = rescans = consecutive_fails = 0;
        retry_not_before = 0;
        reported_broken = false;
        last_exit.store(-1);
        result_seen = false;
        shard_ok = shard_failed = shard_skipped = failed_total = 0;
        child = -1;
        tail.clear();
        line.clear();
        line_overflow = false;
        preparing = commit_active = ready_highwater = 0;
        stop = input_done = false;
        parse_failures = load_failures = drops = 0;
        prep = {};
        degraded.clear();
    }
};
