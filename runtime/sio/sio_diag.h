// The serial port's diagnostic records for the debug server and the freeze reports. Reading them
// has no effect on the port. The two large rings are reserved zero-filled at sio_init, so they cost
// nothing until written; without the reservation nothing is recorded.
#pragma once

#include <cstdint>

// One routed byte.
struct SioTraceRecord {
    uint32_t seq;
    uint32_t bytes;        // TX, RX, card state before, card state after (low byte first)
    uint8_t device_before;
    uint8_t device_after;
    uint16_t ctrl;
    uint32_t func;         // the guest function running
    uint8_t abort_happened;
    uint8_t countdown;     // the countdown interrupt's count, clamped to 255
    uint8_t in_exception;
    uint8_t guest_byte;    // the guest byte at kSioTraceGuestByte
    uint32_t guest_sr;
    uint8_t slot_states[2];
};
inline constexpr uint32_t kSioTraceRingSize = 1u << 20;
inline constexpr uint32_t kSioTraceGuestByte = 0x00007514;

// One raised interrupt 7.
struct SioIrqRecord {
    uint64_t cycle;
    uint32_t irq_seq;
    uint32_t byte_seq;
    uint32_t i_stat_before;
    uint32_t i_stat_after;
    uint32_t func;
    uint16_t ctrl;
    uint8_t mc_state;
    uint8_t device;
    uint8_t guest_byte;
    uint8_t source;
    uint8_t slot;
    uint8_t delay;
};
inline constexpr uint32_t kSioIrqRingSize = 1u << 20;

// A card transaction: from an address byte to the return of the state machine to idle.
inline constexpr int kCardTxnBytes = 256;
struct SioCardTxn {
    uint32_t seq;
    uint32_t byte_seq_open;
    uint32_t byte_seq_last;
    uint32_t opener;
    uint32_t closer;
    uint8_t slot;
    uint8_t command;      // the first command byte
    int16_t sector;       // -1 until the machine has passed the sector bytes
    int16_t address_acks;
    uint8_t last_state;
    uint8_t close_reason;
    uint16_t byte_count;  // bytes beyond kCardTxnBytes are counted, not stored
    uint8_t tx[kCardTxnBytes];
    uint8_t rx[kCardTxnBytes];
};
inline constexpr uint32_t kCardTxnRingSize = 65536;

// A step of the card-driver workaround.
struct SioCardHandoff {
    uint8_t kind;
    uint8_t value;
    uint16_t i_mask;
    uint32_t store_pc;
    uint32_t func;
    uint32_t word_a, word_b, word_c;
    uint64_t cycle;
};
inline constexpr uint32_t kCardHandoffRingSize = 256;
const char* sio_card_handoff_kind_name(uint8_t kind);

struct SioPaceState {
    uint64_t buffered, dropped_busy, promoted, promoted_in_card, pad_byte_in_card_data, shift_completions,
        ack_firings;
    int32_t shift_active, shift_remaining, tx_buffered, pending_ack, ack_remaining, timing_active;
};

// Synchronous-mode pad writes by owner (none, pad, card) and outcome.
struct SioArmAudit {
    uint64_t armed;
    uint64_t not_armed;
    uint16_t last_stat;
    uint16_t last_ctrl;
    int32_t countdown;
};

struct SioFreezeDiag {
    int32_t countdown_pending;
    int32_t countdown;
    uint16_t stat;
    uint16_t ctrl;
    int32_t card_busy;
};

// Rings: the records and the total ever written (record n is at n % size).
const SioTraceRecord* sio_get_trace(uint64_t* total);
const SioIrqRecord* sio_get_irq_ring(uint64_t* total);
const SioCardTxn* sio_get_card_txns(uint64_t* total, int32_t* open, uint32_t* seq);
const SioCardTxn* sio_get_card_txn_live();  // null when none is open
const SioCardHandoff* sio_get_card_handoff(uint32_t* position, uint64_t* count);
uint32_t sio_card_handoff_cap();
int sio_card_handoff_armed();

void sio_get_freeze_diag(SioFreezeDiag* out);
uint16_t sio_peek_stat();
uint16_t sio_peek_ctrl();
uint8_t sio_peek_rx_data();
void sio_get_pace_state(SioPaceState* out);
void sio_get_card_arm_audit(SioArmAudit out[3]);
int32_t sio_get_card_arm_countdown_after();
uint64_t sio_get_advance_called();
uint64_t sio_get_advance_with_work();
uint64_t sio_get_tx_writes();
uint64_t sio_get_tx_gated();
uint16_t sio_get_last_ctrl_on_tx();
// The burst record is kept for its callers: it is zeroed and reports nothing.
inline constexpr uint32_t kSioBurstStatsBytes = 80;
void sio_get_burst_stats(uint8_t out[kSioBurstStatsBytes]);

uint32_t sio_get_mc_probe_count();
uint32_t sio_get_mc_ack_count();
uint32_t sio_get_mc_cmd_count();
uint32_t sio_get_mc_read_count();
uint32_t sio_get_mc_read_done();
uint32_t sio_get_mc_last_caller();
uint32_t sio_get_mc_abort_count();
uint32_t sio_get_mc_abort_state();
uint32_t sio_get_mc_abort_ctrl();
uint32_t sio_get_mc_max_state();
