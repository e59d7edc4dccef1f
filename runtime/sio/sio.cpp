// The port's registers: DATA writes start a byte exchange, CTRL selects, acknowledges and resets,
// STAT shows the exchange, MODE and BAUD are stored only.
#include "runtime/core/debug_poll.h"
#include "runtime/core/debug_words.h"
#include "runtime/sio/sio.h"

#include <algorithm>
#include <climits>

#include "platform/env_switch.h"
#include "runtime/core/bus_devices.h"
#include "runtime/core/device_events.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/card_data_writes.h"
#include "runtime/core/event_ring.h"
#include "runtime/sio/sio_card.h"
#include "runtime/sio/sio_card_txn_internal.h"
#include "runtime/sio/sio_diag_internal.h"
#include "runtime/sio/sio_exchange.h"
#include "runtime/sio/sio_pad.h"
#include "runtime/sio/sio_state.h"

namespace {

// Every 1,024th register access lets the debug server poll.
inline constexpr uint32_t kDebugPollMask = 1023;
// Card protocol states during which the guest reads sector data.
inline constexpr int32_t kCardFirstDataReadState = 10;
inline constexpr int32_t kCardLastDataReadState = 12;
inline constexpr uint32_t kSioLogWidth = 4;

// Event kinds for starvation_ring_record. The STAT, CTRL, MODE and BAUD kinds pass the old and the
// new value, the data kinds pass the byte and 0, and the control register comes last.
enum RegisterEvent : uint32_t {
    kEventDataWrite = 1,
    kEventDataRead = 2,
    kEventStatChanged = 3,
    kEventCtrlWrite = 4,
    kEventModeWrite = 5,
    kEventBaudWrite = 6,
    kEventSelectRising = 12,
    kEventSelectFalling = 13,
    kEventReset = 14,
};
// Outcomes of a synchronous-mode pad write for the arm audit.
enum SyncOutcome : uint32_t { kSyncAckArmed = 0, kSyncNoAck = 1 };

// May wrap freely: 2^32 is a multiple of 1,024, so the polling rhythm does not change.
uint32_t s_access_count = 0;
uint16_t s_last_stat_read = kStatIdle;

// PSX_SIO_PAD_SYNC_RX: on only when its value begins with "1".
platform::EnvSwitch s_pad_sync_switch("PSX_SIO_PAD_SYNC_RX");
// -1 until the switch has been read, then 0 or 1.
int32_t s_pad_sync = -1;

// The switch is read once, at the first call, so a later change of its value has no effect.
bool pad_sync_mode()
{
    if (s_pad_sync < 0)
        s_pad_sync = s_pad_sync_switch.text().starts_with('1') ? 1 : 0;
    return s_pad_sync != 0;
}

void count_access()
{
    if ((++s_access_count & kDebugPollMask) == 0)
        debug_server_poll();
}

// With the index back at 0, the next byte written to DATA decides the owner again.
void clear_bus()
{
    sio_bus_owner = kBusOwnerNone;
    sio_bus_byte_index = 0;
}

// The pad's answer at once, its ACK a byte time plus the ACK delay later.
void exchange_synchronously(uint8_t byte)
{
    ++sio_bus_byte_index;
    sio_clear_exchange();
    sio_bus_owner = kBusOwnerPad;
    g_sio_timing_active = 0;
    sio_route_byte(byte);
    // STAT is tested after the routing, so the ACK bit shows the pad's answer to this byte. When
    // the interrupt is enabled, the bit is taken out again and the port looks busy until the
    // scheduled ACK arrives.
    if ((sio_stat & kStatAck) != 0 && (sio_ctrl & kCtrlAckIrqEnable) != 0) {
        sio_stat &= uint16_t(~(kStatTxReady | kStatTxIdle | kStatAck));
        sio_irq_pending_source = kAckSourcePad;
        sio_schedule_ack(kSioSyncPadAck, 1);
        event_ring_record_aux(kEventNextDue, kPsxSioEventDetail, uint32_t(kSioSyncPadAck));
        sio_arm_audit(active_device, kSyncAckArmed);
    } else {
        // With no ACK, or with its interrupt off, nothing is scheduled, so the port must look idle
        // at once or the guest would wait.
        sio_stat |= kStatIdle;
        sio_arm_audit(active_device, kSyncNoAck);
    }
}

// Takes one byte from the guest. It is noted for diagnosis even when sending is disabled, then
// dropped, answered at once (pad in synchronous mode), or put on the timed path.
void write_data(uint8_t byte)
{
    ++s_sio_tx_writes;
    sio_tx_data = byte;
    s_sio_last_ctrl_on_tx = sio_ctrl;
    card_handoff_on_tx(byte, (sio_ctrl & kCtrlSelect) != 0);
    if ((sio_ctrl & kCtrlTxEnable) == 0) {
        ++s_sio_tx_gated;
        return;
    }
    // An active card is kept off the synchronous path. A pad byte is known by the active device,
    // by the bus owner, or by being the pad's address.
    if (pad_sync_mode() && active_device != kSioDeviceCard &&
        (active_device == kSioDevicePad || sio_bus_owner == kBusOwnerPad || byte == kSioPadAddress)) {
        exchange_synchronously(byte);
        return;
    }
    // Only the first byte of a transfer names the owner; later bytes may have any value, even one
    // equal to an address.
    if (sio_bus_byte_index == 0)
        sio_bus_owner = byte == kSioCardAddress ? kBusOwnerCard
                        : byte == kSioPadAddress ? kBusOwnerPad
                                                 : kBusOwnerOther;
    ++sio_bus_byte_index;
    // Taken now and carried with the byte, so a CTRL write while it waits in the buffer does not
    // change it.
    const int32_t ack_irq_en = (sio_ctrl & kCtrlAckIrqEnable) != 0;
    // One byte can be shifting and one waiting. Of three writes with no shift ending between them,
    // the first starts, the second is buffered and the third is dropped and counted.
    if (!sio_shift_active) {
        sio_start_shift(byte, ack_irq_en);
        sio_stat &= uint16_t(~(kStatTxReady | kStatTxIdle));
    } else if (sio_tx_buffered) {
        ++s_pace.dropped_busy;
    } else {
        sio_tx_buffer = byte;
        sio_tx_buffered = 1;
        sio_tx_buffer_ack_irq_en = ack_irq_en;
        sio_stat &= uint16_t(~kStatTxIdle);
        ++s_pace.buffered;
    }
}

void reset_port(uint16_t new_ctrl)
{
    // The state is copied for diagnosis here because it is set to 0 further down.
    if (mc_busy()) {
        ++g_sio_mc.abort_count;
        g_sio_mc.abort_state = uint32_t(mc_machine.state);
        g_sio_mc.abort_ctrl = new_ctrl;
        s_sio_abort_happened = 1;
    }
    if (sio_txn_open)
        card_txn_close(kCloseReset);
    sio_stat = kStatIdle;
    sio_mode = 0;
    sio_baud = 0;
    sio_ctrl = 0;
    pad_reset_protocol();
    mc_machine.state = 0;
    mc_slots[0].state = 0;
    mc_slots[1].state = 0;
    active_device = kSioDeviceNone;
    sio_irq_pending = 0;
    sio_ack_visible_reads = 0;
    sio_clear_exchange();
    clear_bus();
    g_sio_timing_active = 0;
}

// Select falling ends the transfer; a card's ACK that is still owed is delivered now.
void end_transfer()
{
    // -1 means that no ACK has to outlive the clearing below; otherwise this is the time it still
    // has to wait.
    int32_t kept_ack = -1;
    if (active_device == kSioDeviceCard) {
        // A byte whose shift time has run out is finished before the test for an owed ACK, so that
        // an ACK it leaves behind is seen.
        if (sio_shift_active && sio_shift_remaining <= 0)
            sio_shift_complete();
        if (sio_pending_ack) {
            if (s_card_handoff_armed)
                card_handoff_record(kHandoffSelectFlushAck, 0);
            sio_ack_fire();
            if (sio_pending_ack)
                kept_ack = sio_ack_remaining;
        }
    }
    if (active_device == kSioDeviceCard) {
        // The card was still in the middle of a command, so its transaction is closed as torn.
        if (mc_busy() && sio_txn_open)
            card_txn_close(kCloseTorn);
        // Hands the live flag back to the slot's record, where it stays apart from the other
        // card's.
        if (mc_slot >= 0 && mc_slot < kCardSlots)
            mc_slots[mc_slot].flag = mc_machine.flag;
    }
    mc_machine.state = 0;
    mc_clear_records();
    pad_reset_protocol();
    active_device = kSioDeviceNone;
    sio_clear_exchange();
    clear_bus();
    g_sio_timing_active = 0;
    // Scheduled only now, after the exchange has been cleared. A remaining time of 0 is replaced
    // by kSioCardAckRetry.
    if (kept_ack >= 0) {
        sio_irq_pending_source = kAckSourceCard;
        sio_schedule_ack(kept_ack > 0 ? kept_ack : kSioCardAckRetry, 1);
    }
    sio_stat |= kStatIdle;
    zib_card_unstick_maybe();
}

// Acts on one CTRL write in a fixed order: acknowledge, reset, sending switched off, select
// rising, select falling. The edges are found from old_ctrl and new_ctrl, not from sio_ctrl, which
// reset_port sets to 0 on the way.
void write_ctrl(uint16_t new_ctrl)
{
    const uint16_t old_ctrl = sio_ctrl;
    sio_ctrl = new_ctrl;
    starvation_ring_record(kEventCtrlWrite, old_ctrl, new_ctrl, new_ctrl);
    if ((new_ctrl & kCtrlAcknowledge) != 0) {
        sio_stat &= uint16_t(~(kStatIrq | kStatAck));
        // Left above 0, this count could make later STAT reads clear the ACK bit of a newer byte.
        sio_ack_visible_reads = 0;
    }
    if ((new_ctrl & kCtrlReset) != 0) {
        starvation_ring_record(kEventReset, old_ctrl, new_ctrl, new_ctrl);
        reset_port(new_ctrl);
    }
    // Switching sending off drops the byte under way. The bus owner is kept while select stays on,
    // so the next byte still belongs to the same transfer.
    if ((old_ctrl & kCtrlTxEnable) != 0 && (new_ctrl & kCtrlTxEnable) == 0 &&
        (sio_shift_active || sio_tx_buffered || sio_pending_ack)) {
        sio_clear_exchange();
        sio_stat |= kStatIdle;
        g_sio_timing_active = 0;
        if ((new_ctrl & kCtrlSelect) == 0)
            clear_bus();
    }
    if ((old_ctrl & kCtrlSelect) == 0 && (new_ctrl & kCtrlSelect) != 0) {
        starvation_ring_record(kEventSelectRising, old_ctrl, new_ctrl, new_ctrl);
        clear_bus();
    }
    if ((old_ctrl & kCtrlSelect) != 0 && (new_ctrl & kCtrlSelect) == 0) {
        starvation_ring_record(kEventSelectFalling, old_ctrl, new_ctrl, new_ctrl);
        end_transfer();
    }
}

// The steps of every register read and tick: the restored countdown interrupt, then the
// card-driver stall check, each called only when it has something to do.
inline void sio_access_steps()
{
    if (sio_irq_pending)
        sio_countdown_irq_step();
    if (s_zib_unstick_pending)
        zib_card_unstick_maybe();
}

}  // namespace

// Connects the port to the memory bus and the event code, then puts registers, pads, card machine
// and exchange in their starting state. It can run more than once in a process, so leftovers of an
// earlier run must be cleared here.
void sio_init()
{
    memory_attach_sio({.regs = {.read = sio_read, .write = sio_write},
                       .tick = sio_tick,
                       .card_should_hold_imask_bit7 = sio_card_should_hold_imask_bit7,
                       .card_handoff_on_imask = sio_card_handoff_on_imask});
    psx_attach_sio_events({.advance = sio_advance,
                           .cycles_to_irq = sio_cycles_to_irq,
                           .irq_distance_steady = sio_irq_distance_steady,
                           .get_seq = sio_get_seq,
                           .card_protocol_active = sio_card_protocol_active,
                           .zib_card_unstick_pump = sio_zib_card_unstick_pump});
    sio_diag_reserve();
    sio_card_txn_reserve();
    sio_stat = kStatIdle;
    sio_ctrl = 0;
    sio_mode = 0;
    sio_baud = 0;
    sio_tx_data = 0;
    sio_rx_data = kSioNoAnswer;
    pad_init_ports();
    const uint8_t flag = mc_machine.flag;  // the live FLAG survives; each command takes its slot's
    mc_machine = {};
    mc_machine.flag = flag;
    mc_slot = 0;
    for (McSlotRecord& r : mc_slots)
        r = {};
    active_device = kSioDeviceNone;
    selected_slot = 0;
    sio_irq_pending = 0;
    sio_irq_countdown = 0;
    sio_irq_pending_source = 0;
    sio_irq_pending_slot = 0;
    sio_irq_pending_delay = 0;
    sio_irq_pending_mc_state = 0;
    sio_irq_pending_byte_seq = 0;
    // The byte count starts again with the port: a second boot in one process (a rematch, a
    // restart) writes the same port state as the first.
    sio_trace_seq = 0;
    sio_ack_visible_reads = 0;
    sio_clear_exchange();
    clear_bus();
    g_sio_timing_active = 0;
    // Closes a transaction that an earlier run left open.
    if (sio_txn_open)
        card_txn_close(kCloseReset);
}

// The pending steps run before the register is looked at, so what they change already shows in
// this read.
uint32_t sio_read(uint32_t addr)
{
    count_access();
    sio_access_steps();
    switch (addr) {
    case kSioDataAddr: {
        // Reading clears the "received" bit but not the byte, so a second read before the next
        // answer gives the same value.
        const uint8_t value = sio_rx_data;
        sio_stat &= uint16_t(~kStatRxNotEmpty);
        if (mc_machine.state >= kCardFirstDataReadState && mc_machine.state <= kCardLastDataReadState)
            card_data_writes_arm(value, uint32_t(mc_machine.state), uint32_t(mc_machine.data_idx), uint32_t(mc_slot));
        starvation_ring_record(kEventDataRead, value, 0, sio_ctrl);
        return value;
    }
    case kSioStatAddr: {
        // Copied before the countdown, so the read that uses up the last count still shows the
        // ACK. With a count of 2, two reads see it and the third does not.
        const uint16_t value = sio_stat;
        // Only changes are recorded, so a guest that polls STAT in a loop does not fill the ring.
        if (value != s_last_stat_read) {
            starvation_ring_record(kEventStatChanged, s_last_stat_read, value, sio_ctrl);
            s_last_stat_read = value;
        }
        if (sio_ack_visible_reads > 0 && --sio_ack_visible_reads == 0)
            sio_stat &= uint16_t(~kStatAck);
        return value;
    }
    case kSioModeAddr:
        return sio_mode;
    case kSioCtrlAddr:
        return sio_ctrl;
    case kSioBaudAddr:
        return sio_baud;
    default:
        return 0;
    }
}

// DATA uses the low 8 bits and the other registers the low 16: writing 0x1234 to DATA sends 0x34.
// The MODE and BAUD events are recorded before the store, while the old value is still there.
void sio_write(uint32_t addr, uint32_t value)
{
    count_access();
    debug_server_log_sio_write(addr, value, kSioLogWidth);
    switch (addr) {
    case kSioDataAddr:
        starvation_ring_record(kEventDataWrite, value & 0xFF, 0, sio_ctrl);
        write_data(uint8_t(value));
        break;
    case kSioModeAddr:
        starvation_ring_record(kEventModeWrite, sio_mode, value & 0xFFFF, sio_ctrl);
        sio_mode = uint16_t(value);
        break;
    case kSioCtrlAddr:
        write_ctrl(uint16_t(value));
        break;
    case kSioBaudAddr:
        starvation_ring_record(kEventBaudWrite, sio_baud, value & 0xFFFF, sio_ctrl);
        sio_baud = uint16_t(value);
        break;
    default:
        break;
    }
    // Zero cycles move no time; the call only runs the pending steps after the write.
    sio_tick(0);
}

void sio_tick(uint32_t cycles)
{
    // The walk takes a signed count. Without the cap, 0xFFFFFFFF cycles would arrive as -1.
    if (cycles > 0)
        sio_pace_walk(int32_t(std::min<uint32_t>(cycles, INT32_MAX)));
    sio_access_steps();
}

// Moves the port on by a fixed 64 cycles at each call, then runs the same steps as sio_tick.
void sio_tick_quantum()
{
    sio_pace_walk(64);
    sio_access_steps();
}
