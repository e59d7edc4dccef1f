// The table of runtime services a shard receives at its overlay_init: 43 pointers in a fixed
// order, filled once when the loader initialises and never changed afterwards.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

inline constexpr int kOverlayServiceSlots = 43;

struct OverlayServiceTable {
    void* slot[kOverlayServiceSlots];
};

// Slots the loader itself names.
enum OverlayServiceSlot : int {
    kSvcDispatchCallProbed = 0,
    kSvcCiWrapper = 1,
    kSvcCiAtWrapper = 2,
    kSvcAdvanceCycles = 3,
    kSvcBadEntry = 16,
    kSvcPgxpHooks = 42,
};

extern OverlayServiceTable g_overlay_services;
void overlay_services_fill();

// The services native code calls back.
void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t return_address);
void overlay_ci_wrapper(CPUState* cpu);
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t target);
void overlay_advance_cycles(uint32_t cycles);
void psx_native_bad_entry(CPUState* cpu, uint32_t owner, uint32_t pc);
