// The DMA controller as the memory bus reaches it (0x1F801080-0x1F8010FF). The controller is not
// built yet: its registers read 0, writes are dropped, and no transfer ever runs.
#pragma once

#include <cstdint>

uint32_t dma_read(uint32_t addr);
void dma_write(uint32_t addr, uint32_t value);
// Writes only the bits selected by mask (half and byte writes).
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask);

// Non-zero while an asynchronous CD-ROM transfer runs (none runs in this build).
inline int dma_cdrom_transfer_active() { return 0; }
extern int32_t g_dma_exec_depth;     // > 0 while a transfer executes
extern uint32_t g_dma_initiator_pc;  // guest PC that started it
extern uint32_t g_dma_cur_ch;        // channel, base address and block control of the transfer
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;

// Transfer timing as device servicing and the idle skip see it (dma_timing.cpp). No transfer ever
// runs yet, so no event is pending. Each answers 0xFFFFFFFF when nothing is pending.
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event();
// The next DMA interrupt that i_mask lets through.
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);
uint32_t dma_cycles_to_irq(uint32_t i_mask);
