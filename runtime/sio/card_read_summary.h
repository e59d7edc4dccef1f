// Finished memory-card sector reads, for the debug server: slot, command, sector, checksum, the
// data index at the end and the 128 data bytes. A small fixed ring; recording never allocates.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCardReadSummaryRingSize = 256;
inline constexpr uint32_t kCardReadSummaryDataBytes = 128;

struct CardReadSummaryRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t slot;
    uint32_t command;
    uint32_t sector;
    uint32_t checksum;
    uint32_t data_index;
    uint32_t dest;  // the guest RAM address the sector went to, 0 until set
    uint8_t data[kCardReadSummaryDataBytes];
};

void card_read_summary_record(uint32_t slot, uint32_t command, uint32_t sector, uint32_t checksum,
                              uint32_t data_index, const uint8_t data[kCardReadSummaryDataBytes]);
// Sets the destination RAM address of the newest record; nothing while none is held (nothing in the
// system knows the destination yet).
void card_read_summary_set_dest(uint32_t addr);
// The ring, the total ever recorded; answers min(total, ring size). Record i of the ring is the
// (total - n + i)-th when n records are held, oldest first at (total % size).
uint32_t card_read_summary_get(const CardReadSummaryRecord** ring, uint64_t* total);
// Empties the ring.
void card_read_summary_reset();
