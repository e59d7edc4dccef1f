// The overlay loader's switches and read-outs for the diagnostics. No native code library is
// loaded in this program, so the loader never initialises: its counters stay 0, its dumps describe
// an empty loader, and a rescan does nothing. The switches it offers (native execution, shadow
// comparison, interrupt-check suppression, the native block list and the placement probe) keep
// their settings, so a later loader finds them as a developer left them.
#pragma once

#include <cstddef>
#include <cstdint>

// Native execution and shadow comparison; each setter returns the new state as 0 or 1.
int overlay_loader_set_native_exec(int on);
int overlay_loader_native_exec();
int overlay_loader_set_diff_mode(int on);
int overlay_loader_diff_mode();
// Interrupt checks during native overlay calls: the setter zeroes the suppressed count.
int overlay_loader_set_irq_suppress(int on, int ratelimit);
void overlay_loader_get_irq_suppress(int* on, int* ratelimit, uint64_t* suppressed);

// The native block list: at most 64 addresses (masked to 29 bits).
inline constexpr int kOverlayNativeBlockMax = 64;
// The new count, the same count for a listed address, or -1 when the list is full.
int overlay_loader_native_block_add(uint32_t addr);
void overlay_loader_native_block_clear();
uint64_t overlay_loader_native_block_hits();
// Copies up to cap entries; returns the number of entries.
int overlay_loader_native_block_list(uint32_t* out, int cap);

// The placement probe on one guest address.
void overlay_loader_cps_probe_set(uint32_t addr);
void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* chosen_addr, int32_t* ci,
                                  int32_t* chosen_nranges, int32_t* cands_in_range, int32_t* crc_matched,
                                  int32_t* outcome);

// Status and counters.
struct OverlayLoaderStatus {
    int active, registered, regions_checked, file_found;
    const char* cache_dir;
    const char* game_id;
    uint32_t last_crc;
    int checked_count;
    const uint32_t* checked;
};
void overlay_loader_get_status(OverlayLoaderStatus* out);
const char* overlay_loader_last_msg();
void overlay_loader_rescan();

// JSON texts of the loader's records, each written into buf (at most size bytes); the length.
int overlay_loader_dump_native_ring(char* buf, size_t size);
int overlay_loader_dump_shadow(char* buf, size_t size);
int overlay_loader_dump_shadow_detail(char* buf, size_t size);
int overlay_loader_dump_candidates(char* buf, size_t size);
int overlay_loader_dump_candidates_at(uint32_t pc, char* buf, size_t size);
int overlay_loader_dump_lazy_at(uint32_t pc, char* buf, size_t size);
// The native-call fingerprints (none) as a JSON array at path; the records written, -1 when the
// file cannot be written.
int overlay_loader_write_fp_file(const char* path);

// The overlay autocapture, which is not running in this program: its status reads as off.
struct OverlayAutocaptureStatus {
    uint32_t enabled, triggers, backoff_mult, futile_skips;
    uint64_t last_pressure, last_insns_delta, ms_since_sample;
    const char* gate;
    int capture_active, write_state, write_job_pending, write_job_attempts, provider_pending, provider_attempts;
};
void overlay_autocapture_get_all(OverlayAutocaptureStatus* out);
// The warm loader's counters of loaded and pending library images.
extern uint32_t g_overlay_image_warm_loaded;
extern uint32_t g_overlay_image_warm_pending;

// The compile job's state as one JSON object.
int autocompile_status_json(char* buf, size_t size);
