// The DMA controller: seven channels fixed to their devices (0 MDEC in, 1 MDEC out, 2 GPU, 3 CD-ROM,
// 4 SPU, 5 PIO, 6 ordering-table clear), reached through 0x1F801080-0x1F8010FF. Channels 2, 4, 5 and
// 6 move all their words inside the CHCR store that starts them; 2 and 4 then complete after a delay.
// Channels 0, 1 and 3 move their words as guest time passes (dma_advance). A completion sets the
// channel's DICR flag when enabled and raises interrupt 3 on the rising edge of the master flag.
// Guest thread only; nothing is locked. The channel ids and the transfer timing are declared in their
// own headers, gathered here.
#pragma once

#include <cstdint>

#include "runtime/core/bus_dma.h"
#include "runtime/dma/dma_layout.h"
#include "runtime/dma/dma_timing.h"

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
