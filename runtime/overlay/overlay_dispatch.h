// Native dispatch of the overlay cache: the entries the interpreter and the core call, the fix-ups
// of guest writes, restores and unwinds, the services native code calls back, and, for
// diagnostics, the native block list and the dispatch counters (the switch of native execution and
// the interrupt-check policy during native calls are in overlay_native_state.h). Main thread only;
// every output pointer may be null.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/overlay/overlay_native_state.h"

// The bus counts in g_shadow_mmio_hits while g_shadow_mmio_watch is set; the nesting depth of calls
// from the interpreter into native overlay code is g_call_unit_depth (guest_run_mode.h).
void overlay_loader_clear_call_units();

// For the loader and its diagnostics: the miss and range caches, the switches read at boot, the full
// reset, and the write position of the ring of native calls.
void miss_cache_clear();
void dispatch_reset_caches();
void dispatch_read_switches();
void dispatch_reset_all();
uint32_t overlay_loader_ring_pos();

// Dispatch. 1 when the code at pc has run (continue at cpu->pc), 0 when the interpreter runs it.
int overlay_loader_dispatch(CPUState* cpu, uint32_t pc);
int overlay_loader_call_native(CPUState* cpu, uint32_t target);
int overlay_loader_is_candidate(uint32_t phys);
int overlay_unit_defer_enabled();

// Guest writes into watched code pages; RAM replaced by a state restore.
void overlay_loader_note_code_write();
void overlay_loader_active_write_check(uint32_t address, uint32_t size);
void overlay_loader_resync_validation_after_restore();

// Unwinds out of running guest code: to the exception frame of `epoch`, or to the scheduler loop.
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup();

// The services native code calls back.
void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t return_address);
void overlay_ci_wrapper(CPUState* cpu);
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t target);
void overlay_advance_cycles(uint32_t cycles);
void psx_native_bad_entry(CPUState* cpu, uint32_t owner, uint32_t pc);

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
uint64_t overlay_loader_gen_fastpath();
uint64_t overlay_loader_native_calls_total();
uint64_t overlay_loader_would_run_native();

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
