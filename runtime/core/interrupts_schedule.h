// The interrupt schedule's own words, shared by the schedule the device service advances and its
// readers from outside a service.
#pragma once

#include <cstdint>

#include "runtime/core/interrupts.h"

// Cycles since the last vblank fell due.
extern uint32_t g_cycles_since_vblank;
inline constexpr uint32_t kImaskVblank = 1u << PSX_IRQ_VBLANK;
