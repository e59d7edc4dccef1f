// The port's registers and the state of its byte exchange, which every part of the port reads and
// writes.
#include "runtime/sio/sio_state.h"

// These are the start-up values: line idle, no device addressed, no byte or interrupt under way.
// Snapshots carry these variables through core_fields in sio_snapshot.cpp, so a new one needs a
// place there to survive a restore.
uint8_t sio_tx_data = 0;
uint8_t sio_rx_data = kSioNoAnswer;
uint16_t sio_stat = kStatIdle;
uint16_t sio_mode = 0;
uint16_t sio_ctrl = 0;
uint16_t sio_baud = 0;

int32_t active_device = kSioDeviceNone;
int32_t selected_slot = 0;
int32_t sio_shift_active = 0;
uint8_t sio_shift_byte = 0;
int32_t sio_shift_remaining = 0;
int32_t sio_shift_ack_irq_en = 0;
int32_t sio_tx_buffered = 0;
uint8_t sio_tx_buffer = 0;
int32_t sio_tx_buffer_ack_irq_en = 0;
int32_t sio_pending_ack = 0;
int32_t sio_ack_remaining = 0;
int32_t sio_pending_ack_irq_en = 0;
int32_t sio_ack_visible_reads = 0;
int32_t sio_bus_owner = kBusOwnerNone;
int32_t sio_bus_byte_index = 0;
int32_t g_sio_timing_active = 0;
int32_t sio_irq_pending = 0;
int32_t sio_irq_countdown = 0;
uint8_t sio_irq_pending_source = 0;
uint8_t sio_irq_pending_slot = 0;
uint8_t sio_irq_pending_delay = 0;
uint8_t sio_irq_pending_mc_state = 0;
uint32_t sio_irq_pending_byte_seq = 0;
// Not stored in a snapshot itself; a restore sets it from sio_irq_pending_byte_seq.
uint32_t sio_trace_seq = 0;
