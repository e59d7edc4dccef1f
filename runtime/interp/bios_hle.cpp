/*
 * Defines the BIOS-call hook; configuring clears it whatever the arguments.
 */
#include "runtime/interp/bios_hle.h"

PsxBiosHleHook g_psx_bios_hle_hook = nullptr;

void psx_bios_hle_configure(int32_t /*call_hle*/, int32_t /*boot_skip*/) { g_psx_bios_hle_hook = nullptr; }
