// The overlay loader's switches and read-outs for diagnostics: native execution and the shadow
// diff, interrupt-check policy, the native block list, the placement probe, counters, the
// fingerprint log and JSON dumps of its records. Main thread only; every output pointer may be null.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/interp/overlay_entry_hooks.h"
#include "runtime/overlay/overlay_autocompile.h"
#include "runtime/core/overlay_native_entry.h"

// Native execution and shadow comparison; each setter returns the new state as 0 or 1.
int overlay_loader_set_native_exec(int on);
int overlay_loader_native_exec();
int overlay_loader_get_native_exec();
int overlay_loader_set_diff_mode(int on);
int overlay_loader_diff_mode();
// Restricts the diff to one address (physical; 0 = every candidate).
void overlay_loader_set_diff_addr(uint32_t addr);
// Interrupt checks during native overlay calls: the setter zeroes the call count and the
// suppressed count.
int overlay_loader_set_irq_suppress(int on, int ratelimit);
void overlay_loader_get_irq_suppress(int* on, int* ratelimit, uint64_t* suppressed);
void overlay_loader_restore_irq_suppressed(uint64_t suppressed);
// Skip counters of the interrupt checks: unit call, suppressed, nothing pending, status register,
// no delivery needed, and checks entered.
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* nothing, uint64_t* sr,
                                     uint64_t* no_delivery, uint64_t* entered);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count);
uint32_t overlay_loader_get_inprogress();
int32_t overlay_loader_call_unit_depth();

// The native block list: at most 64 physical addresses.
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

struct OverlayLoaderCounters {
    int shards;  // shards with candidates
    uint32_t invalidations;
    uint32_t no_manifest;
    uint64_t native_dispatches;
    uint64_t interp_results;
    uint64_t stale_passed;
    uint32_t selfmod_pc, selfmod_addr, selfmod_size;
    int shards_again;
    uint32_t revalidations;
};
void overlay_loader_get_counters(OverlayLoaderCounters* out);
struct OverlayLoaderReloadDebug {
    int32_t valid;
    uint32_t selfmod;
    int candidates;
    int shards;
    uint32_t last_crc;
    uint32_t rehashes, rehash_miss;
    uint32_t last_crc_again;
};
void overlay_loader_get_reload_debug(OverlayLoaderReloadDebug* out);
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count);
int overlay_loader_registered_count();
uint64_t overlay_loader_gen_fastpath();
uint64_t overlay_loader_native_calls_total();
uint64_t overlay_loader_would_run_native();
int overlay_loader_range_link_count();
int overlay_loader_range_index_overflow();
int overlay_loader_lazy_manifest_count();
int overlay_loader_lazy_manifest_overflow();
uint64_t overlay_loader_candidate_overflow();
uint64_t overlay_loader_pair_aliases();
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* detail_entry);

// What the crash report and the freeze dump show of the loader; plain reads, safe in a signal handler.
struct OverlayLoaderCrashView {
    uint32_t inprogress;
    int load_freeze, resimulating, active;
    int valid_count, registered, regions_checked;
    uint32_t last_crc;
    int last_file_found;
    int loads;
    uint32_t invalidations, revalidations;
    uint64_t stale_blocked, disp_native, disp_interp;
};
void overlay_loader_crash_view(OverlayLoaderCrashView* out);

// JSON texts of the loader's records, each written into buf (at most size bytes); the total length
// produced.
int overlay_loader_dump_native_ring(char* buf, size_t size);
int overlay_loader_dump_shadow(char* buf, size_t size);
int overlay_loader_dump_shadow_detail(char* buf, size_t size);
int overlay_loader_dump_candidates(char* buf, size_t size);
int overlay_loader_dump_candidates_at(uint32_t pc, char* buf, size_t size);
int overlay_loader_dump_lazy_at(uint32_t pc, char* buf, size_t size);

// The fingerprint log of register states around calls (PSX_OVERLAY_FP_LOG).
// kOverlayFpRegs is the interpreter's, in overlay_entry_hooks.h.
int overlay_fp_enabled();
void overlay_regs_snap(uint32_t* snapshot, const CPUState* cpu);  // r0..r31, HI, LO
uint32_t overlay_regs_crc(const CPUState* cpu);
void overlay_fp_log(uint32_t pc, const uint32_t* input_snapshot, const CPUState* cpu, int native);
// The last records (at most 65,536, oldest first) as a JSON array at path; the count, -1 when the
// file cannot be written.
int overlay_loader_write_fp_file(const char* path);

// The overlay autocapture's status in one record.
struct OverlayAutocaptureStatus {
    uint32_t enabled, triggers, backoff_mult, futile_skips;
    uint64_t last_pressure, last_insns_delta, ms_since_sample;
    const char* gate;
    int capture_active, write_state, write_job_pending, write_job_attempts, provider_pending, provider_attempts;
};
void overlay_autocapture_get_all(OverlayAutocaptureStatus* out);
// The warm loader's counters of loaded and pending library images.
extern std::atomic<int32_t> g_overlay_image_warm_loaded;
extern std::atomic<int32_t> g_overlay_image_warm_pending;

