/*
 * Keeps one running count that both numbers each record and picks its place in the ring, so the
 * newest record can be found again when its destination is known; readers get a pointer to the
 * live ring, not a copy.
 */
#include "runtime/sio/card_read_summary.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/psx_clock.h"

namespace {

CardReadSummaryRecord s_ring[kCardReadSummaryRingSize];
uint64_t s_total = 0;

}  // namespace

void card_read_summary_record(uint32_t slot, uint32_t command, uint32_t sector, uint32_t checksum,
                              uint32_t data_index, const uint8_t data[kCardReadSummaryDataBytes])
{
    // Once 256 records are held the oldest is overwritten: the record with seq 256 goes back to
    // place 0.
    CardReadSummaryRecord& r = s_ring[s_total % kCardReadSummaryRingSize];
    r.seq = s_total;
    r.cycle = psx_get_cycle_count();
    r.slot = slot;
    r.command = command;
    r.sector = sector;
    r.checksum = checksum;
    r.data_index = data_index;
    r.dest = 0;
    std::memcpy(r.data, data, kCardReadSummaryDataBytes);
    ++s_total;
}

void card_read_summary_set_dest(uint32_t addr)
{
    // With nothing recorded, 0 - 1 would wrap around and pick place 255.
    if (s_total != 0)
        s_ring[(s_total - 1) % kCardReadSummaryRingSize].dest = addr;
}

uint32_t card_read_summary_get(const CardReadSummaryRecord** ring, uint64_t* total)
{
    if (ring != nullptr)
        *ring = s_ring;
    if (total != nullptr)
        *total = s_total;
    return uint32_t(std::min<uint64_t>(s_total, kCardReadSummaryRingSize));
}

void card_read_summary_reset()
{
    std::memset(s_ring, 0, sizeof s_ring);
    s_total = 0;
}
