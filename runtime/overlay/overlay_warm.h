// The warm loader, which loads the library images of cached shards ahead of their use, as the
// shard loader and diagnostics see it.
#pragma once

#include <atomic>
#include <cstdint>

// The warm loader's counters of loaded and pending library images.
extern std::atomic<int32_t> g_overlay_image_warm_loaded;
extern std::atomic<int32_t> g_overlay_image_warm_pending;

// For the loader: the boot text's seeding, the cancelling of one row's or every queued load, the
// release of a loaded image, the configuration from the switches, and the wait for an idle worker.
void overlay_image_warm_seed_boot_text();
void warm_cancel_row(int row);
void warm_cancel_all();
void warm_release_loaded(int row);
void warm_configure();
void warm_wait_idle();
extern int s_image_warm_enabled;
extern int s_capacity_warm_dropped;
