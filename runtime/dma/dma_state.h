// The controller's state (defined in dma_state.cpp), which every part of it reads and writes: the
// register layout and bits, the channels' registers, the transfer records of the asynchronous
// channels, the delayed completions, and the small helpers over them.
#pragma once

#include <cstdint>

#include "runtime/dma/dma_layout.h"

inline constexpr uint32_t kDmaRegBase = 0x1F801080;
inline constexpr uint32_t kDmaRegBlockBytes = 0x80;
inline constexpr uint32_t kDmaChannelStride = 16;
inline constexpr uint32_t kDmaOffMadr = 0;
inline constexpr uint32_t kDmaOffBcr = 4;
inline constexpr uint32_t kDmaOffChcr = 8;
inline constexpr uint32_t kDmaOffUnused = 12;  // reads 0, writes ignored
inline constexpr uint32_t kDmaOffDpcr = 0x70;
inline constexpr uint32_t kDmaOffDicr = 0x74;
inline constexpr uint32_t kDmaDicrAddr = kDmaRegBase + kDmaOffDicr;

// CHCR bits the controller acts on; every other bit is stored only.
inline constexpr uint32_t kChcrFromRam = 1u << 0;
inline constexpr uint32_t kChcrStepBack = 1u << 1;
inline constexpr uint32_t kChcrSyncShift = 9;
inline constexpr uint32_t kChcrSyncMask = 3;
inline constexpr uint32_t kChcrBusy = 1u << 24;
inline constexpr uint32_t kChcrTrigger = 1u << 28;
inline constexpr uint32_t kSyncBurst = 0;
inline constexpr uint32_t kSyncBlocks = 1;
inline constexpr uint32_t kSyncLinkedList = 2;

// DICR: bits 0-6, 15 and 16-23 are writable; flags (24-30) are cleared by writing 1.
inline constexpr uint32_t kDicrWritable = 0x00FF807F;
inline constexpr uint32_t kDicrForce = 1u << 15;
inline constexpr uint32_t kDicrEnableShift = 16;
inline constexpr uint32_t kDicrMasterEnable = 1u << 23;
inline constexpr uint32_t kDicrFlagShift = 24;
inline constexpr uint32_t kDicrFlags = 0x7F000000;
inline constexpr uint32_t kDicrMasterFlag = 1u << 31;

// Transfers walk RAM word by word and wrap inside its 2 MiB.
inline constexpr uint32_t kDmaAddrMask = 0x1FFFFC;
inline constexpr uint32_t kDmaRamBytes = 0x200000;
inline constexpr uint32_t kDmaWordBytes = 4;
// The longest transfer the controller accepts (2 MiB of words).
inline constexpr uint64_t kDmaMaxWords = 0x80000;
inline constexpr uint32_t kDmaBlockLowMask = 0xFFFF;
inline constexpr uint32_t kDmaBlockLowZero = 0x10000;  // BCR low 0 counts as 65,536 words

struct DmaChannelRegs {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
};

// The words still to move of an asynchronous channel (0, 1 and 3). start_addr is set only by
// channel 3 and survives a clear.
struct DmaAsyncTransfer {
    uint8_t active;
    uint8_t started;
    uint32_t total_words;
    uint32_t remaining_words;
    uint32_t cycles_accum;  // cycles granted and not yet spent
    uint32_t start_addr;
};

// A completion due after cycles_left more guest cycles.
struct DmaDelayedCompletion {
    uint8_t armed;
    uint32_t words;
    uint32_t cycles_left;
};

struct DmaController {
    DmaChannelRegs channels[kDmaChannelCount];
    uint32_t dpcr;
    uint32_t dicr;
    DmaAsyncTransfer mdec_async[2];
    DmaAsyncTransfer cdrom_async;
    DmaDelayedCompletion delayed_complete[kDmaChannelCount];
};
extern DmaController g_dma;
// The per-channel guest PC of the store that started each channel, kept for the asynchronous steps;
// the published context of the transfer in progress is in bus_dma.h.
extern uint32_t s_dma_ch_initiator_pc[kDmaChannelCount];

inline uint32_t dma_sync_mode(uint32_t chcr) { return (chcr >> kChcrSyncShift) & kChcrSyncMask; }
inline bool dma_channel_enabled(int ch) { return ((g_dma.dpcr >> (4 * ch + 3)) & 1) != 0; }
inline int32_t dma_step(uint32_t chcr) { return (chcr & kChcrStepBack) ? -4 : 4; }
inline uint32_t dma_next_addr(uint32_t a, int32_t step) { return (a + uint32_t(step)) & kDmaAddrMask; }
// The master flag: force, or master enable with any completion flag.
inline bool dma_master_flag(uint32_t dicr)
{
    return (dicr & kDicrForce) != 0 || ((dicr & kDicrMasterEnable) != 0 && (dicr & kDicrFlags) != 0);
}
// The completion flags as the interrupt's detail.
inline uint32_t dma_dicr_flag_bits(uint32_t dicr) { return (dicr & kDicrFlags) >> kDicrFlagShift; }
inline uint32_t dma_dicr_read_value(uint32_t dicr)
{
    return (dicr & ~kDicrMasterFlag) | (dma_master_flag(dicr) ? kDicrMasterFlag : 0);
}
// The record of an asynchronous channel; null for the others.
DmaAsyncTransfer* dma_async_record(int ch);
inline void dma_clear_async(DmaAsyncTransfer& r)
{
    const uint32_t start = r.start_addr;
    r = {};
    r.start_addr = start;
}
