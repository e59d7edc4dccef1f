// The overlay code cache as the guest core, the interpreter and the shell see it: the shard loader
// (initialised once, from the overlay pre-worker), native dispatch of guest addresses that clean
// translated code does not serve, and the fix-ups that the memory bus, the exception machinery and
// the scheduler call. Everything but initialisation and the preparation of a published shard runs
// on the main thread.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/memory.h"

// Installs the bus's store hook (g_overlay_flush_pending_cycles, with the bus's observer bit) while
// native overlay code runs; null removes it.
void overlay_loader_set_store_hook(void (*hook)(uint32_t address, uint32_t value));
// The bus counts in g_shadow_mmio_hits while g_shadow_mmio_watch is set; the nesting depth of calls
// from the interpreter into native overlay code is g_call_unit_depth (guest_run_mode.h).
void overlay_loader_clear_call_units();

// The loader. cache_root is the folder that holds one folder per game id; config_hash names the
// cache tag. Inactive (every query answers "no") until init has finished.
void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash);
int overlay_loader_active();
void overlay_loader_rescan();
void overlay_loader_set_load_freeze(int freeze);
int overlay_loader_load_frozen();
void overlay_loader_clear_lazy_miss();
// Called by the capture store after every new or changed region; nothing to do here.
void overlay_loader_check_cache(uint32_t address, uint32_t length, const uint8_t* bytes);
int overlay_loader_has_cached_crc(uint32_t region, uint32_t crc);
// The last message of the loader, and the number of registered candidates.
const char* overlay_loader_last_msg();
int overlay_loader_registered_count();

// A shard announced by a compile run: prepared on the compiler's thread, then committed on the main
// thread (the registered candidates, -1 for a duplicate pair, or 0) or discarded. Commit and discard
// consume the record.
struct OverlayPreparedShard;
OverlayPreparedShard* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(OverlayPreparedShard* prepared);
void overlay_loader_discard_prepared(OverlayPreparedShard* prepared);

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
// 1 (and a bail raised) when a shadow replay is running and a guest thread switch must not happen.
int overlay_loader_shadow_native_thread_switch_bail();

// For tests: forget every shard, candidate and record (the libraries are released and the switches
// read again); lower the candidate table's capacity; shorten the warm loader's start delay.
void overlay_loader_test_reset();
void overlay_loader_test_set_candidate_cap(int cap);
void overlay_loader_test_set_warm_delay_ms(uint64_t ms);
