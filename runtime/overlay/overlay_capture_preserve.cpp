// The preserve writer "overlay-preserve-write": commits the snapshots that the preservation step
// queues before a CD-ROM load overwrites executed code, at a low priority, retrying failed ones.
#include "runtime/overlay/overlay_capture_preserve.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "runtime/overlay/overlay_capture_commit.h"
#include "runtime/overlay/overlay_capture_snapshot.h"

namespace {

// Runs one background thread that drains a queue of snapshots into commits.
// preserve_snapshot_enqueue_owned starts the thread when needed and hands over ownership; the
// thread frees a snapshot once it is committed or given up, and puts a failed one back at the end
// of the queue. The queue, the stop flag and the thread pointer are guarded by one mutex, which is
// released during commits and waits. Stopping lets the queue run empty first, and a later start
// makes a new thread.
inline constexpr int kLowPriorityNice = 10;
inline constexpr uint32_t kShutdownRetries = 5;
inline constexpr uint32_t kShortRetries = 3;
inline constexpr int kShortRetryStepMs = 100;
inline constexpr int kLongRetryMs = 1000;
inline constexpr size_t kThreadNameMax = 15;  // the kernel's limit on thread names

// One queued commit. The job owns its snapshot, and retries counts the failed commits so far,
// including those before a stop was requested.
struct OverlayPreserveJob {
    OverlayCaptureSnapshot* snapshot;
    uint32_t retries;
};

// Created on first use and kept for the process: the writer may still wait on them at exit.
std::mutex* s_preserve_mutex = nullptr;
std::condition_variable* s_preserve_cond = nullptr;
std::thread* s_preserve_thread = nullptr;
std::deque<OverlayPreserveJob>* s_preserve_queue = nullptr;
bool s_preserve_stop = false;
std::once_flag s_preserve_once;

void preserve_write_thread_main()
{
    capture_thread_lower_priority("overlay-preserve-write");
    std::unique_lock<std::mutex> lock(*s_preserve_mutex);
    for (;;) {
        // The test runs under the mutex, so a notification sent before the wait begins is not
        // lost. A stop request ends the thread only when the queue is empty; until then jobs are
        // still taken.
        s_preserve_cond->wait(lock, [] { return !s_preserve_queue->empty() || s_preserve_stop; });
        if (s_preserve_queue->empty())
            return;
        OverlayPreserveJob job = s_preserve_queue->front();
        s_preserve_queue->pop_front();
        // Committing writes files, so the mutex is released to let the enqueuing thread go on. The
        // job has already left the queue and belongs to this thread alone.
        lock.unlock();
        OverlayCaptureSnapshot* s = job.snapshot;
        s->signature = write_and_commit_snapshot(s->words, s->pages, s->dispatch, s->exec, s->ram,
                                                 kCaptureReasonPreserve, s->seq);
        lock.lock();
        if (s->signature != 0) {
            capture_snapshot_free(s);
            continue;
        }
        ++job.retries;
        // Without a stop request a job is retried without limit. During shutdown a new job gets
        // five attempts with 100, 200, 300 and 1,000 ms between them, about 1.6 seconds of
        // waiting.
        if (s_preserve_stop && job.retries >= kShutdownRetries) {
            std::fprintf(stderr, "corvane: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
            capture_snapshot_free(s);
            continue;
        }
        // Going to the back lets other snapshots have their turn. The changed order does no harm,
        // since the commit compares sequence numbers before replacing the capture file.
        s_preserve_queue->push_back(job);
        lock.unlock();
        const int wait_ms = job.retries <= kShortRetries ? int(job.retries) * kShortRetryStepMs : kLongRetryMs;
        // This sleep is not cut short by a stop request, so a join can wait up to a second here
        // before the next attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        lock.lock();
    }
}

}  // namespace

void capture_thread_lower_priority(const char* name)
{
    // A longer name would be rejected and not shortened, so it is cut first:
    // "overlay-preserve-write" shows up as "overlay-preserv".
    pthread_setname_np(pthread_self(), std::string(name).substr(0, kThreadNameMax).c_str());
    // Linux keeps the nice value per thread, so passing the thread id slows only the caller and
    // leaves the game's main thread alone.
    setpriority(PRIO_PROCESS, id_t(gettid()), kLowPriorityNice);
}

bool preserve_writer_start()
{
    // The allocations are tried once per process; if one fails, every later start returns false
    // and callers keep their snapshots.
    std::call_once(s_preserve_once, [] {
        s_preserve_mutex = new (std::nothrow) std::mutex;
        s_preserve_cond = new (std::nothrow) std::condition_variable;
        s_preserve_queue = new (std::nothrow) std::deque<OverlayPreserveJob>;
    });
    if (s_preserve_mutex == nullptr || s_preserve_cond == nullptr || s_preserve_queue == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(*s_preserve_mutex);
    if (s_preserve_thread == nullptr) {
        // Cleared only when a new thread is about to be made. Clearing it while an old thread is
        // still draining would cancel the stop that its joiner waits for.
        s_preserve_stop = false;
        try {
            s_preserve_thread = new std::thread(preserve_write_thread_main);
        } catch (...) {
            s_preserve_thread = nullptr;
        }
    }
    return s_preserve_thread != nullptr;
}

bool preserve_snapshot_enqueue_owned(OverlayCaptureSnapshot* snapshot)
{
    if (snapshot == nullptr || !preserve_writer_start())
        return false;
    {
        std::lock_guard<std::mutex> lock(*s_preserve_mutex);
        try {
            s_preserve_queue->push_back({snapshot, 0});
        } catch (...) {
            return false;
        }
    }
    // Notifying after the mutex is released keeps the writer from waking only to block on it.
    s_preserve_cond->notify_one();
    return true;
}

void preserve_writer_stop()
{
    if (s_preserve_mutex == nullptr)
        return;
    std::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(*s_preserve_mutex);
        s_preserve_stop = true;
        thread = s_preserve_thread;
    }
    s_preserve_cond->notify_all();
    if (thread != nullptr) {
        // Joined without holding the mutex, which the writer needs to finish its queue. The
        // pointer stays set until the join is over, so a start in between does not create a second
        // writer.
        thread->join();
        delete thread;
        std::lock_guard<std::mutex> lock(*s_preserve_mutex);
        s_preserve_thread = nullptr;
    }
}
