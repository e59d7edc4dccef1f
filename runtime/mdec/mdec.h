// The MDEC movie decoder: the game sends run-length coded macroblocks (DMA channel 0 or the data port
// 0x1F801820) and reads back 4/8-bit samples or 15/24-bit pixels (DMA channel 1 or the data port);
// 0x1F801824 is the status on read and the control on write. A command runs in one piece inside the
// store or DMA step that delivers its last parameter; while its output is pending the decoder takes
// no DMA input, and a decode written through the data port meanwhile puts its output behind the
// unread part. The decoder keeps the guest cycle of its last colour decode, which tells other modules
// that a movie plays. Guest thread only. The debug read-outs are declared in mdec_diag.h, gathered
// here.
#pragma once

#include <cstdint>

#include "runtime/mdec/mdec_diag.h"

// Start-up, after dma_init: the state cleared, the kernels' self-test run (a failure ends the
// program with "FATAL: MDEC kernel self-test failed" and exit status 1), the quantisation tables
// filled with 1, the scale table zero, 15-bit output; the registers attached to the bus.
void mdec_init();

uint32_t mdec_read(uint32_t addr);
void mdec_write(uint32_t addr, uint32_t value);

// The DMA ports. Write-ready: no output pending and a command can take a word. Read-ready: output
// pending. The bulk write takes up to count little-endian words from host memory and returns how
// many it took; the bulk read returns the words read (it stops when the output is drained).
int mdec_dma_write_ready();
int mdec_dma_read_ready();
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint8_t* source, uint32_t count);
uint32_t mdec_dma_read_word();
uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count);
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_out_start(uint32_t address);
// Adds a finished input transfer's words to the input count.
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

// Movie activity: 1 when a colour decode ended within frames x 338,688 + 169,344 guest cycles.
inline constexpr uint64_t kMdecActivityFrameCycles = 338688;
inline constexpr uint64_t kMdecActivityGraceCycles = 169344;
int mdec_recently_active(int frames);
// Cycles since the last colour decode; -1 when none (or the cycle count is below it).
int64_t mdec_color_age_cycles();
uint32_t mdec_get_decode_count();

// Snapshot section 15: 340 bytes plus the received parameter halfwords and the output buffer
// (mdec_snapshot_bytes is 0 when that does not fit 32 bits). The writer returns the bytes written
// (only counting for a null buffer); the reader returns 1 when restored, 0 when refused, and a
// refused section changes nothing.
inline constexpr uint32_t kMdecSnapshotFixedBytes = 340;
uint32_t mdec_snapshot_bytes();
uint32_t mdec_snapshot_write(uint8_t* buffer);
int mdec_snapshot_read(const uint8_t* buffer, uint32_t length);
// 1 when mdec_snapshot_read will accept the section. It changes nothing the guest sees, but makes the
// buffers room enough for it, so that the read then cannot fail.
int mdec_snapshot_check(const uint8_t* buffer, uint32_t length);
// Restores a section mdec_snapshot_check accepted (and so made room for). Its age field cannot say
// "no colour decode yet" apart from an age of 1,000 cycles; it is read as none.
void mdec_snapshot_apply(const uint8_t* buffer, uint32_t length);
// The decoder's part of the device extras section: the exact age of the last colour decode as a
// u64, all ones when there was none. Applied after section 15, it settles that field's doubt.
inline constexpr uint32_t kMdecSnapshotExtraBytes = 8;
void mdec_snapshot_extra_write(uint8_t* buffer);
int mdec_snapshot_extra_check(const uint8_t* buffer, uint32_t length);
void mdec_snapshot_extra_apply(const uint8_t* buffer, uint32_t length);
