// The port's diagnostic records: the byte trace, the interrupt ring, the counters and the read-outs.
// Only the debug server reads the two rings, so they record nothing until it arms them.
#include "runtime/sio/sio_diag.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_clock.h"
#include "runtime/core/debug_rings.h"
#include "runtime/sio/sio_card.h"
#include "runtime/sio/sio_diag_internal.h"
#include "runtime/sio/sio_state.h"

// Keeps what the port's other code reports about itself and hands it out for inspection.
// sio_diag_reserve allocates the two rings; after that each recording call overwrites the slot at
// its running total modulo the ring size, so the total tells a reader both how much was recorded
// and where the newest entry lies. The counters are shared variables, and the read-outs sample
// them together with the port's live state at the moment of the call.
SioPaceCounters s_pace{};
uint64_t s_sio_tx_writes = 0;
uint64_t s_sio_tx_gated = 0;
uint16_t s_sio_last_ctrl_on_tx = 0;
uint64_t s_sio_advance_called = 0;
uint64_t s_sio_advance_with_work = 0;
// Stays set until a trace record is actually written, so the mark falls on the first recorded byte
// after the abort.
int32_t s_sio_abort_happened = 0;

namespace {

inline constexpr int kArmAuditOwners = 3;
inline constexpr int32_t kCountdownClamp = 255;

SioTraceRecord* s_trace = nullptr;
uint64_t s_trace_total = 0;
SioIrqRecord* s_irq_ring = nullptr;
uint64_t s_irq_total = 0;
SioArmAudit s_arm_audit[kArmAuditOwners]{};

uint8_t guest_trace_byte() { return g_psx_ram[kSioTraceGuestByte]; }

// Keeps a ring that already exists, so reserving twice loses nothing. New rings start zeroed; a
// failed allocation leaves null, which the recorders check for.
template <typename T>
T* reserve(T* ring, uint32_t count)
{
    return ring != nullptr ? ring : static_cast<T*>(std::calloc(count, sizeof(T)));
}

}  // namespace

void sio_diag_reserve()
{
    s_trace = reserve(s_trace, kSioTraceRingSize);
    s_irq_ring = reserve(s_irq_ring, kSioIrqRingSize);
}

void sio_trace_byte(uint8_t tx, int32_t mc_before, int32_t dev_before)
{
    // Call this after the byte has been handled: the two arguments hold the earlier states, while
    // the answer and new states are read here.
    if (s_trace == nullptr || !debug_rings_armed())
        return;
    SioTraceRecord& r = s_trace[s_trace_total % kSioTraceRingSize];
    r.seq = sio_trace_seq;
    // Packed from the low byte up as sent, received, state before, state after. Command 0x52
    // answered by 0x08 while the state goes from 1 to 2 gives 0x02010852.
    r.bytes = uint32_t(tx) | (uint32_t(sio_rx_data) << 8) | (uint32_t(uint8_t(mc_before)) << 16) |
              (uint32_t(uint8_t(mc_machine.state)) << 24);
    r.device_before = uint8_t(dev_before);
    r.device_after = uint8_t(active_device);
    r.ctrl = sio_ctrl;
    r.func = g_debug_current_func_addr;
    r.abort_happened = uint8_t(s_sio_abort_happened);
    s_sio_abort_happened = 0;
    // Clamped to fit one byte: 1,000 is kept as 255 and a negative value as 0.
    r.countdown = uint8_t(std::clamp(sio_irq_countdown, 0, kCountdownClamp));
    r.in_exception = psx_get_in_exception() != 0;
    r.guest_byte = guest_trace_byte();
    r.guest_sr = memory_get_sr();
    r.slot_states[0] = uint8_t(mc_slots[0].state);
    r.slot_states[1] = uint8_t(mc_slots[1].state);
    ++s_trace_total;
}

void sio_irq_ring_record(uint32_t i_stat_before)
{
    // The caller passes I_STAT from before the interrupt and the new value is read here, so the
    // call belongs after the raise.
    if (s_irq_ring == nullptr || !debug_rings_armed())
        return;
    SioIrqRecord& r = s_irq_ring[s_irq_total % kSioIrqRingSize];
    r.cycle = psx_get_cycle_count();
    r.irq_seq = uint32_t(s_irq_total);
    r.byte_seq = sio_trace_seq;
    r.i_stat_before = i_stat_before;
    r.i_stat_after = i_stat;
    r.func = g_debug_current_func_addr;
    r.ctrl = sio_ctrl;
    r.mc_state = uint8_t(mc_machine.state);
    r.device = uint8_t(active_device);
    r.guest_byte = guest_trace_byte();
    r.source = sio_irq_pending_source;
    r.slot = sio_irq_pending_slot;
    r.delay = sio_irq_pending_delay;
    ++s_irq_total;
}

void sio_arm_audit(int32_t device, uint32_t outcome)
{
    // Devices below 0 or above 2 are counted under the nearest entry. Outcome 0 counts as armed
    // and any other value as not armed; the status, control and countdown fields keep only the
    // latest call.
    SioArmAudit& a = s_arm_audit[std::clamp(device, 0, kArmAuditOwners - 1)];
    if (outcome == 0)
        ++a.armed;
    else
        ++a.not_armed;
    a.last_stat = sio_stat;
    a.last_ctrl = sio_ctrl;
    a.countdown = sio_ack_remaining;
}

const SioTraceRecord* sio_get_trace(uint64_t* total)
{
    // With a non-zero total, the newest record is at (total - 1) % kSioTraceRingSize. The returned
    // ring is null until it has been reserved.
    if (total != nullptr)
        *total = s_trace_total;
    return s_trace;
}

const SioIrqRecord* sio_get_irq_ring(uint64_t* total)
{
    if (total != nullptr)
        *total = s_irq_total;
    return s_irq_ring;
}

void sio_get_freeze_diag(SioFreezeDiag* out)
{
    if (out == nullptr)
        return;
    out->countdown_pending = sio_irq_pending;
    out->countdown = sio_irq_countdown;
    out->stat = sio_stat;
    out->ctrl = sio_ctrl;
    // Covers the live machine only; a command parked in a slot record does not show here.
    out->card_busy = mc_busy() ? 1 : 0;
}

uint16_t sio_peek_stat() { return sio_stat; }
uint16_t sio_peek_ctrl() { return sio_ctrl; }
uint8_t sio_peek_rx_data() { return sio_rx_data; }

void sio_get_pace_state(SioPaceState* out)
{
    if (out == nullptr)
        return;
    out->buffered = s_pace.buffered;
    out->dropped_busy = s_pace.dropped_busy;
    out->promoted = s_pace.promoted;
    out->promoted_in_card = s_pace.promoted_in_card;
    out->pad_byte_in_card_data = s_pace.pad_byte_in_card_data;
    out->shift_completions = s_pace.shift_completions;
    out->ack_firings = s_pace.ack_firings;
    // From here on the fields are the port's present state, not accumulated counts.
    out->shift_active = sio_shift_active;
    out->shift_remaining = sio_shift_remaining;
    out->tx_buffered = sio_tx_buffered;
    out->pending_ack = sio_pending_ack;
    out->ack_remaining = sio_ack_remaining;
    out->timing_active = g_sio_timing_active;
}

void sio_get_card_arm_audit(SioArmAudit out[3])
{
    // The array parameter is really a pointer, so the caller must provide room for three entries.
    if (out != nullptr)
        std::copy(std::begin(s_arm_audit), std::end(s_arm_audit), out);
}

int32_t sio_get_card_arm_countdown_after() { return sio_ack_remaining; }
uint64_t sio_get_advance_called() { return s_sio_advance_called; }
uint64_t sio_get_advance_with_work() { return s_sio_advance_with_work; }
uint64_t sio_get_tx_writes() { return s_sio_tx_writes; }
uint64_t sio_get_tx_gated() { return s_sio_tx_gated; }
uint16_t sio_get_last_ctrl_on_tx() { return s_sio_last_ctrl_on_tx; }

void sio_get_burst_stats(uint8_t out[kSioBurstStatsBytes])
{
    // The answer is all zeros; the buffer must hold kSioBurstStatsBytes.
    if (out != nullptr)
        std::memset(out, 0, kSioBurstStatsBytes);
}

uint32_t sio_get_mc_probe_count() { return g_sio_mc.probe_count; }
// Counts address bytes that found a card present. The command count includes refused commands, and
// the finished-read count includes reads of an out-of-range sector.
uint32_t sio_get_mc_ack_count() { return g_sio_mc.ack_count; }
uint32_t sio_get_mc_cmd_count() { return g_sio_mc.cmd_count; }
uint32_t sio_get_mc_read_count() { return g_sio_mc.read_count; }
uint32_t sio_get_mc_read_done() { return g_sio_mc.read_done; }
uint32_t sio_get_mc_last_caller() { return g_sio_mc.last_caller; }
uint32_t sio_get_mc_abort_count() { return g_sio_mc.abort_count; }
uint32_t sio_get_mc_abort_state() { return g_sio_mc.abort_state; }
uint32_t sio_get_mc_abort_ctrl() { return g_sio_mc.abort_ctrl; }
// The highest state in which a byte arrived: a full read reaches 12, a write 18 and an identify
// 22.
uint32_t sio_get_mc_max_state() { return g_sio_mc.max_state; }
