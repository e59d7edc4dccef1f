// The DMA transfer the bus is inside of, as the controller publishes it: the bus, the cycle charges
// and the exception record read these words to tell DMA accesses from CPU accesses and to attribute
// RAM writes; the DMA controller above sets them. Depth > 0 while the controller moves words, the
// channel serviced (-1 when none), the guest PC of the store that started it, and its MADR and BCR.
#pragma once

#include <cstdint>

extern int32_t g_dma_exec_depth;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_initiator_pc;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
