// Load acceleration: the shortcut through the game's vsync polling loops. No routine address is
// configured for it, so it never takes over a call.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Nonzero when the shortcut served the call instead of the generated function.
inline int32_t psx_vsync_query_hle_try(CPUState* /*cpu*/, uint32_t /*target*/) { return 0; }
