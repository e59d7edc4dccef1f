/*
 * Defines the DMA words in their idle state: depth 0, channel -1.
 */
#include "runtime/core/bus_dma.h"

int32_t g_dma_exec_depth = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_initiator_pc = 0;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
