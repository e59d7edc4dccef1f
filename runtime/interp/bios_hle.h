// The high-level BIOS: the dispatch pre-hook that serves BIOS calls at high level. Neither tier is
// built yet, so configuring leaves the hook removed.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Nonzero when the call at phys was served at high level.
using PsxBiosHleHook = int32_t (*)(CPUState* cpu, uint32_t phys);
extern PsxBiosHleHook g_psx_bios_hle_hook;

void psx_bios_hle_configure(int32_t call_hle, int32_t boot_skip);
