// Card transactions and the card-driver workaround. A transaction runs from an address byte to the
// state machine's return to idle. A read torn after its third byte, or a driver still waiting after
// a transaction closed, may leave a game's card driver waiting for an interrupt it missed; the
// workaround, driven by three guest words from the game's configuration, re-raises or keeps open
// interrupt 7 for it. PSX_ZIB_CARD_UNSTICK set to a value beginning with 0 turns it off.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "platform/env_switch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_clock.h"
#include "runtime/core/debug_rings.h"
#include "runtime/sio/sio_card.h"
#include "runtime/sio/sio_card_txn.h"
#include "runtime/sio/sio_card_txn_internal.h"
#include "runtime/sio/sio_diag.h"
#include "runtime/sio/sio_irq.h"
#include "runtime/sio/sio_state.h"

// Follows each card exchange in one live record and watches whether the guest's driver moves on
// afterwards. card_txn_open_if_none starts the record, card_txn_log_byte adds bytes and closes it
// when the machine falls back to idle, and card_txn_close can also be called directly with another
// reason. Closing leaves a pending check, which zib_card_unstick_maybe repeats from the pump and
// on mask changes until the driver's words show it is no longer waiting or the pulses run out. The
// remaining queries derive hold and defer answers from the same state.
int32_t sio_txn_open = 0;
int32_t s_card_handoff_armed = 0;
uint64_t s_card_ct_defer_until_cyc = 0;

int32_t s_zib_unstick_pending = 0;

namespace {

inline constexpr SioCardDriverWords kDefaultDriverWords = {0x800A6C10, 0x800B4E30, 0x800B4E38};
// Smallest gap between two pulses of the stall check. By the frame length used below (564,480
// cycles) this is 1/32 of a frame, so 128 pulses span at least 127 gaps, nearly four frames.
inline constexpr uint64_t kUnstickCoolCycles = 17640;
inline constexpr int32_t kUnstickMaxPulses = 128;
inline constexpr int32_t kImaskHoldBudget = 31;  // 32 holds in a row, counting the first
inline constexpr uint64_t kHoldPresentCycles = 5644800;  // ten NTSC frames
inline constexpr int32_t kCommandState = 1;
inline constexpr int32_t kReadEndState = 12;
inline constexpr int32_t kWriteEndState = 18;
inline constexpr int32_t kFirstSectorState = 6;
inline constexpr int32_t kLastSectorState = kWriteEndState;
inline constexpr uint8_t kCmdRead = 0x52;
inline constexpr uint8_t kCmdIdentify = 0x53;
inline constexpr uint8_t kCmdWrite = 0x57;
inline constexpr uint16_t kTornReadBytes = 3;

SioCardDriverWords s_words = kDefaultDriverWords;

platform::EnvSwitch s_unstick_switch("PSX_ZIB_CARD_UNSTICK");
// -1 until the switch is first read; the answer is then kept as 0 or 1.
int32_t s_zib_unstick_env = -1;
int32_t s_zib_torn_pulses = 0;
uint64_t s_zib_unstick_cool_cyc = 0;
int32_t s_hold_left = -1;
int32_t s_present_armed = 0;
uint32_t s_present_seq = 0;
uint64_t s_present_cycle = 0;

SioCardTxn s_live{};
SioCardTxn* s_txn_ring = nullptr;  // reserved by sio_card_txn_reserve at start-up
uint64_t s_txn_total = 0;
uint32_t s_txn_seq = 0;

SioCardHandoff s_handoff[kCardHandoffRingSize];
uint32_t s_handoff_pos = 0;
uint64_t s_handoff_count = 0;

// Signed, so that a driver state with its top bit set tests as negative.
int32_t guest_word(uint32_t address) { return int32_t(psx_read_word(address)); }
int32_t word_a() { return guest_word(s_words.state_addr); }
int32_t word_b() { return guest_word(s_words.waiting_addr); }
int32_t word_c() { return guest_word(s_words.done_addr); }

// The driver is still waiting: A not negative, C zero.
bool driver_waiting() { return word_a() >= 0 && word_c() == 0; }

// Interrupt 7 again, with the mask bit forced on so that the guest's handler sees it.
void pulse_irq()
{
    i_mask |= kSioIrqBit;
    // The pending bit is dropped first, so the raise starts from a clear bit even if an earlier
    // interrupt 7 is still unacknowledged.
    i_stat &= ~kSioIrqBit;
    sio_raise_irq(0);
}

void end_check()
{
    // The cooldown is left alone: a new check gets a full pulse budget but still waits out the gap
    // after the last pulse.
    s_zib_unstick_pending = 0;
    s_zib_torn_pulses = 0;
}

}  // namespace

bool zib_unstick_enabled()
{
    if (s_zib_unstick_env < 0)
        s_zib_unstick_env = s_unstick_switch.on(true) ? 1 : 0;
    return s_zib_unstick_env != 0;
}

void sio_set_card_driver_words(const SioCardDriverWords& words) { s_words = words; }
SioCardDriverWords sio_get_card_driver_words() { return s_words; }

void card_handoff_record(uint8_t kind, uint8_t value)
{
    SioCardHandoff& r = s_handoff[s_handoff_pos];
    r.kind = kind;
    r.value = value;
    r.i_mask = uint16_t(i_mask & kPsxIrqBits);
    r.store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.word_a = uint32_t(word_a());
    r.word_b = uint32_t(word_b());
    r.word_c = uint32_t(word_c());
    r.cycle = psx_get_cycle_count();
    s_handoff_pos = (s_handoff_pos + 1) % kCardHandoffRingSize;
    ++s_handoff_count;
}

void card_handoff_on_tx(uint8_t byte, bool select_on)
{
    // Only an address byte sent with select on arms the recording. Once armed, bytes are matched
    // by value alone.
    if (byte == kSioCardAddress && select_on) {
        s_card_handoff_armed = 1;
        card_handoff_record(kHandoffTx, byte);
    } else if (s_card_handoff_armed &&
               (byte == kSioCardAddress || byte == kCmdRead || byte == kCmdIdentify || byte == kCmdWrite)) {
        card_handoff_record(kHandoffTx, byte);
    }
}

void card_extend_holdoff()
{
    // Taking the maximum means a new hold-off can only move the deadline later.
    s_card_ct_defer_until_cyc = std::max(s_card_ct_defer_until_cyc, psx_get_cycle_count() + kSioCardHoldoffCycles);
}

void card_txn_open_if_none()
{
    if (sio_txn_open)
        return;
    s_live = {};
    s_live.seq = s_txn_seq++;
    s_live.byte_seq_open = sio_trace_seq;
    s_live.opener = g_debug_current_func_addr;
    s_live.slot = uint8_t(selected_slot);
    s_live.sector = -1;
    sio_txn_open = 1;
}

void card_txn_log_byte(uint8_t tx, uint8_t rx, int32_t state_before, uint32_t ack_count_before)
{
    // Bytes past the record's capacity are still counted but not stored, and the count stops at
    // 65,535 instead of wrapping to 0.
    if (s_live.byte_count < kCardTxnBytes) {
        s_live.tx[s_live.byte_count] = tx;
        s_live.rx[s_live.byte_count] = rx;
    }
    if (s_live.byte_count < UINT16_MAX)
        ++s_live.byte_count;
    s_live.byte_seq_last = sio_trace_seq;
    s_live.last_state = uint8_t(state_before);
    if (s_live.command == 0 && state_before == kCommandState)
        s_live.command = tx;
    const int32_t state = mc_machine.state;
    // The machine's sector number belongs to this exchange only after its low byte has arrived,
    // which leads to state 6 for a read or 13 for a write. Before that it may be left from an
    // earlier command.
    if (state >= kFirstSectorState && state <= kLastSectorState)
        s_live.sector = int16_t(mc_machine.sector);
    if (g_sio_mc.ack_count != ack_count_before)
        ++s_live.address_acks;
    // Only a fall from a non-zero state to 0 closes the record. An address byte starts at 0, so it
    // never closes one here.
    if (state_before == 0 || state != 0)
        return;
    // The state before the last byte decides the reason: 12, 18 and 22 are the final bytes of
    // read, write and identify. Bytes 0x81, 0x41 fall back from state 1 and count as refused.
    const bool finished =
        state_before == kReadEndState || state_before == kWriteEndState || state_before == kCardStateMax;
    card_txn_close(finished ? kCloseCompleted : state_before == kCommandState ? kCloseRefused : kCloseTorn);
}

void card_txn_close(uint8_t reason)
{
    if (!sio_txn_open)
        return;
    s_live.closer = g_debug_current_func_addr;
    // A close requested in mid-command records where the machine stands now, not the state before
    // the last byte.
    if (mc_machine.state != 0)
        s_live.last_state = uint8_t(mc_machine.state);
    s_live.close_reason = reason;
    const bool torn_read = reason == kCloseTorn && s_live.byte_count == kTornReadBytes &&
                           s_live.tx[0] == kSioCardAddress && s_live.tx[1] == kCmdRead;
    if (torn_read) {
        s_card_handoff_armed = 1;
        s_zib_torn_pulses = 0;
        card_handoff_record(kHandoffProbeAbort, kCmdRead);
        card_extend_holdoff();
        // This pulse is sent at once: unlike the stall check, it looks at neither the second
        // driver word nor the cooldown.
        if (zib_unstick_enabled() && driver_waiting()) {
            card_handoff_record(kHandoffNestIrqPulse, 0);
            pulse_irq();
        }
    }
    // Only the debug server reads the ring: nothing is kept until it arms it.
    if (s_txn_ring != nullptr && debug_rings_armed()) {
        s_txn_ring[s_txn_total % kCardTxnRingSize] = s_live;
        ++s_txn_total;
    }
    // Must be cleared before the check below, which returns at once while a transaction is open.
    sio_txn_open = 0;
    if (zib_unstick_enabled()) {
        s_zib_unstick_pending = 1;
        zib_card_unstick_maybe();
    }
}

void zib_card_unstick_maybe()
{
    // Returning here or on the cooldown keeps the check pending for a later call. It ends when the
    // driver has finished, is not waiting by any of its words, or has had 128 pulses.
    if (!s_zib_unstick_pending || sio_txn_open || !zib_unstick_enabled())
        return;
    const uint64_t now = psx_get_cycle_count();
    if (now < s_zib_unstick_cool_cyc)
        return;
    const int32_t a = word_a();
    if (word_c() != 0 || a < 0) {
        end_check();
        return;
    }
    if (word_b() == 0) {
        end_check();
        return;
    }
    pulse_irq();
    s_zib_unstick_cool_cyc = now + kUnstickCoolCycles;
    if (s_card_handoff_armed)
        card_handoff_record(kHandoffUnstick, uint8_t(a));
    if (++s_zib_torn_pulses >= kUnstickMaxPulses)
        end_check();
}

void sio_zib_card_unstick_pump() { zib_card_unstick_maybe(); }

int sio_card_should_hold_imask_bit7()
{
    if (!zib_unstick_enabled() || (!s_card_handoff_armed && !s_zib_unstick_pending)) {
        s_hold_left = -1;
        return 0;
    }
    const int32_t a = word_a();
    if (a < 0 || word_c() != 0) {
        s_hold_left = -1;
        return 0;
    }
    // -1 means no run of holds is in progress. The first call sets 31 and the next 31 count down
    // to 0, giving 32 holds. Call 33 answers 0, as do later ones until a condition above resets
    // the run.
    if (s_hold_left < 0)
        s_hold_left = kImaskHoldBudget;
    else if (s_hold_left > 0)
        --s_hold_left;
    else
        return 0;
    if (s_card_handoff_armed)
        card_handoff_record(kHandoffBit7Hold, uint8_t(a));
    return 1;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask)
{
    if (!s_card_handoff_armed)
        return;
    const bool was = (old_mask & kSioIrqBit) != 0;
    const bool now = (new_mask & kSioIrqBit) != 0;
    if (was && !now) {
        card_handoff_record(kHandoffBit7Clear, 0);
        // The check may set the mask bit again in i_mask, so a caller that stored new_mask only
        // after this call would overwrite it.
        zib_card_unstick_maybe();
    } else if (!was && now) {
        card_handoff_record(kHandoffBit7Set, 0);
    }
}

int sio_hold_present_for_card()
{
    if (!mc_any_busy()) {
        s_present_armed = 0;
        return 0;
    }
    const uint64_t now = psx_get_cycle_count();
    // The hold is timed from the last change of sio_trace_seq. If that was noted at cycle
    // 1,000,000, the answer is 1 up to cycle 6,644,799 and 0 from 6,644,800 until the sequence
    // moves again.
    if (s_present_armed && s_present_seq == sio_trace_seq)
        return now - s_present_cycle < kHoldPresentCycles ? 1 : 0;
    s_present_armed = 1;
    s_present_seq = sio_trace_seq;
    s_present_cycle = now;
    return 1;
}

int sio_should_defer_thread_switch()
{
    // An open transaction or busy machine defers without limit; otherwise only the hold-off
    // deadline counts.
    if (mc_any_busy() || sio_txn_open)
        return 1;
    return psx_get_cycle_count() < s_card_ct_defer_until_cyc ? 1 : 0;
}

// Read-outs.
void sio_card_txn_reserve()
{
    if (s_txn_ring == nullptr)
        s_txn_ring = static_cast<SioCardTxn*>(std::calloc(kCardTxnRingSize, sizeof(SioCardTxn)));
}

const SioCardTxn* sio_get_card_txns(uint64_t* total, int32_t* open, uint32_t* seq)
{
    if (total != nullptr)
        *total = s_txn_total;
    if (open != nullptr)
        *open = sio_txn_open;
    if (seq != nullptr)
        *seq = s_txn_seq;
    return s_txn_ring;
}

const SioCardTxn* sio_get_card_txn_live() { return sio_txn_open ? &s_live : nullptr; }

const SioCardHandoff* sio_get_card_handoff(uint32_t* position, uint64_t* count)
{
    // The position is the next slot to be written, so once the ring has filled it is also the
    // oldest record.
    if (position != nullptr)
        *position = s_handoff_pos;
    if (count != nullptr)
        *count = s_handoff_count;
    return s_handoff;
}

uint32_t sio_card_handoff_cap() { return kCardHandoffRingSize; }
int sio_card_handoff_armed() { return s_card_handoff_armed; }

const char* sio_card_handoff_kind_name(uint8_t kind)
{
    // Indexed by CardHandoffKind, so the order must follow that enum: 10 gives "b7_hold". Values
    // past the end give "?".
    static const char* const kNames[] = {"?",        "probe_abort", "b7_set",           "b7_clear",
                                         "tx",       "card_ack",    "unstick",          "select_flush_ack",
                                         "ack_deferred_istat7",     "nest_irq_pulse",   "b7_hold"};
    return kind < std::size(kNames) ? kNames[kind] : kNames[0];
}
