// The DMA controller: seven channels fixed to their devices (0 MDEC in, 1 MDEC out, 2 GPU, 3 CD-ROM,
// 4 SPU, 5 PIO, 6 ordering-table clear), reached through 0x1F801080-0x1F8010FF. Channels 2, 4, 5 and
// 6 move all their words inside the CHCR store that starts them; 2 and 4 then complete after a delay.
// Channels 0, 1 and 3 move their words as guest time passes (dma_advance). A completion sets the
// channel's DICR flag when enabled and raises interrupt 3 on the rising edge of the master flag.
// Guest thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "runtime/core/bus_dma.h"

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

inline constexpr uint32_t kDmaDpcrReset = 0x07654321;

// Start-up, after gpu_init: registers and transfer records cleared, DPCR at its reset value, the
// trace ring and the CD-ROM transfer history emptied. The CD-ROM DMA log, the per-channel initiator
// PCs and the published context are kept. Attaches the controller's registers to the bus and its
// events to device servicing.
void dma_init();

// Register access. Reads of unlisted or unaligned addresses answer 0 and count as open bus; writes
// there are counted and dropped. dma_write_masked is the bus's byte and halfword store: value is
// already shifted into its lane and mask is the lane.
uint32_t dma_read(uint32_t addr);
void dma_write(uint32_t addr, uint32_t value);
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask);
// DICR with its master flag (bit 31) computed, and DPCR.
uint32_t dma_get_dicr();
uint32_t dma_get_dpcr();

// Transfer timing as device servicing sees it (dma_timing.cpp). dma_advance moves the asynchronous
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

// Snapshot section 12: exactly 209 little-endian bytes. The writer returns the bytes it wrote (with a
// null buffer it only counts); the reader returns 1 when restored and 0 when refused (any other
// length). A restore starts no transfer and raises no interrupt.
inline constexpr uint32_t kDmaSnapshotBytes = 209;
uint32_t dma_snapshot_bytes();
uint32_t dma_snapshot_write(uint8_t* buffer);
int dma_snapshot_read(const uint8_t* buffer, uint32_t length);
// 1 when dma_snapshot_read would accept the section; changes nothing.
int dma_snapshot_check(const uint8_t* buffer, uint32_t length);
// Restores a section dma_snapshot_check accepted.
void dma_snapshot_apply(const uint8_t* buffer, uint32_t length);

// The per-channel guest PC of the store that started each channel, kept for the asynchronous steps;
// the published context of the transfer in progress is in bus_dma.h.
extern uint32_t s_dma_ch_initiator_pc[kDmaChannelCount];
