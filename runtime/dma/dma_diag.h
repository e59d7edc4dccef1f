// What the debug server and freeze dumps read of the DMA controller: the trace ring of starts,
// completions and DICR writes, the history of CD-ROM transfers, the log of CD-ROM loads (LBA,
// destination, size) and a summary of every channel. Recording never allocates: the rings are
// fixed-size static storage.
#pragma once

#include <cstdint>

#include "runtime/dma/dma_layout.h"

inline constexpr uint32_t kDmaTraceSize = 16384;
inline constexpr char kDmaTraceStart = 'S';
inline constexpr char kDmaTraceComplete = 'C';
inline constexpr char kDmaTraceDicrWrite = 'W';

struct DmaTraceRecord {
    uint64_t seq;
    uint64_t frame;
    char kind;            // kDmaTrace...
    int32_t channel;      // -1 for a DICR write
    uint32_t words;
    uint32_t address;     // the DICR's address for a DICR write, else 0
    uint32_t value;       // value and mask of a DICR write (mask all ones for a full word)
    uint32_t mask;
    uint32_t madr, bcr, chcr, dpcr;
    uint32_t dicr_before, dicr_after;  // master flag computed
    uint32_t i_stat_before, i_stat_after;
    uint32_t func;        // the guest function running
    uint32_t store_pc;    // the last guest store
};
struct DmaTraceRing {
    const DmaTraceRecord* records;  // kDmaTraceSize entries, index seq % kDmaTraceSize
    uint64_t seq;                   // records ever appended
};

inline constexpr uint32_t kCdromDmaHistorySize = 8192;
inline constexpr uint32_t kCdromDmaHistoryWords = 16;
// The drive's state as a transfer starts or ends.
struct CdromDmaDriveFields {
    int32_t lba;
    uint32_t sector_size;
    uint32_t read_pos;
    uint32_t mode;
    uint32_t data_available;
};
struct CdromDmaHistoryEntry {
    uint64_t seq;
    uint64_t frame_start, frame_end;
    uint32_t start_addr, final_addr;
    uint32_t requested_words, moved_words;
    uint32_t bcr, chcr, dpcr;
    uint32_t dicr_start, dicr_end;
    uint32_t i_stat_start, i_stat_end;
    uint32_t func, store_pc;
    CdromDmaDriveFields drive_start, drive_end;
    uint8_t completed;  // 1 ended normally, 0 stopped by a CHCR store
    uint32_t first_words[kCdromDmaHistoryWords];
    uint32_t last_words[kCdromDmaHistoryWords];  // a sliding window, oldest first
    uint32_t last_count;
};
struct CdromDmaHistoryRing {
    const CdromDmaHistoryEntry* entries;  // index seq % kCdromDmaHistorySize
    uint64_t seq;
};

inline constexpr uint32_t kCdDmaLogSize = 65536;

struct DmaChannelDebug {
    uint32_t madr, bcr, chcr;
    uint8_t active;
    uint32_t remaining_words;
    uint32_t cycles_accum;
};
struct DmaDebugState {
    uint32_t dpcr;
    uint32_t dicr;  // master flag computed
    DmaChannelDebug channels[kDmaChannelCount];
};

void dma_debug_get_trace(DmaTraceRing* ring);
void dma_debug_clear_trace();
void dma_debug_get_cdrom_history(CdromDmaHistoryRing* ring);
void dma_debug_clear_cdrom_history();
uint64_t cd_dma_log_get_total();
// Entry `sequence` when it is below the total and among the last kCdDmaLogSize; else lba is -1.
void cd_dma_log_get_entry(uint64_t sequence, int32_t* lba, uint32_t* address, uint32_t* size);
void dma_debug_get_state(DmaDebugState* state);
