// Overlay autocapture: once per host frame it decides whether enough new code has run in the
// interpreter to be worth capturing; if so it snapshots RAM and the execution evidence, writes the
// capture file on the thread "overlay-capture-write" and, once written, asks the active code
// provider for a compile run. Gates keep it from sampling too often, from writing while a write or
// a compile is under way, from capturing during disc loads and from asking for futile runs.
#pragma once

#include <cstdint>

// Gate codes of the last tick.
inline constexpr int kAutocapGateNone = 0;
inline constexpr int kAutocapGateWriteJoin = 1;
inline constexpr int kAutocapGateWriteRetry = 2;
inline constexpr int kAutocapGateProviderPending = 3;
inline constexpr int kAutocapGateDisabled = 4;
inline constexpr int kAutocapGateWriteBusy = 5;
inline constexpr int kAutocapGateInterval = 6;

void overlay_autocapture_tick();
void overlay_autocapture_set_enabled(int flag);
// At shutdown, after the compile runs were stopped: joins a running write and frees its snapshot
// once it was written; an unwritten one stays pending for overlay_capture_wait_pending
// (overlay_capture.h), which comes next and hands it to the preserve writer.
void overlay_autocapture_shutdown();

// Diagnostics; every output pointer may be null.
void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* triggers, uint64_t* last_delta);
uint64_t overlay_autocapture_last_insns_delta();
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
int overlay_autocapture_gate();
const char* overlay_autocapture_gate_name();
uint64_t overlay_autocapture_ms_since_sample();
void overlay_autocapture_get_gates(int* active, int* write_state, int* job_pending, int* job_retries,
                                   int* provider_pending, int* provider_attempts);
// The same status in one record.
struct OverlayAutocaptureStatus {
    uint32_t enabled, triggers, backoff_mult, futile_skips;
    uint64_t last_pressure, last_insns_delta, ms_since_sample;
    const char* gate;
    int capture_active, write_state, write_job_pending, write_job_attempts, provider_pending, provider_attempts;
};
void overlay_autocapture_get_all(OverlayAutocaptureStatus* out);

// For tests: everything back to its start values (a running write is joined first).
void overlay_autocapture_test_reset();
