// Debug commands of the serial port and its memory cards: byte traces, interrupt events, card
// transactions, hand-off events, the interrupt-mask trace, the card rings of the diagnostics, the
// pacing model, register state and the card image slots. They only read.
#include <algorithm>
#include <cstdio>

#include "runtime/core/memory.h"
#include "runtime/core/card_data_writes.h"
#include "runtime/sio/card_read_summary.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/sio/memcard.h"
#include "runtime/sio/sio.h"
#include "runtime/sio/sio_diag.h"

namespace {

// Answers debug requests about the serial port and memory cards by copying records and counters
// kept elsewhere into a JSON reply. The table at the end pairs command names with handlers, which
// receive the request id and the request text. A ring handler reads its count, asks the owner for
// the ring and its position, picks the newest records and lists them oldest first. Rings with a
// running sequence number are indexed by that number modulo their size, while rings that report
// their next write slot go through first_index.
inline constexpr int kTraceDefault = 64;
inline constexpr int kTxnDefault = 16;
inline constexpr int kCardWritesDefault = 256;
// Compared with the reply size before each entry, so the entry that crosses the limit is still
// written whole.
inline constexpr size_t kCardWritesLimit = 65024;
inline constexpr size_t kReadSummaryLimit = 15871;
inline constexpr int kReadPeekBytes = 16;
// A fixed value for the pace_state reply; changing it here changes the answer and not the pacing.
inline constexpr int kSioQuantumCycles = 64;
inline constexpr int kPrintableLow = 32, kPrintableHigh = 126;

// Both ends are included. Handlers need this before they convert a count to uint64_t, because a
// negative request would turn into a huge number. With a ring of 256, -5 gives 1 and 9999 gives
// 256.
int clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

const char* irq_source_name(uint8_t src) { return src == 1 ? "card" : src == 2 ? "pad" : "unknown"; }

const char* txn_end_reason(uint8_t reason)
{
    // The position in the table is the reason code, so the order must follow the codes stored in
    // the records: 0 gives open, 1 success and 6 abort_other.
    static const char* const kNames[] = {"open",        "success",       "abort_reselect", "abort_reset",
                                         "abort_slot", "abort_bad_cmd", "abort_other"};
    return reason < std::size(kNames) ? kNames[reason] : "unknown";
}

// The k newest entries of a ring whose next write slot is p, oldest first.
uint64_t first_index(uint64_t p, uint64_t k, uint64_t capacity) { return (p + capacity - k % capacity) % capacity; }

void handle_sio_trace(int id, const char* request)
{
    const int count = clamp(json_get_int(request, "count", kTraceDefault), 1, int(kSioTraceRingSize));
    uint64_t total = 0;
    const SioTraceRecord* ring = sio_get_trace(&total);
    const DbgRingWindow w = dbg_ring_window(total, kSioTraceRingSize, uint64_t(count));
    DbgReply r(id);
    r.unum("total", total).unum("count", w.count).begin_list("entries");
    for (uint64_t s = w.first; ring != nullptr && s < w.first + w.count; ++s)
        dbg_sio_trace_entry(r, ring[s % kSioTraceRingSize]);
}

void handle_sio_irq_dump(int id, const char* request)
{
    const int count = clamp(json_get_int(request, "count", kTraceDefault), 1, int(kSioIrqRingSize));
    const int src = json_get_int(request, "src", -1);
    uint64_t total = 0;
    const SioIrqRecord* ring = sio_get_irq_ring(&total);
    const DbgRingWindow w = dbg_ring_window(total, kSioIrqRingSize, uint64_t(count));
    DbgReply r(id);
    r.unum("total", total).unum("shown", w.count).num("src_filter", src).begin_list("entries");
    // Counts the records that pass the filter. The window is chosen first, so count 64 with src 1
    // gives the card events among the newest 64, not the newest 64 card events, and emitted can be
    // lower than shown.
    uint64_t emitted = 0;
    for (uint64_t s = w.first; ring != nullptr && s < w.first + w.count; ++s) {
        const SioIrqRecord& e = ring[s % kSioIrqRingSize];
        if (src >= 0 && e.source != src)
            continue;
        ++emitted;
        dbg_sio_irq_entry(r, e);
    }
    // The list has to be closed first, or emitted would land inside entries and not in the outer
    // object.
    r.end().unum("emitted", emitted);
}

void emit_card_txn_json(DbgReply& r, const SioCardTxn& t, bool live)
{
    // Caps the loop bound for tx and rx at kCardTxnBytes, while the bytes field still reports the
    // full count.
    const int shown = std::min<int>(t.byte_count, kCardTxnBytes);
    r.begin_object()
        .unum("txn_seq", t.seq)
        .unum("slot", t.slot)
        .hex("cmd", t.command, 2)
        .hex("sector", uint16_t(t.sector), 4)
        .unum("bytes", t.byte_count)
        .num("acks", t.address_acks)
        .unum("start_byte_seq", t.byte_seq_open)
        .unum("end_byte_seq", t.byte_seq_last)
        .hex("start_func", t.opener)
        .hex("end_func", t.closer)
        .str("end_reason", txn_end_reason(t.close_reason))
        .unum("terminal_state", t.last_state)
        .boolean("live", live);
    r.begin_list("tx");
    for (int i = 0; i < shown; ++i)
        r.item_hex(t.tx[i], 2);
    r.end().begin_list("rx");
    for (int i = 0; i < shown; ++i)
        r.item_hex(t.rx[i], 2);
    r.end().end();
}

// Lists the window of closed transactions and then the open one. count covers the closed window
// alone, before the slot filter; emitted counts what was written, the open one included. With 16
// closed ones in the window, no filter and a transaction in progress, emitted is 17.
void handle_card_txn_dump(int id, const char* request)
{
    const int count = clamp(json_get_int(request, "count", kTxnDefault), 1, int(kCardTxnRingSize));
    const int slot = json_get_int(request, "slot", -1);
    uint64_t total = 0;
    int32_t open = 0;
    const SioCardTxn* ring = sio_get_card_txns(&total, &open, nullptr);
    const SioCardTxn* live = sio_get_card_txn_live();
    const DbgRingWindow w = dbg_ring_window(total, kCardTxnRingSize, uint64_t(count));
    DbgReply r(id);
    // open depends on the live pointer alone and ignores the slot filter, so it can be true while
    // no entry has live set.
    r.unum("total_closed", total).boolean("open", live != nullptr).num("slot_filter", slot).unum("count", w.count);
    r.begin_list("entries");
    uint64_t emitted = 0;
    for (uint64_t s = w.first; ring != nullptr && s < w.first + w.count; ++s) {
        const SioCardTxn& t = ring[s % kCardTxnRingSize];
        if (slot >= 0 && t.slot != slot)
            continue;
        emit_card_txn_json(r, t, false);
        ++emitted;
    }
    if (live != nullptr && (slot < 0 || live->slot == slot)) {
        emit_card_txn_json(r, *live, true);
        ++emitted;
    }
    r.end().unum("emitted", emitted);
}

void handle_card_handoff(int id, const char* request)
{
    const int want = json_get_int(request, "count", kTraceDefault);
    uint32_t pos = 0;
    uint64_t total = 0;
    const SioCardHandoff* ring = sio_get_card_handoff(&pos, &total);
    const uint32_t cap = sio_card_handoff_cap();
    // Signed 64-bit values keep a negative want negative, so it wins the minimum and the loop does
    // not run. A cap of 0 also stops the loop, which keeps the modulo by cap from being reached.
    const int64_t k = std::min<int64_t>({int64_t(want), int64_t(cap), int64_t(total)});
    DbgReply r(id);
    r.num("armed", sio_card_handoff_armed()).unum("total", total).num("count", k > 0 ? k : 0).begin_list("entries");
    for (int64_t i = 0; ring != nullptr && i < k; ++i) {
        // With pos 3, k 5 and cap 8, first_index gives 3 + 8 - 5 = 6, and the loop visits slots 6,
        // 7, 0, 1 and 2.
        const SioCardHandoff& e = ring[(first_index(pos, uint64_t(k), cap) + uint64_t(i)) % cap];
        r.begin_object()
            .str("kind", sio_card_handoff_kind_name(e.kind))
            .hex("byte", e.value, 2)
            .hex("imask", e.i_mask, 3)
            .hex("pc", e.store_pc)
            .hex("func", e.func)
            .hex("a6c10", e.word_a)
            .hex("b4e30", e.word_b)
            .hex("b4e38", e.word_c)
            .unum("cyc", e.cycle)
            .end();
    }
}

void handle_imask_trace(int id, const char* request)
{
    const int want = std::max(json_get_int(request, "count", kTraceDefault), 1);
    // This filter drops records after the window is chosen, and the reply has no emitted count, so
    // count may be higher than the length of entries.
    const bool only_b7c = json_get_int(request, "only_b7c", 0) != 0;
    int32_t pos = 0;
    uint32_t total = 0;
    const ImaskTraceRecord* ring = memory_get_imask_trace(&pos, &total);
    const uint64_t k = std::min<uint64_t>({uint64_t(want), total, uint64_t(kImaskTraceSize)});
    DbgReply r(id);
    r.unum("bit7_sets", memory_get_imask_bit7_set_count())
        .unum("bit7_clears", memory_get_imask_bit7_clear_count())
        .unum("total", total)
        .unum("count", k)
        .begin_list("entries");
    // When k equals the ring size, k % capacity is 0 and the start is pos itself, which in a full
    // ring is the oldest record and the next to be overwritten.
    const uint64_t first = first_index(uint64_t(pos), k, kImaskTraceSize);
    for (uint64_t i = 0; ring != nullptr && i < k; ++i) {
        const ImaskTraceRecord& e = ring[(first + i) % kImaskTraceSize];
        if (only_b7c && e.cleared_bit7 == 0)
            continue;
        r.begin_object()
            .hex("old", e.old_mask, 3)
            .hex("new", e.new_mask, 3)
            .hex("func", e.func_addr)
            .hex("pc", e.store_pc)
            .unum("w", e.width_bits)
            .unum("b7s", e.set_bit7)
            .unum("b7c", e.cleared_bit7)
            .unum("exc", e.in_exception)
            .end();
    }
}

// The request can lower the number of available records but not raise it. Entries run from the
// oldest, so when the size limit stops the loop, the newest of the chosen records are the ones
// left out, and count still gives the number chosen.
void handle_card_data_writes(int id, const char* request)
{
    const int want = clamp(json_get_int(request, "count", kCardWritesDefault), 1, int(kCardDataWritesRingSize));
    const CardDataWriteRecord* ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &total, &head);
    const uint64_t k = std::min<uint64_t>(uint64_t(want), avail);
    DbgReply r(id);
    r.unum("total_seq", total).unum("avail", avail).unum("count", k).begin_list("entries");
    const uint64_t first = first_index(head, k, kCardDataWritesRingSize);
    for (uint64_t i = 0; ring != nullptr && i < k && r.size() <= kCardWritesLimit; ++i) {
        const CardDataWriteRecord& e = ring[(first + i) % kCardDataWritesRingSize];
        r.begin_object()
            .unum("seq", e.seq)
            .unum("cyc", e.cycle)
            .hex("addr", e.address)
            .hex("value", e.value)
            .unum("width", e.width)
            .unum("mc_state", e.state)
            .unum("mc_idx", e.index)
            .unum("slot", e.slot)
            .hex("store_pc", e.store_pc)
            .hex("func", e.func)
            .end();
    }
}

void handle_card_read_summary(int id, const char*)
{
    const CardReadSummaryRecord* ring = nullptr;
    uint64_t total = 0;
    const uint32_t n = card_read_summary_get(&ring, &total);
    DbgReply r(id);
    r.unum("count", n).unum("cap", kCardReadSummaryRingSize).begin_list("entries");
    // The last n sequence numbers run from total - n to total - 1. n must not exceed total,
    // because the unsigned difference would wrap. With total 40 and n 32, s goes from 8 to 39.
    for (uint64_t s = total - n; ring != nullptr && s < total && r.size() <= kReadSummaryLimit; ++s) {
        const CardReadSummaryRecord& e = ring[s % kCardReadSummaryRingSize];
        // Two digits for each of 16 bytes and one terminator make 33 characters. The terminator of
        // one snprintf is overwritten by the digits of the next.
        char peek[kReadPeekBytes * 2 + 1];
        for (int i = 0; i < kReadPeekBytes; ++i)
            std::snprintf(peek + i * 2, 3, "%02X", e.data[i]);
        // current_func and last_store_pc are fixed at 0 and do not come from the record.
        r.begin_object()
            .unum("seq", e.seq)
            .unum("cyc", e.cycle)
            .unum("slot", e.slot)
            .hex("cmd", e.command, 2)
            .unum("sector", e.sector)
            .hex("checksum", e.checksum, 2)
            .unum("data_idx", e.data_index)
            .hex("current_func", 0)
            .hex("last_store_pc", 0)
            .hex("dest_ram", e.dest)
            .str("data_peek", peek)
            .end();
    }
}

void handle_sio_state(int id, const char*)
{
    DbgReply(id)
        .hex("sio_stat", sio_peek_stat(), 4)
        .hex("sio_ctrl", sio_peek_ctrl(), 4)
        .hex("sio_rx", sio_peek_rx_data(), 2)
        .hex("pad_buttons", uint16_t(sio_get_pad_buttons()), 4)
        .unum("mc_probes", sio_get_mc_probe_count())
        .unum("mc_acks", sio_get_mc_ack_count())
        .unum("mc_cmds", sio_get_mc_cmd_count())
        .unum("mc_reads", sio_get_mc_read_count())
        .unum("mc_read_done", sio_get_mc_read_done())
        .hex("mc_last_caller", sio_get_mc_last_caller())
        .unum("mc_aborts", sio_get_mc_abort_count())
        .unum("mc_abort_state", sio_get_mc_abort_state())
        .hex("mc_abort_ctrl", sio_get_mc_abort_ctrl(), 4)
        .unum("mc_max_state", sio_get_mc_max_state())
        .unum("tx_writes", sio_get_tx_writes())
        .unum("tx_gated", sio_get_tx_gated())
        .hex("last_ctrl_on_tx", sio_get_last_ctrl_on_tx(), 4);
}

void emit_card_slot(DbgReply& r, const char* key, int slot)
{
    const char* path = nullptr;
    uint8_t magic[2] = {};
    int present = 0, dirty = 0;
    memcard_debug_info(slot, &path, magic, &present, &dirty);
    // Room for two characters and four hex digits, each with a terminator. Bytes 4D 43 give MC and
    // 4D43; bytes 00 43 give ?C and 0043.
    char text[3], hex[5];
    for (int i = 0; i < 2; ++i)
        text[i] = magic[i] >= kPrintableLow && magic[i] <= kPrintableHigh ? char(magic[i]) : '?';
    text[2] = '\0';
    std::snprintf(hex, sizeof hex, "%02X%02X", magic[0], magic[1]);
    r.begin_object(key)
        .boolean("present", present != 0)
        .boolean("dirty", dirty != 0)
        .str("path", path != nullptr ? path : "")
        .str("magic", text)
        .str("magic_hex", hex)
        .end();
}

void handle_mc_status(int id, const char*)
{
    DbgReply r(id);
    emit_card_slot(r, "slot0", 0);
    emit_card_slot(r, "slot1", 1);
}

// Mixes the port's pacing state with constants: the model name, the quantum, bus_byte_index and
// the two cross-device counters do not vary. bus_owner comes from a separate call that knows card
// or not card, so none covers everything else.
void handle_pace_state(int id, const char*)
{
    SioPaceState p{};
    sio_get_pace_state(&p);
    DbgReply(id)
        .str("sio_model", "cycle_paced")
        .num("sio_quantum_cycles", kSioQuantumCycles)
        .num("timing_active", p.timing_active)
        .num("shift_active", p.shift_active)
        .num("shift_remaining", p.shift_remaining)
        .num("tx_buffered", p.tx_buffered)
        .num("ack_active", p.pending_ack)
        .num("ack_remaining", p.ack_remaining)
        .str("bus_owner", sio_card_protocol_active() ? "card" : "none")
        .num("bus_byte_index", 0)
        .unum("tx_writes_buffered", p.buffered)
        .unum("tx_writes_dropped_busy", p.dropped_busy)
        .unum("tx_writes_dropped_cross_device", 0)
        .unum("tx_buffer_promoted", p.promoted)
        .unum("tx_buffer_promoted_during_card", p.promoted_in_card)
        .unum("pad_byte_processed_in_card_data", p.pad_byte_in_card_data)
        .unum("cross_device_pad_during_card", 0);
}

// The port keeps no burst statistics: its getter clears the record, so the reply is zeros.
void handle_sio_burst_stats(int id, const char*)
{
    uint8_t record[kSioBurstStatsBytes];
    sio_get_burst_stats(record);
    DbgReply(id)
        .num("calls", 0)
        .num("iters_total", 0)
        .num("iter_max", 0)
        .num("break_idle", 0)
        .num("break_mode_clear", 0)
        .num("break_capped", 0)
        .num("fires_in_burst", 0)
        .num("last_iters", 0)
        .str("last_break_reason", "n/a");
}

void handle_sio_arm_audit(int id, const char*)
{
    SioArmAudit audit[3] = {};
    sio_get_card_arm_audit(audit);
    DbgReply r(id);
    r.num("countdown_after_last_card", sio_get_card_arm_countdown_after()).begin_object("by_device");
    // The audit is kept by owner: none, pad, card.
    const struct {
        const char* name;
        // Position in audit, kept apart from the listing order: card is listed first but read from
        // index 2.
        int index;
    } kDevices[] = {{"card", 2}, {"pad", 1}, {"none", 0}};
    for (const auto& d : kDevices) {
        const SioArmAudit& a = audit[d.index];
        // tx_total is derived: 5 armed and 2 not armed give 7. The pre and post status fields both
        // show last_stat, and no_ackirqen is a constant 0.
        r.begin_object(d.name)
            .unum("tx_total", a.armed + a.not_armed)
            .unum("armed", a.armed)
            .unum("no_ack", a.not_armed)
            .unum("no_ackirqen", 0)
            .hex("ctrl_last", a.last_ctrl, 4)
            .hex("stat_pre_last", a.last_stat, 4)
            .hex("stat_post_last", a.last_stat, 4)
            .end();
    }
}

// Two traces the port does not keep: they always answer with empty lists.
void handle_empty_trace(int id, const char* request)
{
    json_get_int(request, "count", 0);
    DbgReply(id).num("total", 0).num("available", 0).begin_list("entries");
}

}  // namespace

void dbg_sio_trace_entry(DbgReply& r, const SioTraceRecord& e)
{
    // bytes packs four values into 32 bits, lowest byte first: tx, rx, mc_pre and mc_post.
    // 0x03024181 gives tx 81, rx 41, mc_pre 2 and mc_post 3. The object is opened and closed here,
    // so the caller needs a list already open.
    r.begin_object()
        .unum("seq", e.seq)
        .hex("tx", e.bytes & 0xFF, 2)
        .hex("rx", (e.bytes >> 8) & 0xFF, 2)
        .unum("mc_pre", (e.bytes >> 16) & 0xFF)
        .unum("mc_post", e.bytes >> 24)
        .unum("dev_pre", e.device_before)
        .unum("dev_post", e.device_after)
        .hex("ctrl", e.ctrl, 4)
        .hex("func", e.func)
        .unum("abort", e.abort_happened)
        .unum("irq_cd", e.countdown)
        .unum("in_exc", e.in_exception)
        .unum("ctr", e.guest_byte)
        .hex("sr", e.guest_sr)
        .unum("slot0", e.slot_states[0])
        .unum("slot1", e.slot_states[1])
        .end();
}

void dbg_sio_irq_entry(DbgReply& r, const SioIrqRecord& e)
{
    r.begin_object()
        .unum("seq", e.irq_seq)
        .str("src", irq_source_name(e.source))
        .unum("slot", e.slot)
        .unum("delay", e.delay)
        .unum("byte_seq", e.byte_seq)
        .unum("mc_state", e.mc_state)
        .unum("active_device", e.device)
        .hex("ctrl", e.ctrl, 4)
        .hex("func", e.func)
        .unum("counter_7514", e.guest_byte)
        .hex("i_stat_before", e.i_stat_before)
        .hex("i_stat_after", e.i_stat_after)
        .end();
}

// The pair of null pointers marks the end of the table, so new commands go above it.
const DbgCommand kDbgSioCommands[] = {
    {"sio_trace", handle_sio_trace},
    {"sio_irq_dump", handle_sio_irq_dump},
    {"card_txn_dump", handle_card_txn_dump},
    {"card_handoff", handle_card_handoff},
    {"imask_trace", handle_imask_trace},
    {"card_data_writes", handle_card_data_writes},
    {"card_read_summary", handle_card_read_summary},
    {"sio_state", handle_sio_state},
    {"mc_status", handle_mc_status},
    {"pace_state", handle_pace_state},
    {"sio_burst_stats", handle_sio_burst_stats},
    {"sio_arm_audit", handle_sio_arm_audit},
    {"sio_pc_trace", handle_empty_trace},
    {"chain_trace", handle_empty_trace},
    {nullptr, nullptr},
};
