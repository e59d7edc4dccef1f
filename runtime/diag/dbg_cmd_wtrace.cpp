// Debug commands that read the server's four memory-write traces in the ring-dump form, condense the
// boot-time trace to one line per written address, and edit the write-trace ranges and watchpoints.
#include <algorithm>
#include <memory>
#include <new>

#include "runtime/diag/debug_server_internal.h"

namespace {

inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;
inline constexpr int kCountDefault = 256;
// Upper limit for "count" in the ring dumps, which also bounds the size of a reply because the
// byte budget is count times a per-record figure.
inline constexpr int kCountMax = 2048;
inline constexpr int kBootShownMax = 1024;
inline constexpr int kSummaryAddrsMax = 1024;
inline constexpr int kTransitionsKept = 8;
inline constexpr uint32_t kByteAllOnes = 0xFF;
inline constexpr uint32_t kHalfAllOnes = 0xFFFF;
// Reply budgets per record and the summary's per-address budget.
inline constexpr size_t kWtraceBytes = 512;
inline constexpr size_t kWtraceAllBytes = 200;
inline constexpr size_t kTransBytes = 448;
// Taken off the total budget of the transition dump. As count is at least 1, the result cannot go
// below 448 - 192 = 256.
inline constexpr size_t kTransMargin = 192;
inline constexpr size_t kSummaryBytes = 768;
inline constexpr size_t kSummaryTransSlack = 448;

// A half-open address range: lo is included and hi is not. With lo 0x1000 and hi 0x1004, a record
// at 0x1003 passes and one at 0x1004 does not.
struct AddrFilter {
    uint32_t lo = 0, hi = 0xFFFFFFFF;
    bool pass(uint32_t a) const { return a >= lo && a < hi; }
};

// Reads the optional bounds and reduces them to physical addresses, so hi 0x80200000 becomes
// 0x00200000. A missing bound keeps its wide default. Record addresses are compared as they were
// stored, without masking.
AddrFilter addr_filter(const char* request)
{
    AddrFilter f;
    if (json_get_hex(request, "addr_lo", &f.lo))
        f.lo &= kPhysMask;
    if (json_get_hex(request, "addr_hi", &f.hi))
        f.hi &= kPhysMask;
    return f;
}

// Writes fields only. The caller opens and closes the object, which lets wtrace_dump add its DMA
// channel after these. With full false, s0 to s5 are left out.
void write_registers(DbgReply& r, const DbgWriteRecord& e, bool full)
{
    r.unum("seq", e.seq)
        .hex("addr", e.addr)
        .hex("old", e.old_value)
        .hex("new", e.new_value)
        .hex("ra", e.ra)
        .hex("func", e.func)
        .hex("pc", e.pc)
        .hex("cpu_pc", e.cpu_pc)
        .hex("sp", e.sp)
        .hex("v0", e.v0)
        .hex("v1", e.v1)
        .hex("a0", e.a0)
        .hex("a1", e.a1)
        .hex("a2", e.a2)
        .hex("a3", e.a3)
        .hex("t0", e.t0)
        .hex("t1", e.t1);
    if (full)
        r.hex("s0", e.s0).hex("s1", e.s1).hex("s2", e.s2).hex("s3", e.s3).hex("s4", e.s4).hex("s5", e.s5);
    r.unum("frame", e.frame).unum("w", e.width);
}

// Lists records that pass both an address and a frame filter. Unlike the address range, the frame
// range includes both ends: frame_lo 10 with frame_hi 12 gives frames 10, 11 and 12.
void handle_wtrace_dump(int id, const char* request)
{
    const DbgRing& ring = g_dbg.wtrace;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "trace not initialized");
    const auto* records = static_cast<const DbgWriteRecord*>(ring.storage);
    const AddrFilter f = addr_filter(request);
    const int frame_lo = json_get_int(request, "frame_lo", -1);
    const int frame_hi = json_get_int(request, "frame_hi", -1);
    // Out-of-range counts are pulled in rather than refused: 0 becomes 1 and 5000 becomes 2048.
    const int count = std::clamp(json_get_int(request, "count", kCountDefault), 1, kCountMax);
    const bool newest = json_get_int(request, "newest", 0) != 0;
    // The ring's count goes on growing after the ring is full, so the records still held are the
    // smaller of the two: count 10 with capacity 4 leaves 4.
    const uint64_t available = ring.count < ring.capacity ? ring.count : ring.capacity;
    DbgReply r(id);
    r.unum("total", ring.count).unum("available", available).begin_list("entries");
    const auto at = [&](uint64_t i) -> const DbgWriteRecord& { return records[dbg_ring_slot(ring, i, newest)]; };
    const auto pass = [&](const DbgWriteRecord& e) {
        // The sign test must come before the cast. An absent frame_lo of -1 turned unsigned would
        // be 0xFFFFFFFF and would reject practically every record.
        return f.pass(e.addr) && (frame_lo < 0 || e.frame >= uint32_t(frame_lo)) &&
               (frame_hi < 0 || e.frame <= uint32_t(frame_hi));
    };
    // The walk is bounded three ways: by the records held, by the count asked for and by a byte
    // budget, which is 256 * 512 = 131072 for the default count. Its result is reported as
    // "emitted" once the list is closed.
    const uint64_t emitted = dbg_walk_filter(r, available, uint64_t(count), size_t(count) * kWtraceBytes, false, at,
                                             pass, [](DbgReply& out, const DbgWriteRecord& e) {
                                                 out.begin_object();
                                                 write_registers(out, e, true);
                                                 out.num("dma_ch", e.dma_ch).end();
                                             });
    r.end().unum("emitted", emitted);
}

// Works like wtrace_dump on the ring of smaller records. There is no frame filter here, and the
// smaller budget per record gives 256 * 200 = 51200 bytes by default.
void handle_wtrace_all_dump(int id, const char* request)
{
    const DbgRing& ring = g_dbg.wtrace_all;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "wtrace_all not initialized");
    const auto* records = static_cast<const DbgWriteAllRecord*>(ring.storage);
    const AddrFilter f = addr_filter(request);
    const int count = std::clamp(json_get_int(request, "count", kCountDefault), 1, kCountMax);
    const bool newest = json_get_int(request, "newest", 0) != 0;
    const uint64_t available = ring.count < ring.capacity ? ring.count : ring.capacity;
    DbgReply r(id);
    r.unum("total", ring.count).unum("available", available).begin_list("entries");
    const auto at = [&](uint64_t i) -> const DbgWriteAllRecord& { return records[dbg_ring_slot(ring, i, newest)]; };
    const uint64_t emitted = dbg_walk_filter(
        r, available, uint64_t(count), size_t(count) * kWtraceAllBytes, false, at,
        [&](const DbgWriteAllRecord& e) { return f.pass(e.addr); },
        [](DbgReply& out, const DbgWriteAllRecord& e) {
            out.begin_object()
                .unum("seq", e.seq)
                .hex("addr", e.addr)
                .hex("new", e.new_value)
                .hex("pc", e.pc)
                .hex("ra", e.ra)
                .unum("frame", e.frame)
                .unum("w", e.width)
                .end();
        });
    r.end().unum("emitted", emitted);
}

// Dumps the transition ring either backwards from the latest record or forwards from a position
// the client names in "seq_lo". Positions count from the first record ever made, so they stay
// meaningful after the ring wraps.
void handle_wtrace_trans_dump(int id, const char* request)
{
    const DbgRing& ring = g_dbg.wtrace_trans;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "wtrace_trans not initialized");
    const auto* records = static_cast<const DbgWriteTransRecord*>(ring.storage);
    const AddrFilter f = addr_filter(request);
    const int count = std::clamp(json_get_int(request, "count", kCountDefault), 1, kCountMax);
    const bool newest = json_get_int(request, "newest", 0) != 0;
    const uint64_t total = ring.count;
    const uint64_t oldest = dbg_ring_oldest(total, ring.capacity);
    uint64_t seq_lo = oldest;
    json_get_u64(request, "seq_lo", &seq_lo);
    // Keeps the start within what is still held. With oldest 1000 and total 5000, a request for 10
    // starts at 1000, and one for 9000 becomes 5000, which leaves nothing to walk and gives an
    // empty list.
    seq_lo = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    const size_t limit = size_t(count) * kTransBytes - kTransMargin;
    DbgReply r(id);
    r.unum("total", total).unum("available", total - oldest).begin_list("entries");
    // With "newest" the walk covers everything held and seq_lo plays no part.
    const uint64_t walk = newest ? total - oldest : total - seq_lo;
    const auto at = [&](uint64_t i) -> const DbgWriteTransRecord& {
        // A position becomes a slot by its remainder. With total 10 and capacity 4, newest-first
        // starts at position 9 in slot 1, while the oldest held, position 6, sits in slot 2.
        return records[(newest ? total - 1 - i : seq_lo + i) % ring.capacity];
    };
    const auto emit = [](DbgReply& out, const DbgWriteTransRecord& e) {
        out.begin_object()
            .unum("seq", e.seq)
            .hex("addr", e.addr)
            .hex("old", e.old_value)
            .hex("new", e.new_value)
            .hex("pc", e.pc)
            .hex("func", e.func)
            .hex("ra", e.ra)
            .hex("sp", e.sp)
            .hex("s0", e.s0)
            .hex("s1", e.s1)
            .hex("s2", e.s2)
            .hex("s3", e.s3)
            .hex("stk20", e.stk20)
            .hex("stk40", e.stk40)
            .unum("frame", e.frame)
            .unum("w", e.width)
            .end();
    };
    const uint64_t emitted = dbg_walk_filter(
        r, walk, uint64_t(count), limit, false, at, [&](const DbgWriteTransRecord& e) { return f.pass(e.addr); }, emit);
    r.end().unum("emitted", emitted);
}

// Reads the boot trace as a plain array, not a ring: index 0 is the first record and nothing
// wraps. The walk is therefore bounded by the stored count, and the reply gives that beside the
// ring's own total.
void handle_wtrace_boot_dump(int id, const char* request)
{
    const DbgRing& ring = g_dbg.wtrace_boot;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "boot trace not initialized");
    const auto* records = static_cast<const DbgWriteRecord*>(ring.storage);
    const AddrFilter f = addr_filter(request);
    const int asked = json_get_int(request, "count", kCountDefault);
    // Brings the count into 1 to 1024: 0 becomes 1 and 2000 becomes 1024.
    const int shown = asked <= 0 ? 1 : asked > int(kDbgWtraceCap) ? kBootShownMax : std::min(asked, kBootShownMax);
    const bool newest = json_get_int(request, "newest", 0) != 0;
    const uint64_t stored = g_dbg.wtrace_boot_stored;
    DbgReply r(id);
    r.unum("total", ring.count).unum("stored", stored).begin_list("entries");
    // Newest-first counts down from stored - 1. The subtraction cannot wrap, because the walk
    // hands out only indexes below stored.
    const auto at = [&](uint64_t i) -> const DbgWriteRecord& { return records[newest ? stored - 1 - i : i]; };
    const uint64_t emitted = dbg_walk_filter(r, stored, uint64_t(shown), size_t(shown) * kWtraceBytes, false, at,
                                             [&](const DbgWriteRecord& e) { return f.pass(e.addr); },
                                             [](DbgReply& out, const DbgWriteRecord& e) {
                                                 out.begin_object();
                                                 write_registers(out, e, false);
                                                 out.end();
                                             });
    r.end().unum("emitted", emitted);
}

// One written address of the boot-time summary.
struct AddrSummary {
    uint32_t addr;
    uint64_t writes;
    // Both point into the trace's own storage, so nothing is copied and they are good only while
    // that storage stays in place.
    const DbgWriteRecord* first;
    const DbgWriteRecord* last;
    // Smallest, largest and OR of all the values written, compared as unsigned numbers.
    uint32_t min_new, max_new, or_new;
    bool has_ff, has_ffff;
    uint64_t nonzero_writes;
    // Null until a non-zero value is written, so test nonzero_writes before using it.
    const DbgWriteRecord* first_nonzero;
    // The first values in order, beginning with the first one written and adding one at each
    // change. Later changes are only counted.
    uint32_t transitions[kTransitionsKept];
    int kept;
    uint64_t transition_count;
};

// Works in two passes: the first folds the stored records into a table with one entry per address,
// and the second writes that table out. Entries appear in the order in which their addresses were
// first written.
void handle_wtrace_boot_summary(int id, const char* request)
{
    const DbgRing& ring = g_dbg.wtrace_boot;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "boot trace not initialized");
    const auto* records = static_cast<const DbgWriteRecord*>(ring.storage);
    const AddrFilter f = addr_filter(request);
    const int max_addrs = std::clamp(json_get_int(request, "max_addrs", kCountDefault), 1, kSummaryAddrsMax);
    // The entries start uninitialised, so one must be filled completely when it is claimed. The
    // nothrow form turns a failed allocation into an error reply.
    std::unique_ptr<AddrSummary[]> table(new (std::nothrow) AddrSummary[size_t(max_addrs)]);
    if (!table)
        return dbg_reply_error(id, "oom");
    int distinct = 0;
    bool overflow = false;
    // Runs from the oldest record to the newest, which is what makes "first" and "last" correct
    // without comparing sequence numbers.
    for (uint64_t i = 0; i < g_dbg.wtrace_boot_stored; ++i) {
        const DbgWriteRecord& e = records[i];
        if (!f.pass(e.addr))
            continue;
        AddrSummary* a = nullptr;
        // A linear search that stops at the first match. Its cost per record grows with the number
        // of distinct addresses, which max_addrs keeps to 1024 at most.
        for (int k = 0; k < distinct && a == nullptr; ++k)
            if (table[k].addr == e.addr)
                a = &table[k];
        if (a == nullptr) {
            if (distinct == max_addrs) {
                overflow = true;
                // Goes on instead of stopping, because later records may still belong to addresses
                // already in the table, and their totals must stay complete.
                continue;
            }
            // The first value counts as the first transition. The flags and the non-zero count
            // start empty because the code after this branch also runs for the first record.
            a = &table[distinct++];
            *a = {e.addr, 1, &e, &e, e.new_value, e.new_value, e.new_value, false, false, 0, nullptr, {e.new_value},
                  1, 1};
        } else {
            ++a->writes;
            // Compares with the previous write, so it must run before "last" is moved on. Values
            // 5, 5, 7, 5 give transitions 5, 7, 5 and a count of 3 for 4 writes.
            if (e.new_value != a->last->new_value) {
                if (a->kept < kTransitionsKept)
                    a->transitions[a->kept++] = e.new_value;
                ++a->transition_count;
            }
            a->last = &e;
            a->min_new = std::min(a->min_new, e.new_value);
            a->max_new = std::max(a->max_new, e.new_value);
            a->or_new |= e.new_value;
        }
        // Tests the whole value, not its low bits: 0xFF sets the flag and 0x12FF does not.
        a->has_ff |= e.new_value == kByteAllOnes;
        a->has_ffff |= e.new_value == kHalfAllOnes;
        if (e.new_value != 0) {
            // The old count is tested before the increment takes effect, so only the first
            // non-zero write is remembered.
            if (a->nonzero_writes++ == 0)
                a->first_nonzero = &e;
        }
    }
    DbgReply r(id);
    r.unum("total", ring.count)
        .unum("stored", g_dbg.wtrace_boot_stored)
        .num("distinct", distinct)
        .boolean("overflow", overflow)
        .begin_list("entries");
    const size_t limit = size_t(distinct) * kSummaryBytes;
    // The budget is checked between addresses, so an entry once begun is always finished. If it
    // runs out, the list is shorter than "distinct" says.
    for (int k = 0; k < distinct && r.size() < limit; ++k) {
        const AddrSummary& a = table[k];
        r.begin_object()
            .hex("addr", a.addr)
            .unum("writes", a.writes)
            .unum("first_seq", a.first->seq)
            .unum("last_seq", a.last->seq)
            .hex("first_new", a.first->new_value)
            .hex("last_new", a.last->new_value)
            .hex("first_pc", a.first->pc)
            .hex("last_pc", a.last->pc)
            .hex("first_ra", a.first->ra)
            .hex("last_ra", a.last->ra)
            .hex("first_func", a.first->func)
            .hex("last_func", a.last->func)
            .unum("first_frame", a.first->frame)
            .unum("last_frame", a.last->frame)
            .unum("first_w", a.first->width)
            .unum("last_w", a.last->width)
            .unum("nonzero_writes", a.nonzero_writes)
            .hex("min_new", a.min_new)
            .hex("max_new", a.max_new)
            .hex("or_new", a.or_new)
            .boolean("has_ff", a.has_ff)
            .boolean("has_ffff", a.has_ffff);
        // Left out for an address that only ever received zeros, since its first_nonzero pointer
        // is null.
        if (a.nonzero_writes > 0)
            r.unum("first_nonzero_seq", a.first_nonzero->seq)
                .hex("first_nonzero_new", a.first_nonzero->new_value)
                .hex("first_nonzero_pc", a.first_nonzero->pc)
                .unum("first_nonzero_frame", a.first_nonzero->frame);
        r.begin_list("transitions");
        // The extra 448 bytes leave an entry begun just under the limit some room for its values.
        // The list can still be cut short, but transition_count gives the full number.
        for (int t = 0; t < a.kept && r.size() < limit + kSummaryTransSlack; ++t)
            r.item_hex(a.transitions[t]);
        r.end().unum("transition_count", a.transition_count).end();
    }
}

// Lists the ranges with their slot numbers, which are the numbers wtrace_del expects.
void handle_wtrace_ranges(int id, const char*)
{
    DbgReply r(id);
    r.num("count", g_dbg.wtrace_range_count).begin_list("ranges");
    for (int i = 0; i < g_dbg.wtrace_range_count; ++i)
        r.begin_object()
            .num("slot", i)
            .hex("lo", g_dbg.wtrace_ranges[i].lo)
            .hex("hi", g_dbg.wtrace_ranges[i].hi)
            .end();
}

// Removes a range by moving the later ones down, so the list has no gaps but slots are renumbered.
// After slot 1 of three is deleted, the former slot 2 answers to 1, so list the ranges again
// before another delete.
void handle_wtrace_del(int id, const char* request)
{
    const int slot = json_get_int(request, "slot", -1);
    if (slot < 0 || slot >= g_dbg.wtrace_range_count)
        return dbg_reply_error(id, "invalid slot");
    for (int i = slot; i + 1 < g_dbg.wtrace_range_count; ++i)
        g_dbg.wtrace_ranges[i] = g_dbg.wtrace_ranges[i + 1];
    --g_dbg.wtrace_range_count;
    dbg_reply_ok(id);
}

// Disables the first enabled watchpoint on this address and leaves the other slots where they are.
// The address is compared exactly as sent, without masking, and if two slots watch it, a second
// request is needed.
void handle_unwatch(int id, const char* request)
{
    uint32_t addr = 0;
    if (!json_get_hex(request, "addr", &addr))
        return dbg_reply_error(id, "missing addr");
    for (int i = 0; i < kDbgWatchpoints; ++i) {
        if (g_dbg.watch_enabled[i] && g_dbg.watch_addr[i] == addr) {
            g_dbg.watch_enabled[i] = 0;
            return dbg_reply_ok(id);
        }
    }
    dbg_reply_error(id, "watchpoint not found");
}

}  // namespace

// Both wtrace_disarm and wtrace_del lead to the same handler, so a change to it affects both
// names. The null pair ends the table.
const DbgCommand kDbgWriteTraceCommands[] = {
    {"unwatch", handle_unwatch},
    {"wtrace_disarm", handle_wtrace_del},
    {"wtrace_ranges", handle_wtrace_ranges},
    {"wtrace_dump", handle_wtrace_dump},
    {"wtrace_boot_dump", handle_wtrace_boot_dump},
    {"wtrace_boot_summary", handle_wtrace_boot_summary},
    {"wtrace_all_dump", handle_wtrace_all_dump},
    {"wtrace_trans_dump", handle_wtrace_trans_dump},
    {"wtrace_del", handle_wtrace_del},
    {nullptr, nullptr},
};
