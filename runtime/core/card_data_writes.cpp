/*
 * A one-shot trap for a byte value: arming stores the byte with its context, and the first checked
 * write whose low byte matches is logged in a ring and disarms the trap. Further matches are
 * ignored until the next arming.
 */
#include "runtime/core/card_data_writes.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/bus_observers.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_clock.h"

namespace {

uint8_t s_armed_byte = 0;
uint16_t s_armed_state = 0;
uint8_t s_armed_index = 0;
uint8_t s_armed_slot = 0;

CardDataWriteRecord s_ring[kCardDataWritesRingSize];
uint64_t s_total = 0;
uint32_t s_head = 0;

// Every change of the armed flag goes through here, so that the bus's observer bit follows it.
void set_armed(int32_t armed)
{
    g_card_data_writes_armed = armed;
    memory_set_observer(kBusObserveCardWrites, armed != 0);
}

}  // namespace

// Arming again before a match replaces the pending byte and context.
void card_data_writes_arm(uint32_t value, uint32_t state, uint32_t index, uint32_t slot)
{
    s_armed_byte = uint8_t(value);
    s_armed_state = uint16_t(state);
    s_armed_index = uint8_t(index);
    s_armed_slot = uint8_t(slot);
    set_armed(1);
}

int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width)
{
    // Only the low byte counts at any width: 0x1241 matches an armed 0x41.
    if (g_card_data_writes_armed == 0 || uint8_t(value) != s_armed_byte)
        return 0;
    // The record's first field is the total before this hit, so numbering starts at 0.
    s_ring[s_head] = {s_total, psx_get_cycle_count(), address, g_debug_last_store_pc, g_psx_last_fn_entry, value,
                      s_armed_state, s_armed_index, uint8_t(width), s_armed_slot};
    s_head = (s_head + 1) % kCardDataWritesRingSize;
    ++s_total;
    set_armed(0);
    return 1;
}

uint32_t card_data_writes_get(const CardDataWriteRecord** ring, uint64_t* total, uint32_t* head)
{
    if (ring != nullptr)
        *ring = s_ring;
    if (total != nullptr)
        *total = s_total;
    if (head != nullptr)
        *head = s_head;
    // Once the ring has wrapped, the count stays at its size and head is the oldest record.
    return uint32_t(std::min<uint64_t>(s_total, kCardDataWritesRingSize));
}

void card_data_writes_reset()
{
    std::memset(s_ring, 0, sizeof s_ring);
    s_total = 0;
    s_head = 0;
    set_armed(0);
}
