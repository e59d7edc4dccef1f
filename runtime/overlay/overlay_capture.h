// The overlay capture's store of what CD-ROM DMA loads into RAM: the DMA controller hands it every
// finished load (and announces each load before its first word), so code that a game brings in from
// the disc can be found again. Capture is off until enabled; it starts storing once the game's own
// code has started. Main thread only.
#pragma once

#include <cstdint>

void overlay_capture_set_enabled(int flag);
// Before a CD-ROM transfer overwrites [addr, addr + len) of RAM (a RAM offset). The executed-code
// evidence it would preserve is not tracked yet, so there is nothing to keep.
void overlay_capture_before_dma(uint32_t addr, uint32_t len);
// After a CD-ROM transfer into RAM finished: bytes are the len bytes loaded at RAM offset addr. A
// region at the same address is replaced when its bytes changed; at most 4,096 regions are kept.
void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* bytes);
// Regions stored.
int overlay_capture_count();
