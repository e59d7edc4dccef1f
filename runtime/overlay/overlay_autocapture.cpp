/*
 * Works as a state machine stepped once per frame: a finished write is collected first, then a
 * failed write is retried, then a pending compile request is made, and only when none of these is
 * left does sampling start. A snapshot passes from the sampling code to the writer thread and back
 * through the atomic write state, and its signature tells whether the write succeeded. That
 * signature then becomes the pending request to the code provider. The other state has no lock, so
 * the entry points rely on being called from one thread. At shutdown, overlay_autocapture_shutdown
 * comes before overlay_capture_wait_pending.
 */
#include "runtime/overlay/overlay_autocapture.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "runtime/cdrom/cdrom.h"
#include "runtime/interp/interp_state.h"
#include "runtime/overlay/code_provider.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_capture_commit.h"
#include "runtime/overlay/overlay_capture_preserve.h"
#include "runtime/overlay/overlay_capture_snapshot.h"
#include "runtime/overlay/overlay_clock.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

inline constexpr int kWriteIdle = 0;
inline constexpr int kWriteRunning = 1;
inline constexpr int kWriteFinished = 2;
inline constexpr uint64_t kSampleFrames = 120;
inline constexpr uint64_t kSampleMs = 2000;
inline constexpr uint64_t kMinDispatchDelta = 128;
inline constexpr uint64_t kMinInsnsDelta = 100000;
inline constexpr uint64_t kCooldownFrames = 300;
inline constexpr uint64_t kCooldownMs = 5000;
inline constexpr uint64_t kRetryFramesPerCount = 6;
inline constexpr uint64_t kRetryFramesMax = 60;
inline constexpr uint32_t kBackoffDoubleLimit = 63;
inline constexpr uint32_t kNoCount = 0xFFFFFFFF;

bool s_autocap_enabled = false;
std::atomic<int> s_autocap_write_state{kWriteIdle};
// Not null from the moment a snapshot is taken until it was written or handed over. While a write
// runs, the writer thread uses it too, so it may be freed only after join_writer.
OverlayCaptureSnapshot* s_autocap_write_job = nullptr;
std::thread* s_autocap_write_thread = nullptr;
int s_autocap_gate_hit = kAutocapGateNone;
uint64_t s_frame = 0;
uint64_t s_autocap_last_check = 0, s_autocap_last_check_ms = 0, s_autocap_last_sample_ms = 0;
uint64_t s_autocap_last_disp = 0, s_autocap_last_insns = 0;
uint64_t s_autocap_last_delta = 0, s_autocap_last_insns_delta = 0;
uint64_t s_autocap_next_ok = 0, s_autocap_next_ok_ms = 0;
// A signature of 0 means that no request is pending; the retry frame and the attempt count matter
// only while it is nonzero.
uint64_t s_autocap_provider_sig_pending = 0, s_autocap_provider_retry_frame = 0;
uint32_t s_autocap_provider_attempts = 0;
uint64_t s_autocap_sig_at_req = 0;
uint32_t s_autocap_reg_at_req = kNoCount;
uint32_t s_autocap_backoff = 1, s_autocap_futile = 0, s_autocap_triggers = 0;

// The delay grows by 6 frames per failure and stops at 60: count 1 gives 6, count 3 gives 18, and
// counts from 10 up give 60.
uint64_t retry_delay(uint32_t count)
{
    const uint64_t d = kRetryFramesPerCount * count;
    return d < kRetryFramesMax ? d : kRetryFramesMax;
}

void autocap_write_thread_main(OverlayCaptureSnapshot* job)
{
    capture_thread_lower_priority("overlay-capture-write");
    job->signature = write_and_commit_snapshot(job->words, job->pages, job->dispatch, job->exec, job->ram,
                                               kCaptureReasonAutocap, job->seq);
    // The release store comes after the signature is stored, so a tick that loads kWriteFinished
    // with acquire also sees the signature.
    s_autocap_write_state.store(kWriteFinished, std::memory_order_release);
}

// Creating a std::thread throws when the system cannot supply one. The exception ends here as
// false, and the caller still owns the job and must put the write state back.
bool start_writer(OverlayCaptureSnapshot* job)
{
    try {
        s_autocap_write_thread = new std::thread(autocap_write_thread_main, job);
        return true;
    } catch (...) {
        s_autocap_write_thread = nullptr;
        return false;
    }
}

void join_writer()
{
    // A std::thread that is still joinable ends the program when it is destroyed, so the join has
    // to come before the delete. Without a thread this does nothing.
    if (s_autocap_write_thread != nullptr) {
        s_autocap_write_thread->join();
        delete s_autocap_write_thread;
        s_autocap_write_thread = nullptr;
    }
}

// The job itself is kept, because its evidence was cleared from the live bitmaps when it was
// taken; only the frame of the next attempt moves.
void schedule_job_retry()
{
    ++s_autocap_write_job->retry_count;
    s_autocap_write_job->retry_frame = s_frame + retry_delay(s_autocap_write_job->retry_count);
}

void clear_provider_pending()
{
    s_autocap_provider_sig_pending = 0;
    s_autocap_provider_retry_frame = 0;
    s_autocap_provider_attempts = 0;
}

void autocap_provider_request_try(const CodeProvider* provider, uint64_t frame)
{
    if (s_autocap_provider_sig_pending == 0 || frame < s_autocap_provider_retry_frame)
        return;
    // A busy provider does not count as a failed attempt: the request stays pending and is tried
    // again on the next tick.
    if (provider->busy != nullptr && provider->busy() != 0)
        return;
    const uint32_t registered = uint32_t(overlay_loader_registered_count());
    // The remembered signature starts at 0 while a pending one is nonzero, so the first request
    // cannot be taken for a futile one.
    if (s_autocap_provider_sig_pending == s_autocap_sig_at_req && registered == s_autocap_reg_at_req) {
        // Nothing changed since the last accepted run: asking again would compile the same capture.
        ++s_autocap_futile;
        // Doubling stops once the factor has reached 64. The first futile request raises it from 1
        // to 2, which holds captures back for 600 frames or 10000 ms, whichever ends first.
        if (s_autocap_backoff <= kBackoffDoubleLimit)
            s_autocap_backoff *= 2;
        s_autocap_next_ok = frame + uint64_t(s_autocap_backoff) * kCooldownFrames;
        s_autocap_next_ok_ms = overlay_clock().tick_ms() + uint64_t(s_autocap_backoff) * kCooldownMs;
        clear_provider_pending();
        return;
    }
    // An accepted request records what it was made for, which is what the futility test above
    // compares with, and resets the backoff to 1.
    if (provider->request != nullptr && provider->request() != 0) {
        ++s_autocap_triggers;
        s_autocap_backoff = 1;
        s_autocap_sig_at_req = s_autocap_provider_sig_pending;
        s_autocap_reg_at_req = registered;
        clear_provider_pending();
        return;
    }
    // A refused request keeps its signature and waits longer each time, 6, 12, 18 frames and so on
    // up to 60.
    ++s_autocap_provider_attempts;
    s_autocap_provider_retry_frame = frame + retry_delay(s_autocap_provider_attempts);
}

void clear_all_evidence()
{
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
}

// The sampling half of a tick: once the sample interval has passed, sample the interpreter's
// counters and take a snapshot when enough new code ran.
void sample_and_capture(const CodeProvider* provider)
{
    const uint64_t now_ms = overlay_clock().tick_ms();
    // Both limits must still be unreached to skip the sample, so 120 frames or 2000 ms are enough,
    // whichever comes first. A slow frame rate therefore does not stretch the interval beyond the
    // time limit by more than a frame.
    if (s_frame - s_autocap_last_check < kSampleFrames && now_ms - s_autocap_last_check_ms < kSampleMs) {
        s_autocap_gate_hit = kAutocapGateInterval;
        return;
    }
    s_autocap_last_check = s_frame;
    s_autocap_last_check_ms = now_ms;
    s_autocap_last_sample_ms = now_ms;
    s_autocap_gate_hit = kAutocapGateNone;
    // Each delta covers the time since the previous sample. The baselines move here, before the
    // checks below, so counts from a sample that leads to no capture are not added to the next
    // one.
    s_autocap_last_delta = g_dirty_window_dispatches - s_autocap_last_disp;
    s_autocap_last_insns_delta = g_dirty_ram_insns_run - s_autocap_last_insns;
    s_autocap_last_disp = g_dirty_window_dispatches;
    s_autocap_last_insns = g_dirty_ram_insns_run;
    // Either measure is enough: 128 window dispatches or 100000 interpreted instructions since the
    // last sample.
    if (s_autocap_last_delta < kMinDispatchDelta && s_autocap_last_insns_delta < kMinInsnsDelta)
        return;
    if (cdrom_load_in_progress())
        return;
    if (provider->busy != nullptr && provider->busy() != 0)
        return;
    // The cooldown ends as soon as its frame limit or its time limit is reached.
    if (s_frame < s_autocap_next_ok && now_ms < s_autocap_next_ok_ms)
        return;
    // Set before the snapshot is taken, so a snapshot or a thread that cannot be created also
    // waits out the cooldown instead of being tried at every sample.
    s_autocap_next_ok = s_frame + kCooldownFrames;
    s_autocap_next_ok_ms = now_ms + kCooldownMs;
    OverlayCaptureSnapshot* job = capture_snapshot_create(0, kPsxRamSize);
    if (job == nullptr)
        return;
    job->signature = 0;
    s_autocap_write_job = job;
    // This must come before the thread starts: a quick writer could otherwise store kWriteFinished
    // first and have it overwritten, and the write would not be collected.
    s_autocap_write_state.store(kWriteRunning);
    if (start_writer(job)) {
        clear_all_evidence();  // evidence from here on belongs to the next capture
        return;
    }
    // No thread runs here, so the snapshot can be freed at once. The live evidence was not cleared
    // and remains for a later capture.
    s_autocap_write_state.store(kWriteIdle);
    s_autocap_write_job = nullptr;
    capture_snapshot_free(job);
}

}  // namespace

void overlay_autocapture_tick()
{
    ++s_frame;
    const CodeProvider* provider = code_provider_active();
    // The acquire load pairs with the writer's release store, which makes the job's signature
    // readable here once the state is kWriteFinished.
    const int state = s_autocap_write_state.load(std::memory_order_acquire);
    if (state == kWriteFinished) {
        s_autocap_gate_hit = kAutocapGateWriteJoin;
        join_writer();
        s_autocap_write_state.store(kWriteIdle);
        if (s_autocap_write_job == nullptr)
            return;
        // A signature of 0 means the write failed; the job stays and the retry branch below picks
        // it up in a later tick.
        if (s_autocap_write_job->signature == 0) {
            schedule_job_retry();
            return;
        }
        s_autocap_provider_sig_pending = s_autocap_write_job->signature;
        // Using the current frame as the retry frame lets the request go out in this same tick.
        s_autocap_provider_retry_frame = s_frame;
        s_autocap_provider_attempts = 0;
        capture_snapshot_free(s_autocap_write_job);
        s_autocap_write_job = nullptr;
        autocap_provider_request_try(provider, s_frame);
        return;
    }
    if (s_autocap_write_job != nullptr) {
        s_autocap_gate_hit = kAutocapGateWriteRetry;
        // This branch is also taken while the write is still running; then there is nothing to do
        // but wait.
        if (state != kWriteIdle || s_frame < s_autocap_write_job->retry_frame)
            return;
        s_autocap_write_job->signature = 0;
        s_autocap_write_state.store(kWriteRunning);
        // A thread that cannot be started is treated like a failed write and gets the next, longer
        // delay.
        if (!start_writer(s_autocap_write_job)) {
            s_autocap_write_state.store(kWriteIdle);
            schedule_job_retry();
        }
        return;
    }
    if (s_autocap_provider_sig_pending != 0) {
        s_autocap_gate_hit = kAutocapGateProviderPending;
        autocap_provider_request_try(provider, s_frame);
        return;
    }
    // Tested only after the write and request branches, so switching capture off stops new
    // snapshots but lets a started one finish and be compiled.
    if (!s_autocap_enabled || !overlay_capture_active()) {
        s_autocap_gate_hit = kAutocapGateDisabled;
        return;
    }
    if (state != kWriteIdle) {
        s_autocap_gate_hit = kAutocapGateWriteBusy;
        return;
    }
    sample_and_capture(provider);
}

void overlay_autocapture_set_enabled(int flag) { s_autocap_enabled = flag != 0; }

void overlay_autocapture_shutdown()
{
    if (s_autocap_write_state.load() == kWriteIdle)
        return;  // a failed job waiting for its retry goes to the preserve writer next
    join_writer();
    s_autocap_write_state.store(kWriteIdle);
    // The evidence of an unwritten snapshot was cleared when it was taken: it is the only copy, so it
    // stays pending for the preserve writer instead of being dropped.
    if (s_autocap_write_job != nullptr && s_autocap_write_job->signature != 0) {
        capture_snapshot_free(s_autocap_write_job);
        s_autocap_write_job = nullptr;
    }
}

// Waits for a running write and takes the job out of the shared state. A written job is freed, an
// unwritten one goes to the preserve writer, and that writer is stopped last so that the handover
// comes before the stop.
void overlay_capture_wait_pending()
{
    if (s_autocap_write_job != nullptr) {
        join_writer();
        OverlayCaptureSnapshot* job = s_autocap_write_job;
        s_autocap_write_job = nullptr;
        s_autocap_write_state.store(kWriteIdle);
        if (job->signature != 0) {
            capture_snapshot_free(job);
        } else if (!preserve_snapshot_enqueue_owned(job)) {
            std::fprintf(stderr, "corvane: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
            capture_snapshot_free(job);
        }
    }
    preserve_writer_stop();
}

void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* triggers, uint64_t* last_delta)
{
    if (enabled != nullptr)
        *enabled = s_autocap_enabled ? 1 : 0;
    if (triggers != nullptr)
        *triggers = s_autocap_triggers;
    if (last_delta != nullptr)
        *last_delta = s_autocap_last_delta;
}

uint64_t overlay_autocapture_last_insns_delta() { return s_autocap_last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile)
{
    if (backoff != nullptr)
        *backoff = s_autocap_backoff;
    if (futile != nullptr)
        *futile = s_autocap_futile;
}

int overlay_autocapture_gate() { return s_autocap_gate_hit; }

const char* overlay_autocapture_gate_name()
{
    switch (s_autocap_gate_hit) {
    case kAutocapGateWriteJoin: return "write-join";
    case kAutocapGateWriteRetry: return "write-retry";
    case kAutocapGateProviderPending: return "provider-pending";
    case kAutocapGateDisabled: return "disabled";
    case kAutocapGateWriteBusy: return "write-busy";
    case kAutocapGateInterval: return "interval";
    // Also the answer when a sample was taken but led to no capture, be it for too little new
    // code, a disc load, a busy provider or the cooldown.
    default: return "none";
    }
}

uint64_t overlay_autocapture_ms_since_sample()
{
    const uint64_t now = overlay_clock().tick_ms();
    // Gives 0 before the first sample, and also when the clock is not past the last one, where the
    // unsigned subtraction would wrap to a huge number.
    return s_autocap_last_sample_ms == 0 || now <= s_autocap_last_sample_ms ? 0 : now - s_autocap_last_sample_ms;
}

void overlay_autocapture_get_gates(int* active, int* write_state, int* job_pending, int* job_retries,
                                   int* provider_pending, int* provider_attempts)
{
    if (active != nullptr)
        *active = overlay_capture_active();
    if (write_state != nullptr)
        *write_state = s_autocap_write_state.load();
    if (job_pending != nullptr)
        *job_pending = s_autocap_write_job != nullptr ? 1 : 0;
    // The retry count belongs to the snapshot, so it reads 0 again once that job is gone.
    if (job_retries != nullptr)
        *job_retries = s_autocap_write_job != nullptr ? int(s_autocap_write_job->retry_count) : 0;
    if (provider_pending != nullptr)
        *provider_pending = s_autocap_provider_sig_pending != 0 ? 1 : 0;
    if (provider_attempts != nullptr)
        *provider_attempts = int(s_autocap_provider_attempts);
}

void overlay_autocapture_test_reset()
{
    // The writer reads the job, so it must have ended before the snapshot is freed.
    join_writer();
    capture_snapshot_free(s_autocap_write_job);
    s_autocap_write_job = nullptr;
    s_autocap_write_state.store(kWriteIdle);
    s_autocap_enabled = false;
    s_autocap_gate_hit = kAutocapGateNone;
    s_frame = s_autocap_last_check = s_autocap_last_check_ms = s_autocap_last_sample_ms = 0;
    // The interpreter's counters are not reset, so the baselines take their present values; with 0
    // the next delta would include everything run before the reset.
    s_autocap_last_disp = g_dirty_window_dispatches;
    s_autocap_last_insns = g_dirty_ram_insns_run;
    s_autocap_last_delta = s_autocap_last_insns_delta = 0;
    s_autocap_next_ok = s_autocap_next_ok_ms = 0;
    clear_provider_pending();
    s_autocap_sig_at_req = 0;
    s_autocap_reg_at_req = kNoCount;
    s_autocap_backoff = 1;
    s_autocap_futile = s_autocap_triggers = 0;
}

void overlay_autocapture_get_all(OverlayAutocaptureStatus* out)
{
    *out = OverlayAutocaptureStatus{};
    // The record's last_pressure is the window dispatch delta of the last sample.
    overlay_autocapture_get_status(&out->enabled, &out->triggers, &out->last_pressure);
    out->last_insns_delta = s_autocap_last_insns_delta;
    overlay_autocapture_get_futility(&out->backoff_mult, &out->futile_skips);
    out->ms_since_sample = overlay_autocapture_ms_since_sample();
    out->gate = overlay_autocapture_gate_name();
    overlay_autocapture_get_gates(&out->capture_active, &out->write_state, &out->write_job_pending,
                                  &out->write_job_attempts, &out->provider_pending, &out->provider_attempts);
}
