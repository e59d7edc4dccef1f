// The serial port's state, shared by its files: the registers and the byte exchange (sio_state.cpp,
// sio_exchange.cpp, sio_irq.cpp), the pad model (sio_pad.cpp), the card model (sio_card.cpp), the card
// transactions and the card-driver workaround (sio_card_txn.cpp), the snapshot and the diagnostics.
// Everything is module-level and touched by the guest thread only.
#pragma once

#include <cstdint>

// Timing in guest CPU cycles.
inline constexpr int32_t kSioByteCycles = 1088;        // DATA write to the device's answer
inline constexpr int32_t kSioAckDelay = 170;           // answer to the ACK pulse
inline constexpr int32_t kSioCardAckRetry = 16;        // card ACK postponed while I_STAT bit 7 is set
inline constexpr int32_t kSioSyncPadAck = kSioByteCycles + kSioAckDelay;
inline constexpr uint64_t kSioCardHoldoffCycles = 1128960;  // two NTSC frames
inline constexpr int32_t kSioAckVisibleReads = 2;      // STAT reads that still show the ACK line

// Register addresses as the bus passes them.
inline constexpr uint32_t kSioDataAddr = 0x1F801040;
inline constexpr uint32_t kSioStatAddr = 0x1F801044;
inline constexpr uint32_t kSioModeAddr = 0x1F801048;
inline constexpr uint32_t kSioCtrlAddr = 0x1F80104A;
inline constexpr uint32_t kSioBaudAddr = 0x1F80104E;

// STAT bits.
inline constexpr uint16_t kStatTxReady = 1u << 0;
inline constexpr uint16_t kStatRxNotEmpty = 1u << 1;
inline constexpr uint16_t kStatTxIdle = 1u << 2;
inline constexpr uint16_t kStatAck = 1u << 7;
inline constexpr uint16_t kStatIrq = 1u << 9;
inline constexpr uint16_t kStatIdle = kStatTxReady | kStatTxIdle;  // 5: after reset, nothing moving
inline constexpr uint16_t kStatAnswered = kStatTxReady | kStatRxNotEmpty | kStatTxIdle;
inline constexpr uint16_t kStatCountdownIrq = kStatIdle | kStatAck | kStatIrq;  // 0x285

// CTRL bits.
inline constexpr uint16_t kCtrlTxEnable = 1u << 0;
inline constexpr uint16_t kCtrlSelect = 1u << 1;
inline constexpr uint16_t kCtrlAcknowledge = 1u << 4;
inline constexpr uint16_t kCtrlReset = 1u << 6;
inline constexpr uint16_t kCtrlAckIrqEnable = 1u << 12;
inline constexpr uint16_t kCtrlSlot = 1u << 13;
inline constexpr int kCtrlSlotShift = 13;

// The first byte of a transfer names its device.
inline constexpr uint8_t kSioPadAddress = 0x01;
inline constexpr uint8_t kSioCardAddress = 0x81;
inline constexpr uint8_t kSioNoAnswer = 0xFF;

// The port's detail code in the diagnostic event ring.
inline constexpr uint8_t kPsxSioEventDetail = 28;

// I_STAT / I_MASK bit of the port.
inline constexpr uint32_t kSioIrqBit = 1u << 7;

enum SioDevice : int32_t { kSioDeviceNone = 0, kSioDevicePad = 1, kSioDeviceCard = 2 };
enum SioBusOwner : int32_t { kBusOwnerNone = 0, kBusOwnerCard = 1, kBusOwnerPad = 2, kBusOwnerOther = 3 };
enum SioAckSource : uint8_t { kAckSourceCard = 1, kAckSourcePad = 2 };

// ---- Registers and exchange (sio_state.cpp) ----
extern uint8_t sio_tx_data;
extern uint8_t sio_rx_data;
extern uint16_t sio_stat;
extern uint16_t sio_mode;
extern uint16_t sio_ctrl;
extern uint16_t sio_baud;

extern int32_t active_device;
extern int32_t selected_slot;
extern int32_t sio_shift_active;
extern uint8_t sio_shift_byte;
extern int32_t sio_shift_remaining;
extern int32_t sio_shift_ack_irq_en;
extern int32_t sio_tx_buffered;
extern uint8_t sio_tx_buffer;
extern int32_t sio_tx_buffer_ack_irq_en;
extern int32_t sio_pending_ack;
extern int32_t sio_ack_remaining;
extern int32_t sio_pending_ack_irq_en;
extern int32_t sio_ack_visible_reads;
extern int32_t sio_bus_owner;
extern int32_t sio_bus_byte_index;
extern int32_t g_sio_timing_active;
extern int32_t sio_irq_pending;
extern int32_t sio_irq_countdown;
extern uint8_t sio_irq_pending_source;
extern uint8_t sio_irq_pending_slot;
extern uint8_t sio_irq_pending_delay;
extern uint8_t sio_irq_pending_mc_state;
extern uint32_t sio_irq_pending_byte_seq;
extern uint32_t sio_trace_seq;

// Exchange steps (sio_exchange.cpp).
void sio_pace_walk(int32_t cycles);
void sio_shift_complete();
void sio_ack_fire();
void sio_route_byte(uint8_t byte);
void sio_countdown_irq_step();
void sio_clear_exchange();           // shift, buffer and ACK with their enables
void sio_update_timing_active();     // timing off when nothing is counting down
void sio_start_shift(uint8_t byte, int32_t ack_irq_en);
void sio_schedule_ack(int32_t cycles, int32_t irq_en);

// The interrupt (sio_irq.cpp).
void sio_raise_irq(uint32_t detail);

// ---- Pad model (sio_pad.cpp) ----
inline constexpr int kPadPorts = 2;
inline constexpr int kPadReplyMax = 8;
inline constexpr int kPadRumbleMapSize = 6;
enum PadState : int32_t { kPadIdle = 0, kPadAddressed = 1, kPadReplying = 2 };

struct PadPort {
    uint16_t buttons;
    uint8_t stick[4];
    uint8_t analog;
    int8_t type_req;
    uint8_t supports_config;
    uint8_t in_config;
    uint8_t analog_locked;
    uint8_t rumble_map[kPadRumbleMapSize];
    uint8_t rumble_small;
    uint8_t rumble_large;
};
extern PadPort pad_ports[kPadPorts];
extern uint8_t pad_connected;
extern int32_t pad_state;
extern int32_t pad_active_logical;
extern uint8_t pad_current_cmd;
extern uint8_t pad_response[kPadReplyMax];
extern uint8_t pad_response_len;
extern uint8_t pad_response_idx;
extern uint32_t g_pad_legacy_cfg;

uint16_t pad_process_byte(uint8_t byte);
void pad_reset_protocol();   // idle, reply length, index and command 0
void pad_init_ports();
// The rumble map of a section restored without its rumble tail.
void pad_set_legacy_rumble_map(PadPort& port);

// ---- Card model (sio_card.cpp) ----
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

// ---- Card transactions and the card-driver workaround (sio_card_txn.cpp) ----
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
// The steps of every register read and tick: the restored countdown interrupt, then the
// card-driver stall check, each called only when it has something to do.
inline void sio_access_steps()
{
    if (sio_irq_pending)
        sio_countdown_irq_step();
    if (s_zib_unstick_pending)
        zib_card_unstick_maybe();
}
bool zib_unstick_enabled();
void sio_card_txn_reserve();

// ---- Diagnostics (sio_diag.cpp) ----
struct SioPaceCounters {
    uint64_t buffered, dropped_busy, promoted, promoted_in_card, pad_byte_in_card_data, shift_completions,
        ack_firings;
};
extern SioPaceCounters s_pace;
extern uint64_t s_sio_tx_writes;
extern uint64_t s_sio_tx_gated;
extern uint16_t s_sio_last_ctrl_on_tx;
extern uint64_t s_sio_advance_called;
extern uint64_t s_sio_advance_with_work;
extern int32_t s_sio_abort_happened;

void sio_diag_reserve();
void sio_trace_byte(uint8_t tx, int32_t mc_before, int32_t dev_before);
void sio_irq_ring_record(uint32_t i_stat_before);
void sio_arm_audit(int32_t device, uint32_t outcome);
