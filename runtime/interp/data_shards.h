// Data shards: the cache of the memory effects of guest calls. Capture is never switched on in
// this build, so the recording flag that the bus and the timed loads test stays 0.
#pragma once

#include <cstdint>

inline int32_t g_ds_recording = 0;  // 1 while a capture runs
