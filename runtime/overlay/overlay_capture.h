// The overlay capture: the store of what CD-ROM DMA loads into RAM, the preservation of executed
// code before a load overwrites it, and the capture file ("corvane overlay capture v2"), the input of
// the external code generator, committed atomically with an additive history folder beside it and an
// optional durable history log. Capture is off until enabled; it becomes active at the first DMA
// after the game's own code has started. The DMA hooks and the final write run on the main thread.
// The durable history is configured through overlay_capture_commit.h.
#pragma once

#include <cstdint>

void overlay_capture_set_enabled(int flag);
// Before a CD-ROM transfer overwrites [addr, addr + len) of RAM (a RAM offset): when code in the
// pages about to be overwritten has run, a snapshot of RAM and of the execution evidence is queued
// for the preserve writer (or written at once when it cannot be), and those pages' evidence is
// cleared, so later evidence there belongs to the newly loaded code.
void overlay_capture_before_dma(uint32_t addr, uint32_t len);
// After a CD-ROM transfer into RAM finished: bytes are the len bytes loaded at RAM offset addr. A
// region at the same address is replaced when its bytes changed; at most 4,096 regions are kept.
void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* bytes);
// Regions stored.
int overlay_capture_count();
// The CRC-32 of size bytes at base as the stored regions paint them: a zero-filled buffer onto
// which each region whose address lies in [base, base + size) is copied at its offset from base, in
// the order stored, cut at the buffer's end. 0 when the buffer cannot be had. Nothing in the
// program calls it.
uint32_t overlay_capture_get_region_crc(uint32_t base, uint32_t size);
// Whether capture has become active (it never becomes inactive again).
int overlay_capture_active();

// Set up by the overlay pre-worker before the game runs. The path (null or empty: the file name
// "overlay_captures.json") starts the preserve writer; 0 when it has 768 characters or more.
int overlay_capture_set_path(const char* path);
// Nothing in the program calls these two: the capture path becomes dir/overlay_captures.json (dir
// null: "."), silently cut to 767 characters; the commit lock is made and the preserve writer
// started. The two are the same operation under two names.
void overlay_capture_set_out_dir(const char* dir);
void overlay_capture_init(const char* dir);

// The final snapshot, written on the calling thread (shutdown, debug server).
void overlay_capture_write_json();
// Stops the periodic writer's leftovers and the preserve writer: a failed periodic snapshot goes to
// the preserve writer, which commits every queued snapshot before it ends.
void overlay_capture_wait_pending();

// For tests: forget the store, the path, the history and the activity; stops the preserve writer.
void overlay_capture_test_reset();
