// Card transactions and the card-driver workaround as the port's files call them (sio_card_txn.cpp).
#pragma once

#include <cstdint>

enum CardCloseReason : uint8_t {
    kCloseCompleted = 1,
    kCloseRestarted = 2,
    kCloseReset = 3,
    kCloseOtherSlot = 4,
    kCloseRefused = 5,
    kCloseTorn = 6,
};
enum CardHandoffKind : uint8_t {
    kHandoffProbeAbort = 1,
    kHandoffBit7Set = 2,
    kHandoffBit7Clear = 3,
    kHandoffTx = 4,
    kHandoffCardAck = 5,
    kHandoffUnstick = 6,
    kHandoffSelectFlushAck = 7,
    kHandoffAckDeferred = 8,
    kHandoffNestIrqPulse = 9,
    kHandoffBit7Hold = 10,
};
extern int32_t sio_txn_open;
extern int32_t s_card_handoff_armed;
extern int32_t s_zib_unstick_pending;  // the card-driver stall check has something to look at
extern uint64_t s_card_ct_defer_until_cyc;

void card_txn_open_if_none();
void card_txn_close(uint8_t reason);
// After a byte the card model took: log it and close on a return to state 0.
void card_txn_log_byte(uint8_t tx, uint8_t rx, int32_t state_before, uint32_t ack_count_before);
void card_handoff_record(uint8_t kind, uint8_t value);
void card_handoff_on_tx(uint8_t byte, bool select_on);
void card_extend_holdoff();
void zib_card_unstick_maybe();
bool zib_unstick_enabled();
void sio_card_txn_reserve();
