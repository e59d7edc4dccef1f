// Debug commands that report the fill state of the server's trace rings, steer the function-trace
// filter and the guest core's device-event and parity traces, report the dispatch counters, list the
// probe ring and the ring of writes to the watched guest word, and print EvCB-walk snapshots.
#include <algorithm>
#include <cstdlib>

#include "runtime/core/device_trace.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/parity_trace.h"
#include "runtime/diag/dbg_record_regs.h"
#include "runtime/diag/debug_server_internal.h"

namespace {

// Small handlers that turn the shared trace state in g_dbg, and counters of the guest core, into
// replies. A ring's count is the number of records ever written, and a record with sequence number
// s sits in slot s modulo the capacity, so the handlers derive the oldest and newest readable
// numbers from count and capacity. Most commands only read; fn_filter, fn_disable, devtrace_ctl
// and parity_ctl change what is traced. emit_evcb_snapshot_json lies outside the unnamed
// namespace, so code elsewhere can add a snapshot to a reply of its own.
inline constexpr int kProbeDefault = 200;
// Reply size after which the d44 list takes no further entries.
inline constexpr size_t kD44Limit = 7935;
inline constexpr uint32_t kDispatchSlots = 4096;
inline constexpr size_t kAddrText = 32;

// The dispatch-address table: nothing in this system fills it.
uint32_t s_dispatch_unique[kDispatchSlots];

// "total", "capacity", "oldest_seq", "newest_seq" of a ring.
DbgReply& ring_stats(DbgReply& r, const DbgRing& ring, uint64_t capacity)
{
    // "total" keeps growing after the ring has wrapped, so it can exceed "capacity"; the records
    // still held are those from oldest_seq to newest_seq. The reply is returned so that callers
    // can chain further fields.
    return r.unum("total", ring.count)
        .unum("capacity", capacity)
        .unum("oldest_seq", dbg_ring_oldest(ring.count, capacity))
        .unum("newest_seq", dbg_ring_newest(ring.count));
}

void handle_fn_stats(int id, const char*)
{
    // Entries and exits are counted in separate rings of the same capacity, so both capacity
    // fields come from one constant.
    DbgReply(id)
        .unum("entry_total", g_dbg.fn_entry.count)
        .unum("exit_total", g_dbg.fn_exit.count)
        .unum("stack_top", g_dbg.fn_stack_top)
        .unum("unmatched_returns", g_dbg.fn_unmatched_returns)
        .unum("stack_overflows", g_dbg.fn_stack_overflows)
        .unum("tail_calls", g_dbg.fn_tail_calls)
        .unum("entry_capacity", kDbgFnRingCap)
        .unum("exit_capacity", kDbgFnRingCap)
        .hex("filter_lo", g_dbg.fn_filter_lo)
        .hex("filter_hi", g_dbg.fn_filter_hi)
        .num("active", g_dbg.fn_active)
        .unum("direct_seen", g_dbg.fn_direct_seen)
        .unum("direct_no_cpu", g_dbg.fn_direct_no_cpu)
        .unum("direct_filtered", g_dbg.fn_direct_filtered);
}

void handle_fn_filter(int id, const char* request)
{
    // The bounds are parsed straight into the shared state, and the trace is activated only
    // afterwards. If it was off, it starts with the new range in place.
    json_get_hex(request, "lo", &g_dbg.fn_filter_lo);
    json_get_hex(request, "hi", &g_dbg.fn_filter_hi);
    g_dbg.fn_active = 1;
    // Echoes the stored bounds and not the request text, so the client sees the range actually in
    // force.
    DbgReply(id).hex("lo", g_dbg.fn_filter_lo).hex("hi", g_dbg.fn_filter_hi).num("active", 1);
}

void handle_fn_disable(int id, const char*)
{
    // Only the active flag is cleared. The filter bounds and the records already taken stay as
    // they are.
    g_dbg.fn_active = 0;
    DbgReply(id).num("active", 0);
}

void handle_rtrace_stats(int id, const char*)
{
    DbgReply r(id);
    ring_stats(r, g_dbg.mmio_r, kDbgMmioRtraceCap).num("ranges", g_dbg.rtrace_range_count);
}

void handle_rtrace_ranges(int id, const char*)
{
    DbgReply r(id);
    r.num("count", g_dbg.rtrace_range_count).begin_list("ranges");
    // "slot" is the index in the range table, which tells apart ranges with equal bounds.
    for (int i = 0; i < g_dbg.rtrace_range_count; ++i)
        r.begin_object().num("slot", i).hex("lo", g_dbg.rtrace_ranges[i].lo).hex("hi", g_dbg.rtrace_ranges[i].hi).end();
}

void handle_call_focus_stats(int id, const char*)
{
    DbgReply r(id);
    ring_stats(r, g_dbg.call_focus, kDbgCallFocusCap);
}

void handle_wtrace_trans_stats(int id, const char*)
{
    DbgReply r(id);
    ring_stats(r, g_dbg.wtrace_trans, kDbgWtraceTransCap).num("ranges", g_dbg.wtrace_trans_range_count);
}

void handle_wtrace_all_stats(int id, const char*)
{
    DbgReply r(id);
    ring_stats(r, g_dbg.wtrace_all, kDbgWtraceAllCap);
}

void handle_wtrace_boot_stats(int id, const char*)
{
    // This trace keeps a count of stored records apart from the count of all records, so it does
    // not go through ring_stats. "full" turns true once the stored count reaches the capacity.
    DbgReply(id)
        .unum("total", g_dbg.wtrace_boot.count)
        .unum("stored", g_dbg.wtrace_boot_stored)
        .unum("capacity", kDbgWtraceCap)
        .unum("newest_seq", dbg_ring_newest(g_dbg.wtrace_boot.count))
        .num("ranges", g_dbg.wtrace_boot_range_count)
        .boolean("full", g_dbg.wtrace_boot_stored >= kDbgWtraceCap);
}

void handle_wtrace_stats(int id, const char*)
{
    DbgReply r(id);
    ring_stats(r, g_dbg.wtrace, kDbgWtraceCap).num("ranges", g_dbg.wtrace_range_count);
}

void handle_sreg_trace_stats(int id, const char*)
{
    DbgReply(id)
        .unum("total", g_dbg.sreg.count)
        .unum("available", std::min<uint64_t>(g_dbg.sreg.count, kDbgSregTraceCap))
        .unum("capacity", kDbgSregTraceCap);
}

void handle_probe_trace(int id, const char* request)
{
    // Clamped to 0..capacity, so a negative count acts like 0 and asks for no records.
    const int count = std::clamp(json_get_int(request, "count", kProbeDefault), 0, int(kDbgProbeTraceCap));
    const DbgRing& ring = g_dbg.probe;
    // The window gives the first sequence number and the number of records to list, limited by
    // what the ring holds.
    const DbgRingWindow w = dbg_ring_window(ring.count, kDbgProbeTraceCap, uint64_t(count));
    const auto* records = static_cast<const DbgProbeRecord*>(ring.storage);
    DbgReply r(id);
    r.unum("total", ring.count)
        .unum("available", std::min<uint64_t>(ring.count, kDbgProbeTraceCap))
        .begin_list("entries");
    // The storage pointer may be null. The list is then empty, while "total" and "available" are
    // still reported.
    for (uint64_t s = w.first; records != nullptr && s < w.first + w.count; ++s) {
        const DbgProbeRecord& e = records[s % kDbgProbeTraceCap];
        r.begin_object()
            .unum("seq", e.seq)
            .hex("pc", e.pc)
            .hex("func", e.func)
            .hex("store_pc", e.store_pc)
            .unum("byte_seq", e.byte_seq);
        // Both register helpers add their fields to the object that is still open; the end() after
        // "in_exc" closes it.
        dbg_put_call_regs(r, e);
        dbg_put_exception_regs(r, e)
            .unum("frame", e.frame)
            .unum("in_exc", e.in_exc)
            .end();
    }
}

void handle_evcb_walk_stats(int id, const char*)
{
    DbgReply(id)
        .unum("total", g_dbg.evcb.count)
        .unum("entry_count", g_dbg.evcb_entry_count)
        .unum("exit_count", g_dbg.evcb_exit_count)
        .unum("unwound_count", g_dbg.evcb_unwound_count)
        .unum("pending_active", g_dbg.evcb_pending_active)
        .unum("ring_cap", kDbgEvcbRingCap)
        .unum("max_entries", kDbgEvcbMaxEntries);
}

void handle_dispatch_stats(int id, const char*)
{
    uint32_t unique = 0;
    // Called only for the unique count, which comes back through the pointer. The miss total has a
    // source of its own, the sequence number of the crash trace.
    psx_unknown_dispatch_targets(&unique);
    DbgReply(id)
        .unum("static_hits", g_dispatch_static_hits)
        .unum("miss_total", crash_trace_unknown_seq_get())
        .unum("miss_unique", unique);
}

void handle_dispatch_check(int id, const char* request)
{
    char text[kAddrText] = "";
    json_get_str(request, "addr", text, sizeof text);
    // Base 0 accepts 0x for hex and plain digits as decimal. A missing or unreadable address
    // becomes 0, which the search below reports as not found.
    const uint32_t addr = uint32_t(std::strtoul(text, nullptr, 0));
    bool found = false;
    // Open addressing with linear probing on the word index: 0x80010004 / 4 is 0x20004001, which
    // modulo 4096 starts the search at slot 1. The step wraps at the end of the table, and the
    // loop counter stops the search after one full round.
    uint32_t slot = (addr / 4) % kDispatchSlots;
    for (uint32_t i = 0; i < kDispatchSlots; ++i, slot = (slot + 1) % kDispatchSlots) {
        // Zero marks a free slot and ends the search. This test has to come before the comparison,
        // otherwise address 0 would match a free slot.
        if (s_dispatch_unique[slot] == 0)
            break;
        if (s_dispatch_unique[slot] == addr) {
            found = true;
            break;
        }
    }
    DbgReply(id).hex("addr", addr).boolean("found", found).num("total", 0);
}

void handle_dispatch_tail(int id, const char* request)
{
    char text[kAddrText];
    json_get_str(request, "count", text, sizeof text);
    DbgReply(id).num("total", 0).num("count", 0).begin_list("addrs");
}

void handle_devtrace_ctl(int id, const char* request)
{
    // The reset runs before the arming, so one request with both fields starts a trace from an
    // empty state.
    if (json_get_int(request, "reset", 0) != 0)
        device_trace_reset();
    const int arm = json_get_int(request, "arm", -1);
    // Values other than 0 and 1, including the default -1, leave the arming alone, so a request
    // without fields is a plain status query.
    if (arm == 0 || arm == 1)
        device_trace_arm(arm);
    // Read back from the trace after the changes, so the reply shows the resulting state.
    DbgReply(id).num("armed", device_trace_is_armed()).unum("total", device_trace_total());
}

void handle_parity_ctl(int id, const char* request)
{
    if (json_get_int(request, "reset", 0) != 0)
        parity_trace_reset();
    // Same convention as devtrace_ctl: only an explicit 0 or 1 changes the arming. This trace also
    // has a frozen state, which is reported but not set directly here.
    const int arm = json_get_int(request, "arm", -1);
    if (arm == 0 || arm == 1)
        parity_trace_arm(arm);
    DbgReply(id)
        .num("armed", parity_trace_is_armed())
        .num("frozen", parity_trace_is_frozen())
        .unum("total", parity_trace_total());
}

void handle_d44_ring(int id, const char*)
{
    // Capacity and requested count are the same, so the window covers everything the ring still
    // holds.
    const DbgRingWindow w = dbg_ring_window(g_d44_seq, kD44RingSize, kD44RingSize);
    DbgReply r(id);
    r.unum("total", g_d44_seq).begin_list("entries");
    // The size is tested before each entry, so the last one may carry the reply past the limit.
    // Entries go out oldest first, which means a cut list lacks the newest ones; comparing the
    // last "seq" with "total" reveals that.
    for (uint64_t s = w.first; s < w.first + w.count && r.size() <= kD44Limit; ++s) {
        const D44StoreRecord& e = g_d44_ring[s % kD44RingSize];
        r.begin_object()
            .unum("seq", e.seq)
            .unum("frame", e.frame)
            .hex("old", e.old_value)
            .hex("new", e.new_value)
            .hex("store_pc", e.store_pc)
            .unum("dma_depth", e.dma_depth)
            .unum("dma_ch", e.dma_channel)
            .hex("dma_madr", e.dma_madr)
            .hex("dma_bcr", e.dma_bcr)
            .end();
    }
}

}  // namespace

// Adds one snapshot as an object under the given key to a reply the caller has begun. Every list
// and object opened here is closed again, so the caller can go on adding fields at its own level.
void emit_evcb_snapshot_json(DbgReply& r, const DbgEvcbSnapshot& s, const char* key)
{
    r.begin_object(key)
        .unum("seq", s.seq)
        .unum("fn_entry_seq", s.fn_entry_seq)
        .str("tag", s.tag_exit ? "exit" : "entry")
        .hex("evcb_base", s.evcb_base)
        .unum("evcb_total_bytes", s.evcb_total_bytes)
        .unum("entry_count", s.entry_count)
        .hex("a0", s.a0)
        .hex("a1", s.a1)
        .hex("v0", s.v0)
        .unum("counter_7514", s.counter_7514)
        .hex("flag_755A", s.flag_755a)
        .hex("flag_75C0", s.flag_75c0)
        .unum("frame", s.frame)
        .begin_list("entries");
    // entry_count may be larger than the number of entries a snapshot can store. The reply shows
    // the full count above, while the list stops at kDbgEvcbMaxEntries.
    for (uint32_t i = 0; i < s.entry_count && i < kDbgEvcbMaxEntries; ++i)
        r.begin_object()
            .unum("i", i)
            .hex("class", s.words[i][0])
            .hex("status", s.words[i][1])
            .hex("spec", s.words[i][2])
            .hex("mode", s.words[i][3])
            .hex("fhandler", s.words[i][4])
            .end();
    // The first end closes the "entries" list, the second the snapshot object.
    r.end().end();
}

// Handlers are found by name through this table, whose null pair marks the end.
const DbgCommand kDbgRingStatCommands[] = {
    {"fn_stats", handle_fn_stats},
    {"fn_filter", handle_fn_filter},
    {"fn_disable", handle_fn_disable},
    {"rtrace_stats", handle_rtrace_stats},
    {"rtrace_ranges", handle_rtrace_ranges},
    {"call_focus_stats", handle_call_focus_stats},
    {"wtrace_trans_stats", handle_wtrace_trans_stats},
    {"wtrace_all_stats", handle_wtrace_all_stats},
    {"wtrace_boot_stats", handle_wtrace_boot_stats},
    {"wtrace_stats", handle_wtrace_stats},
    {"sreg_trace_stats", handle_sreg_trace_stats},
    {"probe_trace", handle_probe_trace},
    {"evcb_walk_stats", handle_evcb_walk_stats},
    {"dispatch_stats", handle_dispatch_stats},
    {"dispatch_check", handle_dispatch_check},
    {"dispatch_tail", handle_dispatch_tail},
    {"devtrace_ctl", handle_devtrace_ctl},
    {"parity_ctl", handle_parity_ctl},
    {"d44_ring", handle_d44_ring},
    {nullptr, nullptr},
};
