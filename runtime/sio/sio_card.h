// The memory-card model as the port's files drive it (sio_card.cpp): the state machine of each slot
// and the card counters.
#pragma once

#include <cstdint>

inline constexpr int kCardSlots = 2;
inline constexpr int kCardSectorBytes = 128;
inline constexpr uint16_t kCardSectorCount = 1024;
inline constexpr int32_t kCardStateMax = 22;
inline constexpr uint8_t kCardFlagUnwritten = 0x08;

// The state machine of one slot, parked while the other device or slot has the port.
struct McSlotRecord {
    int32_t state = 0;
    uint8_t cmd = 0;
    uint16_t sector = 0;
    uint8_t sector_msb = 0;
    uint8_t sector_lsb = 0;
    uint8_t data[kCardSectorBytes] = {};
    int32_t data_idx = 0;
    uint8_t checksum = 0;
    uint8_t flag = kCardFlagUnwritten;
};
// The live state machine (mc_state is mc_machine.state, mc_flag is mc_machine.flag, ...); it serves
// mc_slot. The slot records have the same shape, so parking is a plain copy.
extern McSlotRecord mc_machine;
extern int32_t mc_slot;
extern McSlotRecord mc_slots[kCardSlots];

uint16_t mc_process_byte(uint8_t byte);
void mc_park(int32_t slot);     // live machine into the slot record, machine idle
void mc_restore(int32_t slot);  // the slot record into the live machine
void mc_clear_records();        // both records' protocol fields (data and FLAG stay)
bool mc_busy();
// The live machine or either parked slot is inside a command.
bool mc_any_busy();

// Card counters (read by the sio_get_mc_* getters).
struct SioCardCounters {
    uint32_t probe_count, ack_count, cmd_count, read_count, read_done;
    uint32_t last_caller, abort_count, abort_state, abort_ctrl, max_state;
};
extern SioCardCounters g_sio_mc;
