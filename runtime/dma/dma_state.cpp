// The controller's state: its registers and transfer records, and the guest PC that started each
// channel.
#include "runtime/dma/dma_state.h"

DmaController g_dma;
uint32_t s_dma_ch_initiator_pc[kDmaChannelCount] = {};

DmaAsyncTransfer* dma_async_record(int ch)
{
    if (ch == DMA_CH_MDEC_IN || ch == DMA_CH_MDEC_OUT)
        return &g_dma.mdec_async[ch];
    return ch == DMA_CH_CDROM ? &g_dma.cdrom_async : nullptr;
}
