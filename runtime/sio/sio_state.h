// The serial port's state, shared by its files (defined in sio_state.cpp): the timing, register
// addresses and bits, the devices on the bus, and the registers and the byte exchange in progress.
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
