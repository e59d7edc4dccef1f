/*
 * Runs the configured build command as a child process, one run at a time, and loads the shards it
 * announces while it is still working. The watcher thread reads the child's output and queues
 * published paths, the preparer thread loads each path, and the poll on the main thread registers
 * the result. One lock and one condition guard the queues and the run's progress, while an atomic
 * state goes from idle to running to done and back. Configuration must come first because it
 * creates the lock; then come a request, regular polls that also close the run, and the shutdown.
 */
#include "runtime/overlay/overlay_autocompile.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "runtime/overlay/overlay_autocompile_internal.h"
#include "runtime/overlay/overlay_autocompile_text.h"
#include "runtime/overlay/overlay_clock.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

inline constexpr int kIdle = 0;
inline constexpr int kRunning = 1;
inline constexpr int kDone = 2;
inline constexpr size_t kMaxCommand = 4095;
inline constexpr size_t kMaxFolder = 511;
inline constexpr size_t kTailBytes = 8192;
inline constexpr size_t kLineBytes = 1024;
inline constexpr size_t kMaxPublishedPath = 767;
inline constexpr size_t kReadChunk = 1024;
inline constexpr size_t kTailSearchMax = 255;
inline constexpr int kPrepareAttempts = 3;
inline constexpr int kPrepareRetryMs = 100;
inline constexpr uint32_t kReportAfter = 2;
inline constexpr const char* kPublishMarker = "PSX_SHARD_PUBLISHED ";
// Must equal the marker's length including its final blank, since it is used both to compare the
// line and to cut off the path.
inline constexpr size_t kPublishMarkerLen = 20;
inline constexpr const char* kResultWord = "PSX_SHARD_RESULT";
inline constexpr const char* kShell = "/bin/sh";
inline constexpr const char* const kCheckedFlags[] = {"--zodevuvu", "--runtime-include"};
inline constexpr const char* const kCompilers[] = {"gcc", "cc", "clang"};

// A node has one owner at a time, either a queue or the function that took it out. The prepared
// pointer is null in s_raw and set in s_ready, where dropping a node also means discarding its
// library.
struct PublishNode {
    OverlayPreparedShard* prepared;
    std::string path;
};

AutocompileState s;
std::mutex* s_lock = nullptr;                // the output lock; created by the first configure
std::condition_variable* s_publish = nullptr;  // the publish condition, used with it
std::thread* s_preparer = nullptr;
std::thread* s_watcher = nullptr;
std::deque<PublishNode*> s_raw, s_ready;
// The cached compiler search: -1 means not searched yet, 0 none found, 1 found.
int s_toolchain = -1;

std::string cut(const char* text, size_t max)
{
    std::string t = text != nullptr ? text : "";
    return t.size() > max ? t.substr(0, max) : t;
}

void set_degraded(const std::string& reason)
{
    // The first reason is kept, so a bad path found at configuration is not replaced by the later
    // report of failing runs.
    if (s.degraded.empty())
        s.degraded = reason.substr(0, kDegradedMax);
}

// The first token: up to the next quote of the same kind when the text starts with a double or,
// as the shell that runs a configured command quotes, a single quote; else to a blank.
std::string first_token(const std::string& text)
{
    // For the text "/opt/my tools/py" x.py, with the quotes, the token is /opt/my tools/py.
    // Without a closing quote the rest of the text is taken.
    if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
        const size_t end = text.find(text[0], 1);
        return text.substr(1, end == std::string::npos ? std::string::npos : end - 1).substr(0, kTokenMax);
    }
    return text.substr(0, text.find(' ')).substr(0, kTokenMax);
}

// The value given to flag: the next argument, or the text after "=" in the same argument.
std::string flag_value(const std::vector<std::string>& argv, const std::string& flag)
{
    for (size_t i = 0; i < argv.size(); ++i) {
        // A flag that is the last argument has no value and gives an empty string, which the path
        // check passes over.
        if (argv[i] == flag)
            return i + 1 < argv.size() ? argv[i + 1] : std::string();
        if (argv[i].rfind(flag + "=", 0) == 0)
            return argv[i].substr(flag.size() + 1);
    }
    return {};
}

// The same in a command line: blanks and "=" after the flag are skipped, the value is a token.
std::string flag_value(const std::string& text, const std::string& flag)
{
    // Given --runtime-include="inc dir" -v, the loop below skips the equals sign and first_token
    // returns inc dir.
    const size_t at = text.find(flag);
    if (at == std::string::npos)
        return {};
    size_t p = at + flag.size();
    while (p < text.size() && (text[p] == ' ' || text[p] == '='))
        ++p;
    return first_token(text.substr(p));
}

// Only reports: the command stays configured, and a request will still try to run it.
void check_interpreter(const std::string& token)
{
    if (token.empty())
        return;
    const std::string found = platform::find_program_on_path(token);
    if (found.empty()) {
        set_degraded("overlay autocompile interpreter \"" + token +
                     "\" does not resolve on PATH; every compile run will fail and overlay execution will stay in the interpreter.");
        std::printf("corvane: overlay autocompile interpreter '%s' does not resolve on PATH — every compile run will fail.\n",
                    token.c_str());
        return;
    }
    std::printf("corvane: overlay autocompile interpreter: %s\n", found.c_str());
}

void check_path_argument(const char* flag, const std::string& value)
{
    if (value.empty())
        return;
    // The child runs in s.cwd, so a relative path is tested from there: with the folder /g, the
    // value inc is looked up as /g/inc.
    const std::string resolved = value[0] == '/' || s.cwd.empty() ? value : s.cwd + "/" + value;
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined is reported
    // like one that does not exist.
    if (std::filesystem::exists(resolved, ec))
        return;
    set_degraded(std::string("overlay autocompile cannot start: ") + flag + " \"" + value + "\" does not exist (resolved to \"" +
                 resolved + "\"). Every compile will fail and overlay execution will stay in the interpreter. Fix the path in "
                 "[runtime] overlay_autocompile_cmd, or build the zodevuvu where it points.");
    std::printf("corvane: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
                flag, value.c_str(), resolved.c_str());
}

void configure_common(const char* cwd)
{
    // Set before the callers check their paths, because relative ones are resolved against it.
    s.cwd = cut(cwd, kMaxFolder);
    // Created once and kept through later configurations and resets, since threads may be using
    // them. A null lock tells the request, the poll and the shutdown that nothing was ever
    // configured.
    if (s_lock == nullptr) {
        s_lock = new std::mutex;
        s_publish = new std::condition_variable;
    }
}

void report_broken()
{
    // The warning comes with the third failure in a row, and the flag keeps it from being repeated
    // with each further one.
    if (s.reported_broken || s.consecutive_fails <= kReportAfter)
        return;
    s.reported_broken = true;
    const int last_exit = s.last_exit.load();
    char reason[kDegradedMax];
    std::snprintf(reason, sizeof reason,
                  "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native code, so "
                  "overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in game.toml: every path "
                  "in it must resolve from the process working directory.",
                  s.consecutive_fails, last_exit);
    set_degraded(reason);
    std::string tail;
    if (s_lock != nullptr) {
        std::lock_guard<std::mutex> lock(*s_lock);
        const size_t n = std::min(s.tail.size(), kTailBytes - 1);
        tail = s.tail.substr(s.tail.size() - n);
    }
    // Worked out before the placeholder is put in, as that text brings its own line end; captured
    // output gets one only if it lacks it.
    const char* end = !tail.empty() && tail.back() != '\n' ? "\n" : "";
    if (tail.empty())
        tail = "    (no output captured)\n";
    std::printf("corvane: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                "  frame times will be far worse than this build is capable of.\n"
                "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                "  process working directory, and the zodevuvu and tools/compile_overlays.py it names must exist.\n"
                "  Last compiler output:\n%s%s",
                s.consecutive_fails, last_exit, tail.c_str(), end);
}

void count_failure()
{
    ++s.fails;
    // The counter is passed by address, and this is the one call here through which it can rise,
    // so report_broken has to come after it.
    const uint64_t delay = autocompile_backoff_delay_ms(&s.consecutive_fails);
    s.retry_not_before = overlay_clock().tick_ms() + delay;
    report_broken();
}

// One finished output line, under the lock.
void handle_line()
{
    // A line that did not fit is not parsed, since its path or numbers could be cut short. It
    // counts as a parse failure, which keeps the run from being a success.
    if (s.line_overflow) {
        ++s.parse_failures;
        return;
    }
    unsigned ok = 0, failed = 0, skipped = 0;
    if (autocompile_parse_result_line(s.line.c_str(), &ok, &failed, &skipped)) {
        s.result_seen = true;
        s.shard_ok = ok;
        s.shard_failed = failed;
        s.shard_skipped = skipped;
        return;
    }
    // Ordinary output, and a marker with no path after it, is passed over without counting as a
    // failure.
    if (s.line.compare(0, kPublishMarkerLen, kPublishMarker) != 0 || s.line.size() == kPublishMarkerLen)
        return;
    const std::string path = s.line.substr(kPublishMarkerLen);
    if (path.size() > kMaxPublishedPath) {
        ++s.parse_failures;
        return;
    }
    PublishNode* node = new (std::nothrow) PublishNode{nullptr, path};
    if (node == nullptr) {
        ++s.drops;
        return;
    }
    s_raw.push_back(node);
    // The preparer is the one thread that waits on this condition, and it looks at s_raw again
    // before each wait, so a wake-up during another of its waits loses nothing.
    s_publish->notify_one();
}

void feed_chunk(const char* data, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char c = data[i];
        // Carriage returns are left out of the parsed line, so output with CR LF line ends parses
        // the same; the tail below keeps them.
        if (c == '\r')
            continue;
        if (c == '\n') {
            handle_line();
            s.line.clear();
            s.line_overflow = false;
        } else if (s.line.size() < kLineBytes - 1) {
            // Up to 1023 characters are kept; the next one marks the line as overflowed, and the
            // rest is skipped up to the line end.
            s.line += c;
        } else {
            s.line_overflow = true;
        }
    }
    s.tail.append(data, n);
    // Keeps the newest 8192 bytes: with 8000 held and 1000 added, the oldest 808 are dropped.
    if (s.tail.size() > kTailBytes)
        s.tail.erase(0, s.tail.size() - kTailBytes);
}

void watcher_main(int fd, pid_t pid)
{
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal can interrupt the read without the output having ended, so it is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the output, reached when the last writing end is closed; other errors
        // end the loop as well.
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> lock(*s_lock);
        feed_chunk(chunk, size_t(n));
    }
    ::close(fd);
    // Waiting only after the output was read to its end keeps the child from blocking on a full
    // pipe while this thread waits for it.
    const int code = platform::wait_child(pid);
    {
        std::lock_guard<std::mutex> lock(*s_lock);
        // Whatever is left had no line end and was not parsed, so it counts as a parse failure.
        if (!s.line.empty() || s.line_overflow)
            ++s.parse_failures;
        s.line.clear();
        s.line_overflow = false;
        if (s.child == pid)
            s.child = -1;
    }
    s.last_exit.exchange(code);
    std::lock_guard<std::mutex> lock(*s_lock);
    // Set last, after the exit code and the leftover line were recorded, and under the lock so
    // that the preparer cannot miss it between its test and its wait.
    s.input_done = true;
    s_publish->notify_all();
}

uint64_t micros_since(std::chrono::steady_clock::time_point t0)
{
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
}

void note_prepare_time(uint64_t us)
{
    ++s.prep.count;
    s.prep.last_us = us;
    s.prep.max_us = std::max(s.prep.max_us, us);
    s.prep.total_us += us;
}

// Holds the lock except while it loads or discards a library and while it waits. It ends when the
// output is finished and the queue is empty, or early when a stop is requested.
void preparer_main()
{
    std::unique_lock<std::mutex> lock(*s_lock);
    for (;;) {
        if (s.stop)
            return;
        s_publish->wait(lock, [] { return s.stop || !s_raw.empty() || s.input_done; });
        if (s.stop)
            return;
        // The queue is tested after the wait, so paths queued before the output ended are still
        // loaded.
        if (s_raw.empty())
            break;  // input done and nothing left
        // At most one library is loaded and not yet registered at any time.
        s_publish->wait(lock, [] { return s.stop || (s_ready.empty() && s.commit_active == 0); });
        if (s.stop)
            return;
        PublishNode* node = s_raw.front();
        s_raw.pop_front();
        // From here until the lock is taken again the node is in neither queue; this flag is how
        // the poll and publish_discard_all know that work is still in hand.
        s.preparing = 1;
        // Loading can take long; without the lock held the watcher can go on reading and the main
        // thread's poll is not blocked.
        lock.unlock();
        OverlayPreparedShard* prepared = nullptr;
        uint64_t us = 0;
        // Up to three attempts with 100 ms between them, so a shard that cannot be loaded costs
        // about 200 ms of waiting. The time recorded is that of the last attempt alone.
        for (int attempt = 1; attempt <= kPrepareAttempts; ++attempt) {
            const auto t0 = std::chrono::steady_clock::now();
            prepared = overlay_loader_prepare_published(node->path.c_str());
            us = micros_since(t0);
            if (prepared != nullptr || attempt == kPrepareAttempts)
                break;
            lock.lock();
            ++s.prep.retries;
            // Waiting on the condition instead of sleeping lets a shutdown cut the pause short.
            const bool stopped = s_publish->wait_for(lock, std::chrono::milliseconds(kPrepareRetryMs), [] { return s.stop; });
            lock.unlock();
            if (stopped)
                break;
        }
        lock.lock();
        s.preparing = 0;
        note_prepare_time(us);
        // The shard is given up but the run goes on; the counted load failure later makes the run
        // a failed one.
        if (prepared == nullptr) {
            ++s.prep.failures;
            ++s.prep.giveups;
            ++s.load_failures;
            delete node;
            continue;
        }
        // The stop came while the library was being loaded. It will not be registered any more, so
        // it is discarded here, with the lock released.
        if (s.stop) {
            lock.unlock();
            overlay_loader_discard_prepared(prepared);
            delete node;
            return;
        }
        node->prepared = prepared;
        s_ready.push_back(node);
        // The queue was empty when the wait above ended and only this thread adds to it, so it
        // holds exactly one node now.
        s.ready_highwater = 1;
        s_publish->notify_all();
    }
    int running = kRunning;
    // Moves to done only from running, so a state that was already set back to idle is not
    // overwritten. A preparer that was stopped returns earlier and does not get here.
    s.state.compare_exchange_strong(running, kDone);
}

// Takes the address of the pointer so that it is null afterwards, which makes a second join
// harmless.
void join_thread(std::thread** t)
{
    if (*t != nullptr) {
        (*t)->join();
        delete *t;
        *t = nullptr;
    }
}

bool publish_discard_all()
{
    std::deque<PublishNode*> raw, ready;
    {
        std::lock_guard<std::mutex> lock(*s_lock);
        // A node in another function's hands cannot be discarded from here, so the call fails and
        // leaves both queues as they are.
        if (s.preparing != 0 || s.commit_active != 0)
            return false;
        // The queues are emptied under the lock, but the nodes are freed and the libraries
        // discarded after it is released.
        raw.swap(s_raw);
        ready.swap(s_ready);
        s_publish->notify_all();
    }
    for (PublishNode* n : raw)
        delete n;
    for (PublishNode* n : ready) {
        overlay_loader_discard_prepared(n->prepared);
        delete n;
    }
    return true;
}

void kill_run_child(pid_t pid)
{
    // The signal goes to the whole process group, so compilers started by the build script end
    // with it.
    platform::kill_child_group(pid, SIGKILL);
}

// Closes a finished run on the main thread. With both threads joined first, the run's results no
// longer change and can be read without the lock.
void finalise_run()
{
    join_thread(&s_preparer);
    join_thread(&s_watcher);
    if (!s.result_seen) {
        std::string tail;
        {
            std::lock_guard<std::mutex> lock(*s_lock);
            tail = s.tail;
        }
        // No output line gave the totals, so the last occurrence of the result word in the kept
        // tail is tried, which also reaches a last line without a line end. At most 255 characters
        // are taken, up to the end of the line.
        const size_t at = tail.rfind(kResultWord);
        if (at != std::string::npos) {
            std::string line = tail.substr(at, kTailSearchMax);
            line = line.substr(0, line.find('\n'));
            unsigned ok = 0, failed = 0, skipped = 0;
            if (autocompile_parse_result_line(line.c_str(), &ok, &failed, &skipped)) {
                s.result_seen = true;
                s.shard_ok = ok;
                s.shard_failed = failed;
                s.shard_skipped = skipped;
            }
        }
    }
    if (s.result_seen)
        s.failed_total += s.shard_failed;
    s.state.exchange(kIdle);
    overlay_loader_rescan();
    ++s.rescans;
    // An exit code of 0 is not enough: the totals must have been seen, and no shard may have
    // failed to build, to be read from the output or to load. With 10 shards built and one that
    // cannot be loaded, the run counts as failed and the next one is delayed.
    const bool success = s.result_seen && s.shard_failed == 0 && s.drops == 0 && s.load_failures == 0 &&
                         s.parse_failures == 0 && s.last_exit.load() == 0;
    if (success) {
        s.consecutive_fails = 0;
        s.retry_not_before = 0;
    } else {
        count_failure();
    }
}

}  // namespace

void autocompile_configure_argv(const std::vector<std::string>& argv, const char* cwd)
{
    configure_common(cwd);
    s.argv = argv;
    // An empty vector leaves autocompile unconfigured, and requests are then refused.
    if (s.argv.empty())
        return;
    check_interpreter(s.argv[0].substr(0, kTokenMax));
    for (const char* flag : kCheckedFlags)
        check_path_argument(flag, flag_value(s.argv, flag));
}

void autocompile_configure(const char* cmd, const char* cwd)
{
    configure_common(cwd);
    const std::string text = cut(cmd, kMaxCommand);
    s.argv.clear();
    if (text.empty())
        return;
    // The shell runs the text, so its quoting rules apply; the checks below read the same text
    // because the vector now names only the shell.
    s.argv = {kShell, "-c", text};
    check_interpreter(first_token(text));
    for (const char* flag : kCheckedFlags)
        check_path_argument(flag, flag_value(text, flag));
}

// Read when the next run starts; a null or empty path leaves its environment variable unset by
// this code.
void autocompile_set_cache_paths(const char* cache_dir, const char* captures)
{
    s.cache_dir = cut(cache_dir, kMaxFolder);
    s.captures = cut(captures, kMaxFolder);
}

int autocompile_configured() { return s.argv.empty() ? 0 : 1; }
int autocompile_busy() { return s.state.load() != kIdle ? 1 : 0; }

int autocompile_toolchain_available()
{
    // Searched once and remembered, so a later change of PATH has no effect until the test reset.
    if (s_toolchain < 0) {
        s_toolchain = 0;
        for (const char* cc : kCompilers)
            if (!platform::find_program_on_path(cc).empty()) {
                s_toolchain = 1;
                break;
            }
    }
    return s_toolchain;
}

// Returns 1 only when the child and both threads are running. A refusal because of a run under way
// or the retry delay is not counted as a failure.
int autocompile_request()
{
    if (s.argv.empty() || s_lock == nullptr || s.state.load() != kIdle)
        return 0;
    if (s.retry_not_before != 0 && overlay_clock().tick_ms() < s.retry_not_before)
        return 0;
    // Leftovers of an earlier run must be gone before the counters are cleared, or they would be
    // loaded as part of this one.
    if (!publish_discard_all())
        return 0;
    {
        std::lock_guard<std::mutex> lock(*s_lock);
        s.drops = s.parse_failures = s.load_failures = 0;
        s.ready_highwater = 0;
        s.prep = {};
        s.commit_active = 0;
        s.input_done = s.stop = false;
        s.line.clear();
        s.line_overflow = false;
        // The tail has to start empty, since finalise_run searches it and could otherwise take the
        // totals of the previous run.
        s.tail.clear();
        s.last_exit.exchange(-1);
        s.result_seen = false;
        s.shard_ok = s.shard_failed = s.shard_skipped = 0;
    }
    // The child gets its own environment block; the running program's stays as it is.
    std::vector<std::pair<std::string, std::string>> vars;
    if (!s.cache_dir.empty())
        vars.emplace_back("PSX_OVERLAY_CACHE_DIR", s.cache_dir);
    if (!s.captures.empty())
        vars.emplace_back("PSX_OVERLAY_CAPTURES", s.captures);
    vars.emplace_back("PSX_OVERLAY_LIVE_AUTOCOMPILE", "1");
    vars.emplace_back("PSX_OVERLAY_FLAVOR", "0");
    platform::ChildSpec spec{s.argv, platform::environment_with(vars), s.cwd, true};
    platform::ChildProcess child;
    std::string error;
    // The state is still idle here, so a command that cannot be started needs no clean-up beyond
    // counting the failure.
    if (!platform::spawn_child_group(spec, &child, &error)) {
        std::fprintf(stderr, "corvane: overlay autocompile could not start %s: %s\n", s.argv[0].c_str(), error.c_str());
        count_failure();
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(*s_lock);
        // Recorded before the watcher exists, because the watcher clears it after the child has
        // ended and a later store would bring the old process id back.
        s.child = child.pid;
    }
    // Must come before the preparer starts: it can change the state to done only from running.
    s.state.exchange(kRunning);
    ++s.runs;
    try {
        s_preparer = new std::thread(preparer_main);
    } catch (...) {
        s_preparer = nullptr;
    }
    if (s_preparer != nullptr) {
        try {
            s_watcher = new std::thread(watcher_main, child.output_fd, child.pid);
        } catch (...) {
            s_watcher = nullptr;
        }
    }
    // Reached when either thread could not be created. Nothing would read the child's output, so
    // the child is killed and reaped, the pipe is closed and a preparer that did start is stopped
    // before the state returns to idle.
    if (s_watcher == nullptr) {
        kill_run_child(child.pid);
        platform::wait_child(child.pid);
        ::close(child.output_fd);
        {
            std::lock_guard<std::mutex> lock(*s_lock);
            s.child = -1;
            s.stop = true;
            s_publish->notify_all();
        }
        join_thread(&s_preparer);
        s.state.exchange(kIdle);
        count_failure();
        return 0;
    }
    return 1;
}

// Registers at most one shard per call, which spreads the work over frames, and closes the run
// once everything has been handled.
void autocompile_poll_main()
{
    if (s_lock == nullptr)
        return;
    PublishNode* node = nullptr;
    {
        std::lock_guard<std::mutex> lock(*s_lock);
        if (!s_ready.empty()) {
            node = s_ready.front();
            s_ready.pop_front();
            // Set in the same locked step that empties s_ready; otherwise the preparer could load
            // the next library before this one is registered.
            s.commit_active = 1;
        }
    }
    if (node != nullptr) {
        // Called without the lock, so the watcher can go on reading output during the
        // registration.
        const int registered = overlay_loader_commit_published(node->prepared);
        delete node;
        std::lock_guard<std::mutex> lock(*s_lock);
        if (registered <= 0)
            ++s.load_failures;
        s.commit_active = 0;
        ++s.rescans;
        // Wakes the preparer, which waits for this commit before it loads the next library.
        s_publish->notify_all();
    }
    if (s.state.load() != kDone)
        return;
    {
        std::lock_guard<std::mutex> lock(*s_lock);
        // The preparer does not wait for its last shard to be registered, so the state can already
        // be done while a node is still queued; a later poll takes it first.
        if (!s_raw.empty() || !s_ready.empty() || s.preparing != 0 || s.commit_active != 0)
            return;
    }
    finalise_run();
}

// Returns the state the run was in, so a nonzero result means that one was interrupted or not yet
// closed. Such a run is not counted as a failure.
int autocompile_shutdown()
{
    if (s_lock == nullptr)
        return 0;
    pid_t child = -1;
    {
        std::lock_guard<std::mutex> lock(*s_lock);
        // The stop is set before the child is killed, so the preparer does not begin another
        // library. The kill ends the output, which lets the watcher finish and be joined.
        s.stop = true;
        s_publish->notify_all();
        child = s.child;
    }
    if (child > 0)
        kill_run_child(child);
    join_thread(&s_preparer);
    join_thread(&s_watcher);
    // Comes after the joins: with the preparer gone, no node can be in its hands.
    publish_discard_all();
    return s.state.exchange(kIdle);
}

// The pointer refers to the stored text, so it is good only until that text is reset.
const char* autocompile_degraded_reason() { return s.degraded.empty() ? nullptr : s.degraded.c_str(); }

int autocompile_status_json(char* buf, size_t size)
{
    AutocompileStatusView v;
    v.degraded = s.degraded;
    v.configured = !s.argv.empty();
    v.state = s.state.load();
    v.runs = s.runs;
    v.fails = s.fails;
    v.rescans = s.rescans;
    v.last_exit = s.last_exit.load();
    v.consecutive_fails = s.consecutive_fails;
    const uint64_t now = overlay_clock().tick_ms();
    // Becomes 0 once the delay is over, without the unsigned difference wrapping.
    v.retry_ms = s.retry_not_before > now ? s.retry_not_before - now : 0;
    v.shard_ok = s.shard_ok;
    v.shard_fail = s.shard_failed;
    v.shard_skipped = s.shard_skipped;
    v.shard_fail_total = s.failed_total;
    v.shard_result_seen = s.result_seen;
    // Before the first configuration there is no lock, and the publish fields keep the view's
    // initial values.
    if (s_lock != nullptr) {
        std::lock_guard<std::mutex> lock(*s_lock);
        v.publish_ready = uint32_t(s_ready.size());
        v.publish_ready_highwater = s.ready_highwater;
        v.publish_preparing = s.preparing;
        v.prep = s.prep;
        v.tail = s.tail.substr(s.tail.size() - std::min(s.tail.size(), kStatusTailBytes));
    }
    return autocompile_format_status(v, buf, size);
}

void autocompile_test_reset()
{
    // The threads use the state and the queues, so they must have ended before the reset.
    autocompile_shutdown();
    const bool had_lock = s_lock != nullptr;
    s.reset();
    if (had_lock) {
        std::lock_guard<std::mutex> lock(*s_lock);
        s_raw.clear();
        s_ready.clear();
    }
    s_toolchain = -1;
}
