// The instruction cache's fetch accounting. Fetches are not charged yet: the cache model and its
// miss costs grow here in place.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

inline void psx_icache_fetch(CPUState* /*cpu*/, uint32_t /*pc*/) {}
