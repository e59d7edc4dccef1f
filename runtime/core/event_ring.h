// The diagnostic event ring: interrupt deliveries and refusals, vblanks, I_STAT changes and root
// counter events, each stamped with the cycle, the running function and the interrupt state. The
// freeze heartbeat and the debug server read it without locks.
#pragma once

#include <cstdint>

inline constexpr uint32_t kEventRingSize = 65536;

struct EventRingRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t fn;            // the last generated function entered
    uint32_t store_pc;      // the last generated store
    uint32_t overlay_load;  // nonzero while an overlay load is in progress
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t value;
    uint16_t kind;
    uint8_t phase;          // 1 normal, 2 overlay load in progress, 3 interpreter active
    uint8_t detail;
};

// Event kinds recorded by the guest core.
inline constexpr uint16_t kEventDelivery = 1;
inline constexpr uint16_t kEventRefusedDelivery = 2;
inline constexpr uint16_t kEventVblankRaised = 3;
inline constexpr uint16_t kEventIStatChanged = 4;
// DMA starts, completions and scheduled completions (channel, CHCR); its enqueues and dequeues use
// kinds 9 and 10 with channel + 1.
inline constexpr uint16_t kEventDmaKick = 5;
inline constexpr uint16_t kEventDmaDone = 6;
inline constexpr uint16_t kEventDmaSched = 8;
inline constexpr uint16_t kEventNextDue = 9;
inline constexpr uint16_t kEventFired = 10;
// Details of kinds 9 and 10: the vblank, or 24 + the root counter.
inline constexpr uint8_t kEventDetailVblank = 16;
inline constexpr uint8_t kEventDetailCounter0 = 24;

void event_ring_record(uint16_t kind, uint8_t detail);
void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value);

// Records ever appended, and the ring itself (reserved with the program, zero until written).
uint64_t event_ring_total();
const EventRingRecord* event_ring_records();
// Sequence 0 and every record zeroed.
void event_ring_clear();
// The last count events (256 when count <= 0) as {"total":..,"events":[..]}; returns the length.
int event_ring_dump_json(char* buf, int size, int count);
// The whole ring (the last 65,536 events) to path, or "event_ring.json" when null; returns the
// number of events written, -1 when the file cannot be opened.
int event_ring_dump_file(const char* path);
