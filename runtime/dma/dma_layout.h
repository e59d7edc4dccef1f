// The DMA controller's seven channels, each fixed to its device.
#pragma once

inline constexpr int kDmaChannelCount = 7;
enum DmaChannelId : int {
    DMA_CH_MDEC_IN = 0,
    DMA_CH_MDEC_OUT = 1,
    DMA_CH_GPU = 2,
    DMA_CH_CDROM = 3,
    DMA_CH_SPU = 4,
    DMA_CH_PIO = 5,
    DMA_CH_OTC = 6,
};
