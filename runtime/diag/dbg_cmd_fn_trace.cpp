// Debug commands that dump rings of function-call records in the ring-dump form: the server's
// function entry and exit rings, its call-focus ring and card-manager trace, and the dispatch loop's
// function trace with the list of targets it is armed for.
#include <algorithm>
#include <cstdlib>

#include "runtime/core/fntrace.h"
#include "runtime/diag/debug_server_internal.h"

// Answers requests for function-call records by turning sequence numbers into ring slots and
// writing the matching records as one reply. A handler reads its optional parameters, clamps them,
// narrows the window to records the ring still holds, then walks it until the window, the count or
// a byte limit runs out. The server's own rings come from g_dbg and are refused with an error
// while their storage is null; the dispatch loop's trace is reached through fntrace_ring and
// g_fntrace_seq instead. The name tables label value arrays by position, so their order must match
// the order in which the records are filled.
const char* const kDbgCallFocusNames[kDbgCallFocusValues] = {
    "func",  "ra",    "pc",    "frame", "sp",    "v0",    "v1",    "a0",    "a1",    "a2",
    "a3",    "t0",    "t1",    "s0",    "s1",    "s2",    "s3",    "stk10", "stk14", "stk18",
    "stk20", "stk40", "obj",   "obj10", "obj14", "obj18", "obj30", "obj30_0", "obj30_1", "obj34",
    "obj35", "obj36", "obj37", "obj38", "obj3c", "obj40", "obj44", "obj45", "obj46", "obj49",
    "obj4a", "obj50", "obje0", "obje3", "obje4", "obje5", "obje6", "obje8", "obje9", "objea",
};
// Entry k labels words[k] of a card-manager record. The array bound comes from the header, so a
// list shorter than the bound would still compile and leave null names at its end.
const char* const kDbgCardMgrWordNames[kDbgCardMgrWords] = {
    "s9f20", "s9f24", "s9f28", "s9f2c", "s9f30", "s9f34", "s7258", "s725c", "s7264", "s74bc", "s7500", "s7504",
    "s7508", "s750c", "s7510", "s7514", "s7518", "s751c", "s7520", "s7528", "s752c", "s7558", "s7568", "s756c",
};

namespace {

// Without seq_lo the entry and exit dumps look back this many records: a total of 3000000 gives a
// start of 1951424.
inline constexpr uint64_t kFnDefaultSpan = 1048576;
inline constexpr int kFnCountDefault = 256;
inline constexpr int kFnCountMax = 2048;
inline constexpr int kTailDefault = 64;
inline constexpr int kTailMax = 256;
inline constexpr int kFocusDefault = 128;
inline constexpr int kFocusMax = 512;
inline constexpr int kCardMgrDefault = 256;
inline constexpr int kFntraceCountMax = 4194304;
// Fixed byte limit of fntrace_dump. A record takes far more than one byte, so this stops a long
// reply well before kFntraceCountMax could.
inline constexpr size_t kFntraceLimit = 4194048;
// Position of "frame" in kDbgCallFocusNames and in a record's v array. It selects both the value
// tested by the frame filter and the one printed in decimal, so it has to move with the name.
inline constexpr int kFocusFrameIndex = 3;
// Reply budgets per record and their margins.
inline constexpr size_t kExitBytes = 512, kExitMargin = 256;
// An entry record prints eleven registers and four counters against seven fields for an exit
// record, so its allowance is larger. Adding fields to a record means checking its figure here.
inline constexpr size_t kEntryBytes = 640, kEntryMargin = 384;
inline constexpr size_t kTailBytes = 512, kTailMargin = 256;
inline constexpr size_t kFocusBytes = 1280, kFocusMargin = 1024;
inline constexpr size_t kCardMgrBytes = 688, kCardMgrMargin = 432;

// Both ranges exclude their upper end. After parsing, seq_lo may still lie above seq_hi, so a user
// of the window must compare the two before subtracting.
struct FnWindow {
    uint64_t seq_lo, seq_hi;
    uint32_t addr_lo, addr_hi;
    int count;
    bool pass(uint32_t func) const { return func >= addr_lo && func < addr_hi; }
};

// The window of the function entry and exit dumps, raised to the oldest record still held.
FnWindow fn_dump_parse(const char* request, uint64_t total, uint64_t capacity)
{
    FnWindow w{total > kFnDefaultSpan ? total - kFnDefaultSpan : 0, total, 0, 0xFFFFFFFF, kFnCountDefault};
    json_get_u64(request, "seq_lo", &w.seq_lo);
    json_get_u64(request, "seq_hi", &w.seq_hi);
    json_get_hex(request, "addr_lo", &w.addr_lo);
    json_get_hex(request, "addr_hi", &w.addr_hi);
    // A count of 0 or less becomes 1 and a count of 5000 becomes 2048, so the budget and the walk
    // get a positive number.
    w.count = std::clamp(json_get_int(request, "count", kFnCountDefault), 1, kFnCountMax);
    const uint64_t oldest = dbg_ring_oldest(total, capacity);
    // Older numbers share their slots with newer records, so starting below this point would
    // return records from outside the window.
    if (w.seq_lo < oldest)
        w.seq_lo = oldest;
    // Just the upper end is cut to the total. A request for seq_lo 900 with a total of 500 keeps
    // 900 and so yields an empty window.
    if (w.seq_hi > total)
        w.seq_hi = total;
    return w;
}

// Reports the window after clamping, not as requested, so a caller can see that part of its range
// was already overwritten or not yet recorded.
void fn_window_head(DbgReply& r, const DbgRing& ring, const FnWindow& w)
{
    r.unum("total", ring.count)
        .unum("oldest", dbg_ring_oldest(ring.count, ring.capacity))
        .unum("seq_lo", w.seq_lo)
        .unum("seq_hi", w.seq_hi);
}

// Writes into an object the caller has already opened and must close, which lets the dump and the
// tail add different fields around the same registers.
void entry_registers(DbgReply& r, const DbgFnRecord& e)
{
    r.hex("func", e.func)
        .hex("ra", e.ra)
        .hex("a0", e.a0)
        .hex("a1", e.a1)
        .hex("a2", e.a2)
        .hex("a3", e.a3)
        .hex("t1", e.t1)
        .hex("s0", e.s0)
        .hex("s1", e.s1)
        .hex("s2", e.s2)
        .hex("s3", e.s3);
}

void handle_fn_exit_dump(int id, const char* request)
{
    const DbgRing& ring = g_dbg.fn_exit;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "not initialized");
    const auto* records = static_cast<const DbgFnExitRecord*>(ring.storage);
    const FnWindow w = fn_dump_parse(request, ring.count, ring.capacity);
    const size_t limit = dbg_reply_budget(w.count, kExitBytes, kExitMargin);
    DbgReply r(id);
    fn_window_head(r, ring, w);
    r.begin_list("entries");
    // Maps a walk offset to a slot: with seq_lo 1000, offset 5 and a capacity of 256, record 1005
    // is in slot 237.
    const auto at = [&](uint64_t i) -> const DbgFnExitRecord& { return records[(w.seq_lo + i) % ring.capacity]; };
    const auto emit = [](DbgReply& out, const DbgFnExitRecord& e) {
        out.begin_object()
            .unum("seq", e.seq)
            .unum("entry_seq", e.entry_seq)
            .hex("func", e.func)
            .hex("v0", e.v0)
            .hex("v1", e.v1)
            .unum("depth", e.depth)
            .unum("frame", e.frame)
            .end();
    };
    // The lengths are unsigned, so an inverted window would wrap to a huge walk; the test turns it
    // into a walk of zero.
    const uint64_t emitted =
        dbg_walk_filter(r, w.seq_hi > w.seq_lo ? w.seq_hi - w.seq_lo : 0, uint64_t(w.count), limit, false, at,
                        [&](const DbgFnExitRecord& e) { return w.pass(e.func); }, emit);
    r.end().unum("emitted", emitted);
}

// Works like the exit dump over the entry ring, with the same window parsing and address filter,
// but with the larger entry budget and the register block in its records.
void handle_fn_entry_dump(int id, const char* request)
{
    const DbgRing& ring = g_dbg.fn_entry;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "not initialized");
    const auto* records = static_cast<const DbgFnRecord*>(ring.storage);
    const FnWindow w = fn_dump_parse(request, ring.count, ring.capacity);
    const size_t limit = dbg_reply_budget(w.count, kEntryBytes, kEntryMargin);
    DbgReply r(id);
    fn_window_head(r, ring, w);
    r.begin_list("entries");
    const auto at = [&](uint64_t i) -> const DbgFnRecord& { return records[(w.seq_lo + i) % ring.capacity]; };
    const auto emit = [](DbgReply& out, const DbgFnRecord& e) {
        out.begin_object().unum("seq", e.seq);
        entry_registers(out, e);
        out.unum("depth", e.depth).unum("frame", e.frame).unum("exit_seq", e.exit_seq).end();
    };
    const uint64_t emitted =
        dbg_walk_filter(r, w.seq_hi > w.seq_lo ? w.seq_hi - w.seq_lo : 0, uint64_t(w.count), limit, false, at,
                        [&](const DbgFnRecord& e) { return w.pass(e.func); }, emit);
    r.end().unum("emitted", emitted);
}

// Shows the latest entries without any address or sequence filter, oldest of them first, so the
// newest record ends the list.
void handle_fn_entry_tail(int id, const char* request)
{
    const DbgRing& ring = g_dbg.fn_entry;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "not initialized");
    const auto* records = static_cast<const DbgFnRecord*>(ring.storage);
    const int count = std::clamp(json_get_int(request, "count", kTailDefault), 1, kTailMax);
    const DbgRingWindow win = dbg_ring_window(ring.count, ring.capacity, uint64_t(count));
    const size_t limit = dbg_reply_budget(count, kTailBytes, kTailMargin);
    DbgReply r(id);
    r.unum("total", ring.count).begin_list("entries");
    int emitted = 0;
    // The size is tested before a record is written, so the reply can pass the limit by one
    // record, and a tight limit drops the newest records, which come last.
    for (uint64_t s = win.first; s < ring.count && r.size() < limit; ++s) {
        const DbgFnRecord& e = records[s % ring.capacity];
        // A slot whose stored number differs holds some other record, so it is skipped and not
        // counted in emitted.
        if (e.seq != s)
            continue;
        r.begin_object().unum("seq", e.seq);
        entry_registers(r, e);
        r.unum("frame", e.frame).end();
        ++emitted;
    }
    r.end().num("emitted", emitted);
}

void handle_call_focus_dump(int id, const char* request)
{
    const DbgRing& ring = g_dbg.call_focus;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "call_focus not initialized");
    const auto* records = static_cast<const DbgCallFocusRecord*>(ring.storage);
    const uint64_t total = ring.count;
    const uint64_t oldest = dbg_ring_oldest(total, ring.capacity);
    uint64_t seq_lo = oldest, seq_hi = total;
    json_get_u64(request, "seq_lo", &seq_lo);
    json_get_u64(request, "seq_hi", &seq_hi);
    // Both ends are forced into oldest..total: with oldest 488 and total 1000, a request for
    // 0..5000 becomes 488..1000. If the start still lies above the end, the loop below stops at
    // once.
    seq_lo = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    seq_hi = seq_hi < oldest ? oldest : seq_hi > total ? total : seq_hi;
    uint32_t func_lo = 0, func_hi = 0xFFFFFFFF, func = 0;
    // A single func becomes a range of one address, 0x80010000 giving 0x80010000 up to but
    // excluding 0x80010001, and takes precedence: func_lo and func_hi are then not read.
    if (json_get_hex(request, "func", &func)) {
        func_lo = func;
        func_hi = func + 1;
    } else {
        json_get_hex(request, "func_lo", &func_lo);
        json_get_hex(request, "func_hi", &func_hi);
    }
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFF;
    json_get_u64(request, "frame_lo", &frame_lo);
    json_get_u64(request, "frame_hi", &frame_hi);
    const int count = std::clamp(json_get_int(request, "count", kFocusDefault), 1, kFocusMax);
    const bool newest = json_get_int(request, "newest", 0) != 0;
    const size_t limit = dbg_reply_budget(count, kFocusBytes, kFocusMargin);

    DbgReply r(id);
    r.unum("total", total)
        .unum("available", total - oldest)
        .unum("oldest", oldest)
        .unum("seq_lo", seq_lo)
        .unum("seq_hi", seq_hi)
        .begin_list("entries");
    int emitted = 0;
    for (uint64_t i = 0; seq_lo + i < seq_hi && emitted < count && r.size() < limit; ++i) {
        // For a window of 10 to 13 this visits 12, 11, 10 with newest set and 10, 11, 12 without.
        // Since count ends the loop, the direction also decides which matches are kept.
        const uint64_t s = newest ? seq_hi - 1 - i : seq_lo + i;
        const DbgCallFocusRecord& e = records[s % ring.capacity];
        const uint32_t f = e.v[0], frame = e.v[kFocusFrameIndex];
        if (e.seq != s || f < func_lo || f >= func_hi || frame < frame_lo || frame >= frame_hi)
            continue;
        r.begin_object().unum("seq", e.seq);
        for (int k = 0; k < kDbgCallFocusValues; ++k) {
            if (k == kFocusFrameIndex)
                r.unum(kDbgCallFocusNames[k], e.v[k]);
            else
                r.hex(kDbgCallFocusNames[k], e.v[k]);
        }
        r.end();
        ++emitted;
    }
    r.end().num("emitted", emitted);
}

void handle_card_mgr_trace(int id, const char* request)
{
    const DbgRing& ring = g_dbg.card_mgr;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "not initialized");
    const auto* records = static_cast<const DbgCardMgrRecord*>(ring.storage);
    const uint64_t total = ring.count;
    const uint64_t oldest = dbg_ring_oldest(total, ring.capacity);
    const int count = std::clamp(json_get_int(request, "count", kCardMgrDefault), 1, int(kDbgCardMgrCap));
    const bool newest = json_get_int(request, "newest", 0) != 0;
    const int before = json_get_int(request, "before", -1);
    // "before" is an exclusive upper end for paging back: passing the lowest seq of one reply asks
    // for the records preceding it. A negative or absent value, or one at or past the total, means
    // the newest records.
    uint64_t end = before >= 0 && uint64_t(before) < total ? uint64_t(before) : total;
    // A "before" older than the ring gives an empty window, and end - oldest below cannot wrap.
    if (end < oldest)
        end = oldest;
    // Comparing the distance avoids subtracting count from a smaller end. With oldest 100 and
    // count 256, an end of 1000 starts at 744, while an end of 150 starts at 100.
    const uint64_t start = end - oldest > uint64_t(count) ? end - uint64_t(count) : oldest;
    const size_t limit = dbg_reply_budget(int(end - start), kCardMgrBytes, kCardMgrMargin);

    DbgReply r(id);
    r.unum("total", total).unum("oldest", oldest).begin_list("entries");
    // The window was already cut to count, so a record skipped for a wrong number is not replaced
    // by an older one.
    for (uint64_t i = 0; start + i < end && r.size() < limit; ++i) {
        const uint64_t s = newest ? end - 1 - i : start + i;
        const DbgCardMgrRecord& e = records[s % ring.capacity];
        if (e.seq != s)
            continue;
        r.begin_object()
            .unum("seq", e.seq)
            .unum("src", e.src)
            .unum("rep", e.rep)
            .unum("frame", e.frame)
            .hex("func", e.func)
            .hex("pc", e.pc)
            .hex("ra", e.ra)
            .hex("a0", e.a0)
            .hex("a1", e.a1)
            .hex("a2", e.a2)
            .hex("a3", e.a3)
            .hex("v0", e.v0)
            .hex("t0", e.t0)
            .hex("t1", e.t1);
        for (int k = 0; k < kDbgCardMgrWords; ++k)
            r.hex(kDbgCardMgrWordNames[k], e.words[k]);
        r.end();
    }
}

// Has two modes. Without seq_lo and seq_hi it walks from the newest record backwards; with either
// one it walks the window upwards. The target filter and the count apply in both.
void handle_fntrace_dump(int id, const char* request)
{
    uint32_t target_lo = 0, target_hi = 0xFFFFFFFF;
    json_get_hex(request, "target_lo", &target_lo);
    json_get_hex(request, "target_hi", &target_hi);
    uint64_t seq_lo = 0, seq_hi = 0;
    const bool has_lo = json_get_u64(request, "seq_lo", &seq_lo);
    const bool has_hi = json_get_u64(request, "seq_hi", &seq_hi);
    const int count = std::clamp(json_get_int(request, "count", kFnCountDefault), 1, kFntraceCountMax);
    // Copied once so that the reported total, the oldest record and the walk length agree with one
    // another.
    const uint64_t total = g_fntrace_seq;
    const uint64_t oldest = dbg_ring_oldest(total, kFnTraceRingSize);
    const FnTraceEntry* ring = fntrace_ring();

    uint64_t first = 0, end = 0;
    const bool windowed = has_lo || has_hi;
    if (windowed) {
        // A seq_hi that is absent, 0 or above the total means the total, so giving seq_lo alone
        // reads from there to the newest record.
        end = seq_hi >= 1 && seq_hi <= total ? seq_hi : total;
        first = seq_lo > oldest ? seq_lo : oldest;
        // For seq_lo 900 and seq_hi 500 this sets first to 500, which makes end - first zero
        // instead of a wrapped, huge length.
        if (first > end)
            first = end;
    }
    DbgReply r(id);
    r.unum("total", total)
        .unum("available", total - oldest)
        .unum("seq_lo", windowed ? first : 0)
        .unum("seq_hi", windowed ? end : 0)
        .hex("target_lo", target_lo)
        .hex("target_hi", target_hi)
        .unum("armed", fntrace_arm_count())
        .begin_list("entries");
    int emitted = 0;
    const uint64_t walk = windowed ? end - first : total - oldest;
    // A null ring gives an empty list here, not the error reply the g_dbg rings give.
    for (uint64_t i = 0; ring != nullptr && i < walk && emitted < count && r.size() <= kFntraceLimit; ++i) {
        const uint64_t s = windowed ? first + i : total - 1 - i;
        const FnTraceEntry& e = ring[s % kFnTraceRingSize];
        if (e.pc < target_lo || e.pc >= target_hi)
            continue;
        // The seq printed is the walk's own number, not a field of the entry.
        r.begin_object()
            .unum("seq", s)
            .hex("target", e.pc)
            .hex("ra", e.ra)
            .hex("a0", e.a0)
            .hex("a1", e.a1)
            .hex("a2", e.a2)
            .hex("a3", e.a3)
            .hex("s3", e.s3)
            .hex("sp", e.sp)
            .unum("frame", e.frame)
            .end();
        ++emitted;
    }
    r.end().num("emitted", emitted);
    // The reply is finished by hand so that the object goes out before the line that follows it.
    r.finish();
    // This reply ends with an empty line after the object.
    debug_server_send_line("");
}

void handle_fntrace_armed(int id, const char*)
{
    // Read once, so the reported count is also the number of targets listed.
    const uint32_t n = fntrace_arm_count();
    DbgReply r(id);
    r.unum("count", n).begin_list("targets");
    for (uint32_t i = 0; i < n; ++i)
        r.item_hex(fntrace_arm_get(i));
}

}  // namespace

const DbgCommand kDbgFnTraceCommands[] = {
    {"fntrace_armed", handle_fntrace_armed},
    {"fntrace_dump", handle_fntrace_dump},
    {"call_focus_dump", handle_call_focus_dump},
    {"card_mgr_trace", handle_card_mgr_trace},
    {"fn_entry_dump", handle_fn_entry_dump},
    {"fn_entry_tail", handle_fn_entry_tail},
    {"fn_exit_dump", handle_fn_exit_dump},
    {nullptr, nullptr},
};
