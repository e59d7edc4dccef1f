// Debug commands that dump the recent-history rings about control flow in the ring-dump form: the
// last dispatches, the moves of the guest stack between regions, interrupt entries and exits,
// dispatches that found no code, BIOS calls, the calls the high-level BIOS served and the text the
// guest wrote to its TTY.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/fntrace.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/hle/bios_hle.h"
#include "runtime/hle/bios_hle_ring.h"

namespace {

// Answers debug requests by turning recorded history into JSON replies. Apart from the TTY text,
// history is addressed by a running sequence number: a handler reads the total so far, picks a
// window that ends there and walks it oldest first, finding record s in slot s modulo the ring
// size or asking the owner for it. A byte budget checked before a record is written bounds the
// lists. The handlers leave the history as it is, except that the summary form of
// unknown_dispatch_log has its table of targets rebuilt.
inline constexpr int kRingCountDefault = 64;
inline constexpr int kIrqCountDefault = 128;
// Has to equal the slot count of the ring that interrupts_irqctx_ring returns, since records are
// found by sequence number modulo this value.
inline constexpr uint64_t kIrqRingSize = 4096;
inline constexpr uint64_t kLogRing = 65536;
inline constexpr int kSummaryMax = 200;
// The log limits sit just under 2 MiB and 8 MiB (2097152 - 256 = 2096896 here). They are tested
// before a record is appended, so a reply can pass its limit by up to one record.
inline constexpr size_t kLogLimit = 2096896;
inline constexpr size_t kSummaryLimit = 2097024;
inline constexpr size_t kBiosTailLimit = 2096640;
inline constexpr size_t kHleLimit = 8388096;
inline constexpr int kTtyDefault = 4096;
inline constexpr int kTtyMax = 65536;
// Reply budgets per record.
inline constexpr size_t kDispBytes = 130;
inline constexpr size_t kDispHead = 56;
// Budgets are multiplied by the number of records in the window. If records outgrow them the list
// stops early and the newest entries are the ones lost, so raise the figure when adding a member.
inline constexpr size_t kSpBytes = 200;
inline constexpr size_t kIrqBytes = 410;

void handle_disp_ring(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kRingCountDefault), 1, int(kDispTailSize));
    const uint64_t total = g_disp_tail_seq;
    // With total 1000 and count 64 the window is 936 to 999; with total 10 it is 0 to 9. Capping n
    // at total keeps total - n from wrapping below zero.
    const uint64_t n = std::min<uint64_t>({uint64_t(count), total, kDispTailSize});
    const size_t limit = n * kDispBytes + kDispHead;
    DbgReply r(id);
    r.unum("total", total).begin_list("entries");
    for (uint64_t s = total - n; s < total && r.size() < limit; ++s) {
        const DispatchTailEntry& e = g_disp_tail[s % kDispTailSize];
        r.begin_object().unum("seq", s).unum("cycle", e.cycle).hex("target", e.pc).hex("ra", e.ra).hex("sp", e.sp).end();
    }
}

void handle_sp_ring(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kRingCountDefault), 1, int(kSpDomainRingSize));
    const uint64_t total = g_spdom_seq;
    const uint64_t n = std::min<uint64_t>({uint64_t(count), total, kSpDomainRingSize});
    DbgReply r(id);
    r.unum("total", total).begin_list("entries");
    for (uint64_t s = total - n; s < total && r.size() < n * kSpBytes; ++s) {
        const SpDomainRecord& e = g_spdom_ring[s % kSpDomainRingSize];
        r.begin_object()
            .unum("seq", e.seq)
            .unum("cycle", e.cycle)
            .unum("frame", e.frame)
            .hex("prev_sp", e.prev_sp)
            .hex("new_sp", e.new_sp)
            .hex("target", e.pc)
            .hex("ra", e.ra)
            .hex("tcb", e.tcb)
            .end();
    }
}

// The frame bounds are applied inside the window of the last count records, not before it is
// chosen. A request for old frames therefore needs a count large enough to reach back to them.
void handle_irqctx_ring(int id, const char* request)
{
    const int frame_lo = json_get_int(request, "frame_lo", -1);
    const int frame_hi = json_get_int(request, "frame_hi", -1);
    const int count = std::clamp(json_get_int(request, "count", kIrqCountDefault), 1, int(kIrqRingSize));
    const uint64_t total = g_irqctx_seq;
    const IrqContextRecord* ring = interrupts_irqctx_ring();
    // A null ring gives an empty window, so the loop never indexes it.
    const uint64_t n = ring == nullptr ? 0 : std::min<uint64_t>({uint64_t(count), total, kIrqRingSize});
    DbgReply r(id);
    r.unum("total", total).begin_list("entries");
    int emitted = 0;
    for (uint64_t s = total - n; s < total && r.size() < n * kIrqBytes; ++s) {
        const IrqContextRecord& e = ring[s % kIrqRingSize];
        // The sign is tested before the cast, because -1 as uint32_t would be 4294967295 and would
        // reject every smaller frame.
        if ((frame_lo >= 0 && e.frame < uint32_t(frame_lo)) || (frame_hi >= 0 && e.frame > uint32_t(frame_hi)))
            continue;
        r.begin_object()
            .unum("seq", e.seq)
            .unum("cycle", e.cycle)
            .unum("frame", e.frame)
            .unum("vblank", e.vblank)
            .hex("d44", e.game_word)
            .unum("cdrom_active", e.cdrom_dma_active)
            .num("dma_depth", int32_t(e.dma_depth))
            .hex("sr", e.sr)
            .hex("istat", e.i_stat)
            .hex("imask", e.i_mask)
            .hex("take_pc", e.candidate_pc)
            .hex("real_epc", e.epc)
            .hex("exit_pc", e.exit_pc)
            .unum("exit_reason", e.escape_reason)
            .unum("same_thread", e.same_thread)
            .unum("restored", e.restored)
            .hex("v0_exit", e.v0_exit)
            .hex("v0_saved", e.v0_saved)
            .hex("v1_exit", e.v1_exit)
            .hex("v1_saved", e.v1_saved)
            .hex("ra_exit", e.ra_exit)
            .hex("ra_saved", e.ra_saved)
            .unum("redirects", e.restore_unwinds)
            .hex("entry_sp", e.sp)
            .unum("pump_site", e.pump_site)
            .end();
        ++emitted;
    }
    // The list is closed first so that emitted becomes a member of the reply itself. It counts the
    // records that passed the frame bounds.
    r.end().num("emitted", emitted);
}

// The window of a tail listing over a log of 65,536 records: at most tail, at most what is held.
uint64_t tail_count(uint64_t total, int tail)
{
    // Tail 100 of total 70000 gives 100, tail 100000 gives 65536, and a total of 30 never gives
    // more than 30. Callers pass a positive tail only; a negative one would turn into a huge
    // unsigned value and select the full window.
    return std::min<uint64_t>(std::min<uint64_t>(uint64_t(tail), kLogRing), std::min<uint64_t>(total, kLogRing));
}

// The reply of the two logs ends with an empty line after the object.
void finish_with_blank(DbgReply& r)
{
    r.finish();
    debug_server_send_line("");
}

// A positive tail lists single records and leaves the table of targets alone. Without one the
// reply is a summary by target, and asking for it changes state, because the table is rebuilt
// afterwards.
void handle_unknown_dispatch_log(int id, const char* request)
{
    const int tail = json_get_int(request, "tail", 0);
    const uint64_t total = crash_trace_unknown_seq_get();
    uint32_t unique = 0;
    const UnknownDispatchTarget* targets = psx_unknown_dispatch_targets(&unique);
    DbgReply r(id);
    r.unum("total", total).unum("unique", unique);
    if (tail > 0) {
        const uint64_t n = tail_count(total, tail);
        r.unum("tail", n).begin_list("entries");
        for (uint64_t s = total - n; s < total && r.size() <= kLogLimit; ++s) {
            // Cleared for each record, so that a sequence number the getter leaves unfilled would
            // print zeros and not stray values.
            UnknownDispatchRecord e{};
            crash_trace_unknown_get(&e, s);
            r.begin_object()
                .unum("seq", e.seq)
                .hex("addr", e.addr)
                .hex("phys", e.phys)
                .hex("ra", e.ra)
                .hex("a0", e.a0)
                .hex("a1", e.a1)
                .unum("frame", e.frame)
                .end();
        }
        r.end();
        return finish_with_blank(r);
    }
    // The largest counts first (a later slot wins only with a larger count); the table is then
    // rebuilt from the records still in the ring, so the next summary shows what came since.
    std::vector<UnknownDispatchTarget> table(targets, targets + kUnknownDispatchTargetSlots);
    r.begin_list("summary");
    // Each pass picks the largest count left and then zeroes it in the copy to take it out of the
    // running. Counts 5, 9, 9 in slots 0, 1, 2 come out as slots 1, 2, 0. The loop ends early once
    // no count is left.
    for (int k = 0; k < kSummaryMax && r.size() <= kSummaryLimit; ++k) {
        int best = -1;
        for (int i = 0; i < kUnknownDispatchTargetSlots; ++i)
            if (table[size_t(i)].count != 0 && (best < 0 || table[size_t(i)].count > table[size_t(best)].count))
                best = i;
        if (best < 0)
            break;
        r.begin_object().hex("phys", table[size_t(best)].phys).unum("count", table[size_t(best)].count).end();
        table[size_t(best)].count = 0;
    }
    r.end();
    // Done last, so that unique and the summary both describe the table as it stood before the
    // rebuild.
    psx_unknown_dispatch_rebuild_targets();
    finish_with_blank(r);
}

void handle_bioscall_dump(int id, const char* request)
{
    const int tail = json_get_int(request, "tail", 0);
    const int index = json_get_int(request, "index", -1);
    uint64_t table = 0;
    // Presence is kept apart from the value so that table 0 can be asked for; index uses -1 as its
    // off value instead.
    const bool has_table = json_get_u64(request, "table", &table);
    uint64_t total = 0;
    const BiosCallRecord* ring = psx_bioscall_ring(&total);
    const BiosCallPair* pairs = psx_bioscall_pairs();
    DbgReply r(id);
    r.unum("total", total);
    if (tail > 0) {
        const uint64_t n = tail_count(total, tail);
        r.unum("tail", n).begin_list("entries");
        for (uint64_t s = total - n; s < total && r.size() <= kBiosTailLimit; ++s) {
            // The window can span kLogRing records, so kBiosCallRingSize must not be smaller, or
            // two sequence numbers in it would share a slot.
            const BiosCallRecord& e = ring[s % kBiosCallRingSize];
            // Filtering happens within the window: tail 100 with an index looks at the last 100
            // calls and may list far fewer.
            if ((index >= 0 && e.index != uint32_t(index)) || (has_table && e.table != uint32_t(table)))
                continue;
            r.begin_object()
                .unum("seq", e.seq)
                .hex("table", e.table)
                .unum("index", e.index)
                .hex("func", e.func)
                .hex("a0", e.a0)
                .hex("a1", e.a1)
                .hex("a2", e.a2)
                .hex("a3", e.a3)
                .hex("ra", e.ra)
                .hex("current_func", e.current_func)
                .unum("in_exc", e.in_exception)
                .unum("frame", e.frame)
                .end();
        }
        r.end();
        return finish_with_blank(r);
    }
    // Counted over all slots before any filter, so unique can exceed the number of pairs listed
    // below. The pairs come out in slot order, not by count.
    uint32_t unique = 0;
    for (int i = 0; i < kBiosCallPairSlots; ++i)
        unique += pairs[i].count != 0 ? 1 : 0;
    r.unum("unique", unique).begin_list("counts");
    for (int i = 0; i < kBiosCallPairSlots && r.size() <= kLogLimit; ++i) {
        const BiosCallPair& p = pairs[i];
        if (p.count == 0 || (index >= 0 && p.index != uint32_t(index)) || (has_table && p.table != uint32_t(table)))
            continue;
        r.begin_object().hex("table", p.table).unum("index", p.index).unum("count", p.count).end();
    }
    r.end();
    finish_with_blank(r);
}

// Without a positive tail only the backend's status and the total are sent. The filters, since
// among them, are read only when a tail is given.
void handle_hle_dump(int id, const char* request)
{
    const int tail = json_get_int(request, "tail", 0);
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0) {
        char backend[256];
        json_escape_string(backend, sizeof backend, psx_bios_hle_backend_name());
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,"
                              "\"total\":%llu}\n",
                              id, backend, psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(),
                              static_cast<unsigned long long>(total));
        return;
    }
    const int fn = json_get_int(request, "fn", -1);
    const int route = json_get_int(request, "route", -1);
    const int since = json_get_int(request, "since", -1);
    uint64_t start = total - std::min<uint64_t>({uint64_t(tail), total, kPsxHleRingSize});
    // A since value replaces the window that tail chose and is itself included: total 100 and
    // since 40 list 40 to 99. If that record has already left the ring, the start moves up to the
    // oldest one held. A since at or beyond total gives an empty list.
    if (since >= 0)
        start = uint64_t(since) + kPsxHleRingSize < total ? total - kPsxHleRingSize : uint64_t(since);
    DbgReply r(id);
    // The start actually used is reported, so a client that polls with since can tell from a
    // larger start that records in between were overwritten.
    r.unum("total", total).unum("start", start).begin_list("entries");
    int truncated = 0;
    for (uint64_t s = start; s < total; ++s) {
        const PsxHleRingEntry* e = psx_hle_ring_entry(s);
        if (e == nullptr || (fn >= 0 && e->fn != uint32_t(fn)) || (route >= 0 && e->route != uint32_t(route)))
            continue;
        // Tested after the filters, so truncated is set only when a matching record had to be left
        // out.
        if (r.size() > kHleLimit) {
            truncated = 1;
            break;
        }
        r.begin_object()
            .unum("seq", e->seq)
            .unum("cycle", e->cycle)
            .unum("cycle_last", e->cycle_last)
            .fmt("vec", "0x%X", e->vec)
            .fmt("fn", "0x%02X", e->fn)
            .hex("a0", e->a0)
            .hex("a1", e->a1)
            .hex("a2", e->a2)
            .hex("a3", e->a3)
            .hex("ra", e->ra)
            .hex("v0", e->v0)
            .unum("repeat", e->repeat)
            .hex("tcb", e->tcb)
            .unum("exc", e->exc)
            .unum("route", e->route)
            .end();
    }
    r.end().num("truncated", truncated);
    finish_with_blank(r);
}

void handle_guest_tty_dump(int id, const char* request)
{
    const int tail = std::clamp(json_get_int(request, "tail", kTtyDefault), 0, kTtyMax);
    // The extra byte keeps the buffer non-empty when tail is 0.
    std::vector<char> text(size_t(tail) + 1, '\0');
    uint64_t total = 0;
    const uint32_t n = psx_guest_tty_snapshot(tail > 0 ? text.data() : nullptr, uint32_t(tail), &total);
    // Capped at the buffer's size, so the hex conversion cannot run past it whatever count the
    // snapshot returns.
    const uint32_t shown = tail > 0 ? std::min<uint32_t>(n, uint32_t(tail)) : 0;
    // Guest text may hold quotes, control characters or bytes that are not UTF-8; as hex it needs
    // no escaping inside the JSON string.
    const std::string hex = dbg_hex_bytes(reinterpret_cast<const uint8_t*>(text.data()), shown);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%u,\"hex\":\"%s\"}\n", id,
                          static_cast<unsigned long long>(total), shown, hex.c_str());
}

}  // namespace

// The null pair marks the end of the table, so new commands go above it.
const DbgCommand kDbgControlRingCommands[] = {
    {"unknown_dispatch_log", handle_unknown_dispatch_log},
    {"bioscall_dump", handle_bioscall_dump},
    {"guest_tty_dump", handle_guest_tty_dump},
    {"hle_dump", handle_hle_dump},
    {"irqctx_ring", handle_irqctx_ring},
    {"sp_ring", handle_sp_ring},
    {"disp_ring", handle_disp_ring},
    {nullptr, nullptr},
};
