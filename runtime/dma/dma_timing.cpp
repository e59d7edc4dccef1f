#include "runtime/dma/dma.h"

void dma_advance(uint32_t /*cycles*/) {}
uint32_t dma_cycles_to_internal_event() { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t /*i_mask*/) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_irq(uint32_t /*i_mask*/) { return 0xFFFFFFFFu; }
