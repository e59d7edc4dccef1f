// Data shards: bookkeeping of the guest memory a call reads and writes. While a capture runs, the
// bus, the timed loads and the thread-switch trap report to the hooks below, which record the first
// value of every byte read before it was written, the bytes written and the 4 KiB pages touched;
// anything a replay could not reproduce (I/O, DMA, a thread switch, too many bytes) poisons the
// capture. Nothing in this program starts a capture, so the hooks return at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/bus_recorders.h"  // g_ds_recording: 1 while a capture runs

// The capture hooks; each returns at once unless a capture runs and is not poisoned.
void ds_note_read(uint32_t addr, uint32_t size);
void ds_note_write(uint32_t addr, uint32_t size);
void ds_note_dma_write();
void ds_note_thread_switch();
void ds_note_mmio();

// The switch and the statistics (JSON members without braces; snprintf's result).
void ds_set_enabled(int32_t flag);
int ds_stats_json(char* buf, size_t size);

// A capture around one guest call keyed by its address: begin arms it (false while disabled or when
// one already runs); end stops it and tells what it saw.
struct DsCaptureResult {
    bool poisoned;
    uint32_t touched_bytes;
    uint32_t touched_pages;
};
bool ds_capture_begin(uint32_t key);
DsCaptureResult ds_capture_end();

// What the capture that ran last saw of one byte, by shard offset (RAM at its physical offset, the
// scratchpad at kDsScratchpadOffset).
inline constexpr uint32_t kDsScratchpadOffset = 0x200000;
inline constexpr uint8_t kDsByteRead = 1;
inline constexpr uint8_t kDsByteWritten = 2;
uint8_t ds_capture_byte_flags(uint32_t offset);
uint8_t ds_capture_first_read(uint32_t offset);
