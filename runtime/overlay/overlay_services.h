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
