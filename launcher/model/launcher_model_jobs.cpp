/*
 * Runs the launcher's long operations (disc preparation, rebuild, FMV jobs and toolchain install)
 * on a detached worker thread, one current job at a time, and brings their results back to the
 * model. Starting a job copies its inputs and callbacks into a shared record and marks the model
 * busy; the worker fills that record and sets its done flag last. The main thread must keep
 * polling: each poll moves progress into the model, and the poll that finds the job done collects
 * the result and applies it, which may start a rebuild straight after a disc preparation.
 * Cancelling only detaches the record from the model, so the worker still runs to its end.
 */
#include "launcher/model/launcher_model_jobs.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_record.h"

namespace {

// The operations receive the output and message buffers without a size, so these two lengths are
// limits that the host callbacks must respect.
constexpr int kOutBytes = kLauncherPathBytes;
constexpr int kTextBytes = 256;
constexpr float kPhaseStep = 0.02f;  // 50 frames per sweep of the indeterminate bar
constexpr const char* kToolchainOk = "ok";

// One job's record. The worker holds it until the operation returns, so a cancelled job's late
// writes land in its own record and never in a model or a newer job.
struct PrepJob {
    // Polling and cancelling compare this with their own model, so one model can't collect or drop
    // another's job.
    LauncherModel* owner;  // null once the result is collected or the job is cancelled
    int32_t kind;
    // 0 installs from the chosen zip, 1 downloads the toolchain and 2 downloads an update.
    int32_t toolchain_mode;
    char input[kOutBytes];
    char archive[kOutBytes];
    char output[kOutBytes];
    char message[kTextBytes];
    char progress_text[kTextBytes];
    // Negative means that the amount of progress is unknown.
    float progress;
    // Set by each report and cleared by the poll that reads it, so a status text set elsewhere is
    // not overwritten by an old report on every frame.
    bool progress_updated;
    int32_t result;
    // Publishes result, output and message, which the worker writes without the lock. They may be
    // read only after this reads true.
    std::atomic<bool> done;
    // The operations are copied at the start, so the worker never reads the model.
    KeelLauncherPrepareFn prepare;
    KeelLauncherJobFn job;
    decltype(LauncherModel::cg_toolchain_install) install;
};

// Guards the owner and the progress fields of the current job; made once and never destroyed, so
// a worker that outlives the launcher can still take it.
std::mutex& prep_lock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::shared_ptr<PrepJob> g_prep_job;  // main thread only
// Counts running workers, including those whose job was cancelled, so it can be above zero while
// no model is busy.
std::atomic<int> g_workers{0};

// Gives the fallback for null and for empty text alike, so a blank host text never produces a
// blank status.
const char* or_default(const char* text, const char* fallback)
{
    return text != nullptr && text[0] != '\0' ? text : fallback;
}

// The worker's body. It picks the operation by kind, turns a missing callback into an ordinary
// failure with a message, and publishes the outcome. Its own shared pointer keeps the record alive
// even after a cancel.
void prep_thread_main(std::shared_ptr<PrepJob> job)
{
    PrepJob& j = *job;
    j.output[0] = j.message[0] = '\0';
    j.result = 0;
    int32_t r = 0;
    if (j.kind == kJobToolchain) {
        if (j.install == nullptr)
            launcher_copy_text(j.message, sizeof j.message, "No toolchain ensure callback.");
        else
            r = j.install(j.toolchain_mode, j.archive[0] != '\0' ? j.archive : nullptr, j.message, prep_progress_cb,
                          &j);
        // The install callback has no output path, so a fixed word marks success in the output
        // field.
        if (r != 0)
            launcher_copy_text(j.output, sizeof j.output, kToolchainOk);
    } else if (j.job != nullptr) {
        // The callback with progress is preferred. Only disc preparation has a second, plain form
        // to fall back on, and that one reports no progress.
        r = j.job(j.input, j.output, j.message, prep_progress_cb, &j);
    } else if (j.kind == kJobPrepareDisc && j.prepare != nullptr) {
        r = j.prepare(j.input, j.output, j.message);
    } else {
        // Indexed by job kind, so the order must match the kJob values, as in the other tables
        // below.
        static constexpr const char* kMissing[] = {"No prepare callback.", "No rebuild callback.",
                                                   "No toolchain ensure callback.", "No PGO optimize callback.",
                                                   "No FMV timing optimize callback."};
        launcher_copy_text(j.message, sizeof j.message, kMissing[j.kind]);
    }
    // Ends both texts even if a callback filled its buffer to the last byte, so the later copies
    // stop inside the record.
    j.output[kOutBytes - 1] = j.message[kTextBytes - 1] = '\0';
    j.result = r != 0 ? 1 : 0;
    // Must follow the writes to output, message and result. The release store pairs with the
    // acquire load in the poll, which makes those writes visible to the main thread.
    j.done.store(true, std::memory_order_release);
    // The record is let go before the count drops, so a count of zero means no worker still holds
    // one.
    job.reset();
    g_workers.fetch_sub(1, std::memory_order_release);
}

// Starting a job: the record, the model's busy state and the worker.
void begin_job(LauncherModel* m, int32_t kind, const char* input, const char* title, const char* status,
               int32_t toolchain_mode = 0)
{
    // Value-initialised, so the texts start empty and the flags false; only fields that differ are
    // set below.
    auto job = std::make_shared<PrepJob>();
    job->owner = m;
    job->kind = kind;
    job->toolchain_mode = toolchain_mode;
    if (kind == kJobToolchain && toolchain_mode == 0)
        launcher_copy_text(job->archive, sizeof job->archive, m->toolchain_archive);
    job->progress = -1.0f;
    launcher_copy_text(job->input, sizeof job->input, input);
    job->prepare = m->cg_prepare_disc;
    job->install = m->cg_toolchain_install;
    // Maps a job kind to the model member that holds its callback. The toolchain entry is null
    // because its callback has another signature and travels in the install field.
    static constexpr KeelLauncherJobFn LauncherModel::*kOps[] = {
        &LauncherModel::cg_prepare_disc_progress, &LauncherModel::cg_rebuild, nullptr, &LauncherModel::cg_optimize,
        &LauncherModel::cg_fmv_timing};
    job->job = kOps[kind] != nullptr ? m->*kOps[kind] : nullptr;
    m->job_busy = true;
    m->job_phase = 0.0f;
    m->job_progress = -1.0f;
    launcher_copy_text(m->job_title, sizeof m->job_title, title);
    m->error[0] = '\0';
    launcher_copy_text(m->status, sizeof m->status, status);
    // The main thread keeps one reference for polling while the other moves into the worker.
    g_prep_job = job;
    // Counted before the thread exists, because a fast worker could otherwise subtract itself
    // before it was added. The catch block takes the count back if the thread can't start.
    g_workers.fetch_add(1, std::memory_order_acq_rel);
    try {
        std::thread(prep_thread_main, std::move(job)).detach();
    } catch (const std::system_error&) {
        g_workers.fetch_sub(1, std::memory_order_acq_rel);
        g_prep_job.reset();
        m->job_busy = false;
        launcher_copy_text(m->error, sizeof m->error, "Failed to start prepare thread.");
        m->status[0] = '\0';
    }
}

// An update that the user skipped no longer counts as pending.
bool update_pending(const LauncherModel* m) { return m->toolchain_update_available && !m->toolchain_update_skipped; }

// Makes a provisional BIOS change final after a successful job: the remembered paths are dropped
// and the settings persisted. Does nothing when no switch was applied.
void finish_bios_switch(LauncherModel* m)
{
    if (!m->bios_switch_applied)
        return;
    m->bios_switch_applied = false;
    m->bios_previous_path[0] = m->bios_pending_path[0] = '\0';
    lm_persist_setup_sidecars(m);
}

// Puts the previous BIOS path back after a failed job. The path is restored before the remembered
// copy is cleared, and the status is refreshed afterwards so it describes the restored file.
void undo_bios_switch(LauncherModel* m)
{
    if (!m->bios_switch_applied)
        return;
    launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_previous_path);
    m->bios_switch_applied = false;
    m->bios_previous_path[0] = m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Turns a finished job into model state. The caller has already cleared the busy flag and the
// current record, which lets this start a follow-up job.
void apply_result(LauncherModel* m, int32_t kind, int32_t result, const char* output, const char* message)
{
    if (kind == kJobToolchain) {
        m->job_title[0] = '\0';
        if (result) {
            launcher_copy_text(m->status, sizeof m->status, "Build tools ready \u2014 continue with BIOS and disc.");
            m->toolchain_ready = true;
            m->toolchain_update_available = m->toolchain_update_skipped = false;
            m->setup_step = 1;
            m->error[0] = '\0';
        } else {
            m->status[0] = '\0';
            launcher_copy_text(m->error, sizeof m->error, or_default(message, "Toolchain install failed."));
        }
        return;
    }
    // A job other than the toolchain succeeds only if it also names an output file; a success code
    // with an empty output is handled as a failure.
    const bool ok = result != 0 && output[0] != '\0';
    if (ok && kind == kJobPrepareDisc) {
        launcher_model_set_rom(m, output);
        m->error[0] = '\0';
        // The BIOS switch stays open across the chained rebuild, so a failure there can still undo
        // it. The prepared flag also waits for the rebuild.
        if (m->cg_build_after_prepare && m->cg_rebuild != nullptr) {
            begin_job(m, kJobRebuild, m->rom_path, "", or_default(m->cg_build_text, "Building game\u2026"));
            return;
        }
        finish_bios_switch(m);
        m->job_reopen_setup = false;
        m->prepared = true;
        launcher_copy_text(m->status, sizeof m->status, or_default(m->cg_ready_text, "Disc ready."));
        return;
    }
    if (ok) {
        // The null entries belong to disc preparation and the toolchain, which have returned
        // before this point.
        static constexpr const char* kDone[] = {nullptr, "Build complete.", nullptr, "FMV optimize complete.",
                                                "FMV timing applied."};
        static constexpr const char* kRestart[] = {nullptr, "Build complete \u2014 restarting\u2026", nullptr,
                                                   "FMV optimize complete \u2014 restarting\u2026",
                                                   "FMV timing applied \u2014 restarting\u2026"};
        const char* host_done = kind == kJobRebuild        ? m->cg_build_done_text
                                : kind == kJobFmvOptimize ? m->cg_optimize_texts[1]
                                                          : m->cg_fmv_timing_texts[1];
        launcher_copy_text(m->rebuilt_exe_path, sizeof m->rebuilt_exe_path, output);
        finish_bios_switch(m);
        m->job_reopen_setup = false;
        lm_persist_setup_sidecars(m);
        m->prepared = true;
        launcher_copy_text(m->status, sizeof m->status, or_default(host_done, kDone[kind]));
        m->error[0] = '\0';
        // The restart text replaces the done text just stored, and the exit code asks for play
        // after the rebuild.
        if (m->cg_restart_after_build) {
            launcher_copy_text(m->status, sizeof m->status, kRestart[kind]);
            m->exit_code = kExitPlayAfterRebuild;
        }
        return;
    }
    static constexpr const char* kFailed[] = {"Disc prepare failed.", "Rebuild failed.", nullptr,
                                              "FMV optimize failed.", "FMV timing apply failed."};
    undo_bios_switch(m);
    m->status[0] = '\0';
    launcher_copy_text(m->error, sizeof m->error, or_default(message, kFailed[kind]));
    // Setup opens again at step 1 if the job asked for it or the host can't go on without a build;
    // otherwise only the error text is shown.
    if (m->job_reopen_setup || m->cg_requires_build) {
        m->setup_open = true;
        m->setup_step = 1;
    }
    m->job_reopen_setup = false;
}

// Shared by both FMV confirmations. When a job is running or the callback is missing, it returns
// with the dialog still open; otherwise the dialog closes, even if the missing disc then gives an
// error.
void accept_fmv_job(LauncherModel* m, bool* flag, KeelLauncherJobFn op, int32_t kind, const char* no_disc,
                    const char* title, const char* host_status, const char* status)
{
    if (m == nullptr || m->job_busy || op == nullptr)
        return;
    *flag = false;
    if (m->rom_path[0] == '\0') {
        launcher_copy_text(m->error, sizeof m->error, no_disc);
        return;
    }
    begin_job(m, kind, m->rom_path, title, or_default(host_status, status));
}

}  // namespace

bool launcher_jobs_worker_running() { return g_workers.load(std::memory_order_acquire) != 0; }

// Called by the operations on the worker thread, with the job record as user. It touches only that
// record, under the lock, so reports from a cancelled job go unseen. A report without text keeps
// the earlier text.
void prep_progress_cb(void* user, float progress, const char* text)
{
    if (user == nullptr)
        return;
    PrepJob* j = static_cast<PrepJob*>(user);
    std::lock_guard<std::mutex> hold(prep_lock());
    j->progress = progress;
    if (text != nullptr && text[0] != '\0')
        launcher_copy_text(j->progress_text, sizeof j->progress_text, text);
    j->progress_updated = true;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path)
{
    if (m == nullptr || m->job_busy || (m->cg_prepare_disc == nullptr && m->cg_prepare_disc_progress == nullptr) ||
        path == nullptr || path[0] == '\0')
        return;
    // Skips setting the ROM again when the same path is already chosen.
    if (m->rom_path[0] == '\0' || std::strcmp(m->rom_path, path) != 0)
        launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    begin_job(m, kJobPrepareDisc, path, "", or_default(m->cg_prepare_text, "Preparing disc image\u2026"));
}

void launcher_model_start_rebuild(LauncherModel* m)
{
    if (m == nullptr || m->job_busy || m->cg_rebuild == nullptr)
        return;
    if (m->rom_path[0] == '\0') {
        launcher_copy_text(m->error, sizeof m->error, "Select a ROM before rebuilding.");
        return;
    }
    begin_job(m, kJobRebuild, m->rom_path, "", or_default(m->cg_build_text, "Building game\u2026"));
}

void launcher_model_request_pgo_optimize(LauncherModel* m)
{
    if (m != nullptr && !m->job_busy && m->cg_optimize != nullptr)
        m->pgo_confirm_open = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m)
{
    if (m != nullptr)
        m->pgo_confirm_open = false;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m)
{
    if (m == nullptr)
        return;
    accept_fmv_job(m, &m->pgo_confirm_open, m->cg_optimize, kJobFmvOptimize,
                   "Select a disc image before optimizing FMV.", "Optimize FMV Playback", m->cg_optimize_texts[0],
                   "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026");
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m)
{
    if (m != nullptr && !m->job_busy && m->cg_fmv_timing != nullptr)
        m->fmv_timing_confirm_open = true;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m)
{
    if (m != nullptr)
        m->fmv_timing_confirm_open = false;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m)
{
    if (m == nullptr)
        return;
    accept_fmv_job(m, &m->fmv_timing_confirm_open, m->cg_fmv_timing, kJobFmvTiming,
                   "Select a disc image before applying FMV timing.", "Apply FMV Timing Opt",
                   m->cg_fmv_timing_texts[0], "Regenerating sources and rebuilding\u2026");
}

// Takes the shortest way to a usable toolchain: none required, one already present, or an install
// job. The first two move setup to step 1 at once; the job does so when its success is applied.
void launcher_model_start_ensure_toolchain(LauncherModel* m)
{
    if (m == nullptr || m->job_busy)
        return;
    if (!m->cg_requires_toolchain) {
        m->toolchain_ready = true;
        m->setup_step = 1;
        return;
    }
    const bool pending = update_pending(m);
    // A pending update skips this shortcut, so an installed toolchain can still be replaced. The
    // host is asked for its presence only when the model doesn't already know it is ready.
    if (!pending && (m->toolchain_ready || (m->cg_toolchain_present != nullptr && m->cg_toolchain_present() != 0))) {
        m->toolchain_ready = true;
        launcher_copy_text(m->status, sizeof m->status, "Using existing portable toolchain.");
        m->setup_step = 1;
        m->error[0] = '\0';
        return;
    }
    if (m->cg_toolchain_install == nullptr) {
        launcher_copy_text(m->error, sizeof m->error, "Toolchain install is not available in this build.");
        return;
    }
    const char* title = pending ? "Updating build tools\u2026" : "Installing build tools\u2026";
    // Automatic download wins over a chosen zip. A pending update is downloaded with mode 2, a
    // first install with mode 1.
    if (m->toolchain_auto_download)
        begin_job(m, kJobToolchain, "", title,
                  pending ? "Downloading toolchain update\u2026" : "Downloading portable cmake/clang\u2026",
                  pending ? 2 : 1);
    else if (m->toolchain_archive[0] != '\0')
        begin_job(m, kJobToolchain, "", title, "Installing toolchain from zip\u2026", 0);
    else
        launcher_copy_text(m->error, sizeof m->error,
                           "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
}

int32_t launcher_model_can_advance_toolchain(const LauncherModel* m)
{
    if (m == nullptr || !m->cg_requires_toolchain)
        return 1;
    if (m->job_busy)
        return 0;
    if (!update_pending(m) && m->toolchain_ready)
        return 1;
    // Without a ready toolchain, or with an update pending, advancing needs a source for the
    // install: the download option or a chosen zip.
    return m->toolchain_auto_download || m->toolchain_archive[0] != '\0' ? 1 : 0;
}

void launcher_model_skip_toolchain_update(LauncherModel* m)
{
    // Skipping needs a working toolchain to fall back on, so it is refused until one is ready.
    if (m == nullptr || !m->cg_requires_toolchain || !m->toolchain_ready || !m->toolchain_update_available)
        return;
    m->toolchain_update_skipped = true;
    m->setup_step = 1;
    m->error[0] = '\0';
    launcher_copy_text(m->status, sizeof m->status, "Keeping current toolchain \u2014 continue with BIOS and disc.");
}

// Meant to be called once per frame while a job runs. It moves the indeterminate bar, copies any
// new progress and, once the worker is done, collects the result exactly once.
void launcher_model_poll_prepare_disc(LauncherModel* m)
{
    if (m == nullptr || !m->job_busy)
        return;
    m->job_phase += kPhaseStep;
    if (m->job_phase > 1.0f)
        m->job_phase = 0.0f;
    // This local reference keeps the record alive after the global one is reset below.
    const std::shared_ptr<PrepJob> job = g_prep_job;
    if (!job)
        return;
    int32_t kind = 0, result = 0;
    char output[kOutBytes];
    char message[kTextBytes];
    {
        std::lock_guard<std::mutex> hold(prep_lock());
        if (job->owner != m)
            return;
        if (job->progress_updated) {
            // A negative value leaves the last known progress in place, so a report of -1 with a
            // text changes only the status.
            if (job->progress >= 0.0f)
                m->job_progress = job->progress;
            if (job->progress_text[0] != '\0')
                launcher_copy_text(m->status, sizeof m->status, job->progress_text);
            job->progress_updated = false;
        }
        // Checked after the progress is copied, so a job's last report is taken before its result
        // is applied.
        if (!job->done.load(std::memory_order_acquire))
            return;
        kind = job->kind;
        result = job->result;
        // Copied out so that the result is applied after the lock is released; applying it may
        // start another job or call into the rest of the model.
        launcher_copy_text(output, sizeof output, job->output);
        launcher_copy_text(message, sizeof message, job->message);
        job->owner = nullptr;
    }
    // The job is closed before its result is applied. Done afterwards, these resets would drop the
    // record and busy flag of a rebuild started by apply_result.
    g_prep_job.reset();
    m->job_busy = false;
    m->job_progress = -1.0f;
    apply_result(m, kind, result, output, message);
}

// Frees the model for a new job at once, without waiting for the worker. A job owned by another
// model is left alone, and an error text already shown is kept.
void launcher_model_cancel_job(LauncherModel* m)
{
    if (m == nullptr)
        return;
    if (g_prep_job) {
        std::lock_guard<std::mutex> hold(prep_lock());
        if (g_prep_job->owner != m)
            return;
        g_prep_job->owner = nullptr;
    }
    // Drops only the main thread's reference; a running worker still holds its own, so its record
    // stays valid until it returns.
    g_prep_job.reset();
    if (!m->job_busy)
        return;
    m->job_busy = false;
    m->job_progress = -1.0f;
    m->job_title[0] = '\0';
    m->status[0] = '\0';
}
