// The entry of the overlay code running natively, 0 when none: the overlay dispatch sets it around
// each native call and puts the outer one back after it; the event ring and the overlay diagnostics
// stamp their records with it. The word sits below the devices and the rings that read it.
#pragma once

#include <cstdint>

extern uint32_t s_native_inprogress;

uint32_t overlay_loader_native_inprogress();
