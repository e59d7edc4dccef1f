// The warm loader, which loads the library images of cached shards ahead of their use, as
// diagnostics see it.
#pragma once

#include <atomic>
#include <cstdint>

// The warm loader's counters of loaded and pending library images.
extern std::atomic<int32_t> g_overlay_image_warm_loaded;
extern std::atomic<int32_t> g_overlay_image_warm_pending;
