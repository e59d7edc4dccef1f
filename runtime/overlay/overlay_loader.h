// The overlay code cache as the guest core, the interpreter and the shell see it: the shard loader
// (initialised once, from the overlay pre-worker), native dispatch of guest addresses that clean
// translated code does not serve, and the fix-ups that the memory bus, the exception machinery and
// the scheduler call (declared with the dispatch and the shadow diff that own them, in
// overlay_dispatch.h and overlay_shadow.h). Everything but initialisation and the preparation of a published shard runs
// on the main thread.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/memory.h"
#include "runtime/overlay/overlay_dispatch.h"
#include "runtime/overlay/overlay_shadow.h"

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

// For tests: forget every shard, candidate and record (the libraries are released and the switches
// read again); lower the candidate table's capacity; shorten the warm loader's start delay.
void overlay_loader_test_reset();
void overlay_loader_test_set_candidate_cap(int cap);
void overlay_loader_test_set_warm_delay_ms(uint64_t ms);
