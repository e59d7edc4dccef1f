// Long host operations run on a worker thread so the launcher window keeps drawing: preparing a
// disc image, rebuilding the game, the two movie passes and installing the build tool chain. One
// job at a time; the frame loop polls it, shows its progress and applies its result. A job can be
// cancelled: the model goes idle at once and the result of the operation, when it ends, is dropped.
#pragma once

#include <cstdint>

struct LauncherModel;

enum LauncherJobKind : int32_t {
    kJobPrepareDisc = 0,
    kJobRebuild = 1,
    kJobToolchain = 2,
    kJobFmvOptimize = 3,
    kJobFmvTiming = 4,
};

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
void launcher_model_start_rebuild(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);
int32_t launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
// Once per frame: progress into the model, and the result once the operation has returned.
void launcher_model_poll_prepare_disc(LauncherModel* m);
// Detaches the model's running job: nothing of it reaches the model any more. The launcher calls
// it before the model's run ends.
void launcher_model_cancel_job(LauncherModel* m);
// True while a worker thread (running or cancelled) has not yet returned.
bool launcher_jobs_worker_running();

// The progress callback handed to the host operations; `user` is the job.
void prep_progress_cb(void* user, float progress, const char* text);
