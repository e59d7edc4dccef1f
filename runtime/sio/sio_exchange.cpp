// The byte exchange: a byte shifts for 1,088 cycles while at most one more waits behind it, the
// device's answer arrives when the shift completes, and its ACK pulse follows 170 cycles later.
// The router decides which device, pad or card, takes each byte.
#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/debug_words.h"
#include "runtime/core/event_ring.h"
#include "runtime/sio/sio_card.h"
#include "runtime/sio/sio_card_txn_internal.h"
#include "runtime/sio/sio_diag_internal.h"
#include "runtime/sio/sio_exchange.h"
#include "runtime/sio/sio_irq.h"
#include "runtime/sio/sio_pad.h"
#include "runtime/sio/sio_state.h"

namespace {

// Two cycle countdowns drive the exchange. sio_start_shift loads the first, sio_pace_walk runs it
// down, and sio_shift_complete routes the byte and then reads the ACK bit in STAT to decide
// whether to load the second, which ends in sio_ack_fire and perhaps an interrupt. Both run at
// once when a buffered byte starts shifting while the previous byte's ACK is still due.
// active_device carries over from byte to byte and picks the route, and a card command left
// unfinished is parked per slot so that a later transfer can resume it.
enum ExchangeEvent : uint32_t {
    kEventShiftStart = 7,
    kEventShiftComplete = 10,
    kEventAckFired = 11,
};

// The port hands the byte to no device: the console reads an empty line.
void answer_nothing()
{
    // No ACK bit is added here, so an unanswered byte does not itself ask sio_shift_complete for a
    // pulse.
    sio_stat |= kStatIdle;
    sio_rx_data = kSioNoAnswer;
}

bool card_took_byte(uint8_t byte)
{
    // The constant true travels up through the routers and tells sio_route_byte to log the byte in
    // the card transaction.
    mc_process_byte(byte);
    return true;
}

// A byte while no device owns the port: 0x01 addresses the pad; anything else goes to the card of
// the selected slot, resuming a command parked there.
bool route_new_transfer(uint8_t byte)
{
    selected_slot = (sio_ctrl & kCtrlSlot) >> kCtrlSlotShift;
    if (byte == kSioPadAddress) {
        // The pad is about to own the port, so a card command in progress is parked in its own
        // slot's record instead of being lost.
        if (mc_busy())
            mc_park(mc_slot);
        active_device = kSioDevicePad;
        pad_process_byte(byte);
        return false;
    }
    // The record is loaded before mc_busy is asked, so restored tells whether this slot had an
    // unfinished command.
    mc_restore(selected_slot);
    const bool restored = mc_busy();
    if (byte == kSioCardAddress) {
        // An address byte in the middle of a command abandons it. The old state is recorded and
        // its transaction closed before the state is zeroed below, otherwise the new command would
        // join the old transaction.
        if (restored) {
            ++g_sio_mc.abort_count;
            g_sio_mc.abort_state = uint32_t(mc_machine.state);
            g_sio_mc.abort_ctrl = sio_ctrl;
            s_sio_abort_happened = 1;
            if (sio_txn_open)
                card_txn_close(kCloseRestarted);
        }
        ++g_sio_mc.probe_count;
        g_sio_mc.last_caller = g_debug_current_func_addr;
        active_device = kSioDeviceCard;
        mc_machine.state = 0;
        card_txn_open_if_none();
        return card_took_byte(byte);
    }
    if (restored && selected_slot == mc_slot) {
        active_device = kSioDeviceCard;
        card_txn_open_if_none();
        return card_took_byte(byte);
    }
    if (restored && sio_txn_open)
        card_txn_close(kCloseOtherSlot);
    // The byte neither addresses a device nor continues a command. active_device stays none, so
    // the next byte is again judged as the start of a transfer.
    mc_machine.state = 0;
    answer_nothing();
    return false;
}

// A byte on a select the card opened, after its command ended: another command, or the pad.
bool route_after_card(uint8_t byte)
{
    if (byte == kSioCardAddress) {
        card_txn_open_if_none();
        return card_took_byte(byte);
    }
    // The card gives up the port before the byte is judged, so after a byte that addresses nothing
    // the next one goes through route_new_transfer. The slot is read again because CTRL may have
    // changed since the select.
    active_device = kSioDeviceNone;
    selected_slot = (sio_ctrl & kCtrlSlot) >> kCtrlSlotShift;
    if (byte == kSioPadAddress) {
        active_device = kSioDevicePad;
        pad_process_byte(byte);
    } else {
        answer_nothing();
    }
    return false;
}

}  // namespace

void sio_route_byte(uint8_t byte)
{
    // These values are taken before routing because the handlers change them; the log and the
    // trace need both sides of the step.
    const int32_t dev_before = active_device;
    const int32_t mc_before = mc_machine.state;
    const uint32_t acks_before = g_sio_mc.ack_count;
    bool card_took = false;
    switch (active_device) {
    case kSioDevicePad:
        if (mc_busy())
            ++s_pace.pad_byte_in_card_data;
        pad_process_byte(byte);
        break;
    case kSioDeviceCard:
        // A busy card takes the byte whatever its value, so 0x81 or 0x01 inside sector data is not
        // mistaken for an address.
        card_took = mc_busy() ? card_took_byte(byte) : route_after_card(byte);
        break;
    case kSioDeviceNone:
        card_took = route_new_transfer(byte);
        break;
    default:
        break;  // an unknown owner restored from a snapshot: the byte is only traced
    }
    if (card_took && sio_txn_open)
        card_txn_log_byte(byte, sio_rx_data, mc_before, acks_before);
    sio_trace_byte(byte, mc_before, dev_before);
    ++sio_trace_seq;
}

void sio_update_timing_active()
{
    if (!sio_shift_active && !sio_tx_buffered && !sio_pending_ack)
        g_sio_timing_active = 0;
}

void sio_clear_exchange()
{
    // g_sio_timing_active is not touched here; sio_update_timing_active is what drops it once
    // these fields are clear.
    sio_shift_active = 0;
    sio_shift_remaining = 0;
    sio_shift_ack_irq_en = 0;
    sio_tx_buffered = 0;
    sio_tx_buffer_ack_irq_en = 0;
    sio_pending_ack = 0;
    sio_ack_remaining = 0;
    sio_pending_ack_irq_en = 0;
}

void sio_start_shift(uint8_t byte, int32_t ack_irq_en)
{
    sio_shift_byte = byte;
    sio_shift_active = 1;
    sio_shift_remaining = kSioByteCycles;
    // The interrupt enable travels with its byte and reaches the ACK at completion, so it still
    // counts if CTRL changes in between.
    sio_shift_ack_irq_en = ack_irq_en;
    g_sio_timing_active = 1;
    starvation_ring_record(kEventShiftStart, byte, 0, sio_ctrl);
}

void sio_schedule_ack(int32_t cycles, int32_t irq_en)
{
    sio_pending_ack = 1;
    sio_ack_remaining = cycles;
    sio_pending_ack_irq_en = irq_en;
    g_sio_timing_active = 1;
}

void sio_shift_complete()
{
    ++s_pace.shift_completions;
    starvation_ring_record(kEventShiftComplete, sio_shift_byte, 0, sio_ctrl);
    // Routing comes first: it sets the answer, the ACK bit and active_device, all of which the
    // lines below rely on.
    sio_route_byte(sio_shift_byte);
    sio_shift_active = 0;
    sio_irq_pending_delay = uint8_t(kSioAckDelay);
    sio_irq_pending_source = active_device == kSioDeviceCard ? kAckSourceCard : kAckSourcePad;
    sio_irq_pending_slot = uint8_t(selected_slot);
    sio_irq_pending_mc_state = uint8_t(mc_machine.state);
    sio_irq_pending_byte_seq = sio_trace_seq;
    // The device's ACK bit is only a request at this point. It becomes a countdown and is then
    // cleared, so the guest sees the ACK 170 cycles later and not together with the answer.
    if ((sio_stat & kStatAck) != 0)
        sio_schedule_ack(kSioAckDelay, sio_shift_ack_irq_en);
    sio_stat &= uint16_t(~kStatAck);
    if (sio_tx_buffered) {
        ++sio_bus_byte_index;
        sio_tx_buffered = 0;
        // The waiting byte starts at once, overlapping the ACK just scheduled: after 170 cycles
        // the ACK fires with 918 of the 1,088 shift cycles left.
        sio_start_shift(sio_tx_buffer, sio_tx_buffer_ack_irq_en);
        sio_stat |= kStatRxNotEmpty | kStatTxIdle;
        ++s_pace.promoted;
        if (active_device == kSioDeviceCard)
            ++s_pace.promoted_in_card;
    } else {
        sio_stat |= kStatAnswered;
        sio_update_timing_active();
    }
}

void sio_ack_fire()
{
    ++s_pace.ack_firings;
    starvation_ring_record(kEventAckFired, sio_irq_pending_source, 0, sio_ctrl);
    sio_pending_ack = 0;
    sio_ack_remaining = 0;
    sio_stat |= kStatAck;
    sio_ack_visible_reads = kSioAckVisibleReads;
    // An enable seen when the byte was sent or one set now is enough. With neither, the ACK shows
    // in STAT but raises nothing.
    const bool may_raise = sio_pending_ack_irq_en != 0 || (sio_ctrl & kCtrlAckIrqEnable) != 0;
    if (!may_raise) {
        sio_update_timing_active();
        return;
    }
    const bool card = sio_irq_pending_source == kAckSourceCard || active_device == kSioDeviceCard;
    if (card && (i_stat & kSioIrqBit) != 0) {
        // The guest has not acknowledged the previous interrupt yet: a card waits for it.
        if (s_card_handoff_armed)
            card_handoff_record(kHandoffAckDeferred, 0);
        // The retry passes 1 as its enable, so the postponed interrupt is still raised if the
        // guest clears the CTRL enable while the card waits.
        sio_schedule_ack(kSioCardAckRetry, 1);
        return;
    }
    sio_stat |= kStatIrq;
    sio_pending_ack_irq_en = 0;
    sio_raise_irq(0);
    if (card) {
        card_extend_holdoff();
        if (s_card_handoff_armed)
            card_handoff_record(kHandoffCardAck, 0);
    }
    sio_update_timing_active();
}

void sio_pace_walk(int32_t n)
{
    const bool shifting = sio_shift_active != 0;
    const bool acking = sio_pending_ack != 0;
    // Countdowns already at zero are served first, even when n is 0. One call runs at most one
    // event and then returns.
    if (shifting && sio_shift_remaining <= 0) {
        sio_shift_complete();
        return;
    }
    if (acking && sio_ack_remaining <= 0) {
        sio_ack_fire();
        return;
    }
    if (n <= 0)
        return;
    if (shifting && acking) {
        // The ACK goes first only when it is strictly earlier; on a tie the shift completes first.
        if (sio_ack_remaining < sio_shift_remaining && sio_ack_remaining <= n) {
            sio_shift_remaining -= sio_ack_remaining;
            sio_ack_fire();
        } else if (sio_shift_remaining <= n) {
            // The subtraction has to come before the completion, which may reload
            // sio_ack_remaining with a fresh 170 that must not be shortened.
            sio_ack_remaining -= sio_shift_remaining;
            sio_shift_complete();
        } else {
            sio_shift_remaining -= n;
            sio_ack_remaining -= n;
        }
    } else if (shifting) {
        if (sio_shift_remaining <= n)
            sio_shift_complete();
        else
            sio_shift_remaining -= n;
    } else if (acking) {
        if (sio_ack_remaining <= n)
            sio_ack_fire();
        else
            sio_ack_remaining -= n;
    }
}

void sio_countdown_irq_step()
{
    if (!sio_irq_pending)
        return;
    // This counts calls, not cycles: a count of 3 fires on the third call, and a count of 1 or 0
    // on the next one.
    if (sio_irq_countdown > 0)
        --sio_irq_countdown;
    if (sio_irq_countdown > 0)
        return;
    sio_stat |= kStatCountdownIrq;
    // Cleared before the raise, so one pending countdown gives one interrupt.
    sio_irq_pending = 0;
    sio_ack_visible_reads = kSioAckVisibleReads;
    sio_raise_irq(1);
}
