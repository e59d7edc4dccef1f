// The load acceleration's shortcut above the core, which the game dispatch asks before it calls a
// generated function: nonzero when the shortcut ran the routine at target itself (pc then holds the
// caller's return address). The shortcut installs it when a routine is configured; null (no routine)
// lets every generated function run.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

using PsxVsyncQueryHook = int32_t (*)(CPUState* cpu, uint32_t target);
inline PsxVsyncQueryHook g_psx_vsync_query_hook = nullptr;
