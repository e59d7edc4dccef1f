// The DMA's transfer timing as device servicing sees it, and the hooks the overlay capture sets.
#pragma once

#include <cstdint>

// Transfer timing as device servicing sees it. dma_advance moves the asynchronous
// channels and expires the delayed completions by the cycles elapsed. The three queries only read:
// the cycles until the DMA next needs service, until a completion can raise interrupt 3 (i_mask is
// I_MASK; bit 3 clear gives none), and the same counting only channels whose DICR enables are set.
// Each answers kDmaNoEvent when nothing is pending.
inline constexpr uint32_t kDmaNoEvent = 0xFFFFFFFFu;
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event();
// Whether that answer falls by exactly the cycles of an advance shorter than it: only delayed
// completions are pending, no asynchronous channel whose pace its device sets (and whose answer
// asks the device).
bool dma_internal_event_steady();
// Whether advances short of the next event add up: no asynchronous channel is active, so an advance
// only counts delayed completions down.
bool dma_advance_adds_up();
uint32_t dma_cycles_to_irq(uint32_t i_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);
// 1 while a CD-ROM transfer into RAM is armed, started and enabled.
int dma_cdrom_transfer_active();

// What the overlay capture above is told of CD-ROM loads into RAM: before_dma before a transfer
// starts overwriting [addr, addr + len) of RAM, on_dma once it finished, with the len bytes loaded
// at RAM offset addr. The capture sets them when it is switched on or off; unset, nothing is told.
struct DmaCaptureHooks {
    void (*before_dma)(uint32_t addr, uint32_t len);
    void (*on_dma)(uint32_t addr, uint32_t len, const uint8_t* bytes);
};
void dma_set_capture_hooks(const DmaCaptureHooks& hooks);
