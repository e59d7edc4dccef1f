// The high-level BIOS: a pre-hook of the dispatch loop in front of the translated BIOS. It can serve
// six kernel B0 functions of the event-control-block family in the host (the kernel-call tier, only
// for an image that records an event-delivery return address) and skip the BIOS shell by returning
// from the call that enters it (the boot skip, for an image that records its shell entry). Whatever
// it does not take over runs in the translated BIOS unchanged.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_bios_backend.h"

// Turns the tiers on as far as the active image allows and installs or removes the dispatch loop's
// pre-hook (g_psx_bios_hle_hook); clears the shell-skipped mark. psx_bios_activate calls it with
// (0, 0) through the reset it installs.
void psx_bios_hle_configure(int32_t call_hle, int32_t boot_skip);

// The pre-hook itself (installed as g_psx_bios_hle_hook).
int32_t bios_hle_dispatch(CPUState* cpu, uint32_t phys_target);

int32_t psx_bios_hle_enabled();             // the kernel-call tier is on
int32_t psx_bios_hle_boot_skip_enabled();   // the boot skip is on
int32_t psx_bios_hle_boot_turbo_active();   // boot skip on and the game not started yet
const char* psx_bios_hle_backend_name();
