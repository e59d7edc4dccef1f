// Debug commands that page through the trace rings of the guest's thread scheduler, its exception
// returns and its serial control register: the saved-register snapshots at yields, the core's
// thread context ring, the thread-switch trace, the restore trace and the serial control trace.
#include <algorithm>

#include "runtime/core/psx_scheduler.h"
#include "runtime/diag/dbg_record_regs.h"
#include "runtime/diag/debug_server_internal.h"

// The order must match the value array of DbgThreadRecord: append_thread_entry prints v[k] under
// name k, and the filters of handle_thread_trace read v[0] and v[1] as the current and target
// thread.
const char* const kDbgThreadFieldNames[kDbgThreadFields] = {
    "current_tcb", "target_tcb", "current_state", "target_state", "current_ptr", "target_pc", "func",
    "store_pc",    "ra",         "sp",            "a0",           "a1",          "a2",        "a3",
    "s0",          "s1",         "s2",            "s3",           "sr",          "epc",       "saved_a0",
    "saved_a1",    "saved_a2",   "saved_a3",      "saved_s0",     "saved_s1",    "saved_s2",  "saved_s3",
    "saved_sp",    "saved_ra",   "saved_pc",      "saved_sr",     "task_ptr",    "task_state", "task_mode",
    "task_submode", "istat",     "imask",
};

namespace {

inline constexpr int kSregCountDefault = 256;
inline constexpr int kSregCountMax = 4096;
inline constexpr int kFindWindowDefault = 24;
inline constexpr int kFindWindowMax = 80;
inline constexpr int kCtxCountDefault = 64;
inline constexpr int kTraceCountDefault = 200;
inline constexpr int kThreadCountMax = 2048;
// Upper frame bounds are inclusive, so this default lets every frame number pass and also marks
// the bound as not set.
inline constexpr uint32_t kAllFrames = 0xFFFFFFFF;
// The guest's yield functions that "sreg_trace_find" can insist on.
inline constexpr uint32_t kYieldFuncs[] = {0x800223E0, 0x800171D4, 0x8005B40C};
// Reply budgets per record.
inline constexpr size_t kSregBytes = 1024;
// Each listing multiplies its record budget by the number of records and takes this margin off.
// The result is a soft limit, tested before a record is added, so the last record may run past it.
inline constexpr size_t kSregMargin = 768;
inline constexpr size_t kFindBytes = 640;
inline constexpr size_t kFindHead = 512;
inline constexpr size_t kFindSlack = 128;
inline constexpr size_t kThreadBytes = 1152;
inline constexpr size_t kThreadMargin = 896;
inline constexpr size_t kRestoreBytes = 512;
inline constexpr size_t kRestoreMargin = 256;
// 4 MiB less 512 bytes.
inline constexpr size_t kWindowLimit = 4193792;

// The ring's count is the number of records ever written, while only the newest `capacity` of them
// are kept. With a count of 1000 and a capacity of 512, 512 are held and the oldest sequence
// number is 488.
uint64_t held(const DbgRing& ring) { return std::min(ring.count, ring.capacity); }

// A text field with base prefixes; false when absent.
bool u32_field(const char* request, const char* name, uint32_t* out)
{
    // The value is parsed in 64 bits and cut to the low 32. When the field is absent `out` stays
    // untouched, so callers preset it with their default.
    uint64_t v = 0;
    if (!json_get_u64(request, name, &v))
        return false;
    *out = uint32_t(v);
    return true;
}

// The sreg filters: the thread, the function window and the frame window.
struct SregFilter {
    bool has_tcb = false;
    // The function window excludes its upper end, while the frame window includes both ends.
    uint32_t tcb = 0, func_lo = 0, func_hi = 0xFFFFFFFF, frame_lo = 0, frame_hi = kAllFrames;
    // Tells the dump whether it must search the whole ring. A window bound given with its default
    // value doesn't count as a filter, but a thread does whatever its value.
    bool any() const { return has_tcb || func_lo != 0 || frame_lo != 0 || func_hi != 0xFFFFFFFF || frame_hi != kAllFrames; }
};

SregFilter sreg_filter(const char* request)
{
    SregFilter f;
    // The thread needs a presence flag because 0 may be asked for too. The windows need none,
    // since their defaults cover the full range.
    f.has_tcb = json_get_hex(request, "tcb", &f.tcb);
    json_get_hex(request, "func_lo", &f.func_lo);
    json_get_hex(request, "func_hi", &f.func_hi);
    u32_field(request, "frame_lo", &f.frame_lo);
    u32_field(request, "frame_hi", &f.frame_hi);
    return f;
}

void sreg_dump_entry(DbgReply& r, const DbgSregRecord& e)
{
    r.begin_object()
        .unum("seq", e.seq)
        .hex("tcb", e.tcb)
        .hex("func", e.func)
        .hex("ra", e.ra)
        .hex("sp", e.sp);
    static const char* const kS[8] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"};
    static const char* const kPrev[4] = {"prev_s0", "prev_s1", "prev_s2", "prev_s3"};
    for (int i = 0; i < 8; ++i)
        r.hex(kS[i], e.s[i]);
    for (int i = 0; i < 4; ++i)
        r.hex(kPrev[i], e.prev_s[i]);
    r.hex("a0", e.a0)
        .hex("a1", e.a1)
        .hex("a2", e.a2)
        .hex("a3", e.a3)
        .hex("stk10", e.stk10)
        .hex("stk14", e.stk14)
        .hex("stk18", e.stk18)
        .hex("stk1c", e.stk1c)
        .hex("stk20", e.stk20)
        .hex("stk28", e.stk28)
        .hex("stk40", e.stk40)
        .hex("task_ptr", e.task_ptr)
        .hex("task_state", e.task_state)
        .hex("task_mode", e.task_mode)
        .hex("task_submode", e.task_submode)
        .unum("frame", e.frame)
        .unum("reason", e.reason)
        .end();
}

void handle_sreg_trace_dump(int id, const char* request)
{
    const DbgRing& ring = g_dbg.sreg;
    const auto* records = static_cast<const DbgSregRecord*>(ring.storage);
    // The lower bound of 1 also keeps the limit computed below from wrapping: one record gives
    // 1024 - 768 = 256 bytes.
    const int count = std::clamp(json_get_int(request, "count", kSregCountDefault), 1, kSregCountMax);
    const bool newest = json_get_int(request, "newest", 0) != 0;
    const SregFilter f = sreg_filter(request);
    const uint64_t total = ring.count, available = held(ring), oldest = total - available;
    // Three ways to pick the start. An explicit seq_lo is clamped into what the ring holds, a
    // filter starts at the oldest record so that matches far back are found, and otherwise the
    // last `count` records are taken. With total 1000, 512 held and count 256 the start is 744;
    // with count 600 it would be 400 and is raised to the oldest, 488.
    uint64_t start = 0;
    if (json_get_u64(request, "seq_lo", &start))
        start = std::clamp(start, oldest, total);
    else if (f.any())
        start = oldest;
    else
        start = uint64_t(count) < total ? std::max(total - uint64_t(count), oldest) : oldest;
    const size_t limit = size_t(count) * kSregBytes - kSregMargin;
    DbgReply r(id);
    r.unum("total", total).unum("available", available).unum("oldest_seq", oldest).begin_list("entries");
    int emitted = 0;
    // Both directions cover the same range from start up to total; `newest` only walks it from the
    // top down. The listing ends at the range's end, at `count` emitted records or at the byte
    // limit, whichever comes first.
    for (uint64_t i = 0; records != nullptr && start + i < total && emitted < count && r.size() < limit; ++i) {
        const uint64_t s = newest ? total - 1 - i : start + i;
        const DbgSregRecord& e = records[s % ring.capacity];
        // A slot counts only if its stored sequence number is the one expected there; otherwise it
        // holds some other record and is skipped. Skipped records don't use up `count`.
        if (e.seq != s || (f.has_tcb && e.tcb != f.tcb) || e.func < f.func_lo || e.func >= f.func_hi ||
            e.frame < f.frame_lo || e.frame > f.frame_hi)
            continue;
        sreg_dump_entry(r, e);
        ++emitted;
    }
    r.end().num("emitted", emitted);
}

void sreg_find_entry(DbgReply& r, const DbgSregRecord& e)
{
    r.begin_object()
        .unum("seq", e.seq)
        .unum("frame", e.frame)
        .hex("tcb", e.tcb)
        .hex("func", e.func)
        .hex("ra", e.ra)
        .hex("sp", e.sp)
        .hex("s0", e.s[0])
        .hex("s1", e.s[1])
        .hex("s2", e.s[2])
        .hex("s3", e.s[3])
        .hex("prev_s0", e.prev_s[0])
        .hex("prev_s1", e.prev_s[1])
        .hex("stk10", e.stk10)
        .hex("stk14", e.stk14)
        .hex("stk18", e.stk18)
        .hex("stk1c", e.stk1c)
        .hex("stk20", e.stk20)
        .hex("stk40", e.stk40)
        .hex("task_state", e.task_state)
        .hex("task_mode", e.task_mode)
        .unum("reason", e.reason)
        .end();
}

void handle_sreg_trace_find(int id, const char* request)
{
    const DbgRing& ring = g_dbg.sreg;
    const auto* records = static_cast<const DbgSregRecord*>(ring.storage);
    const uint64_t total = ring.count, available = held(ring), oldest = total - available;
    // With nothing recorded or no storage the reply is written directly, and the search below can
    // rely on at least one record and a valid pointer.
    if (total == 0 || records == nullptr)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
    SregFilter f;
    f.has_tcb = json_get_hex(request, "tcb", &f.tcb);
    u32_field(request, "frame_lo", &f.frame_lo);
    u32_field(request, "frame_hi", &f.frame_hi);
    // Both conditions are on by default: a plain request looks for a record from one of the listed
    // yield functions whose s0 and s1 are both zero.
    const bool zero = json_get_int(request, "zero", 1) != 0;
    const bool yield_only = json_get_int(request, "yield_only", 1) != 0;
    const bool newest = json_get_int(request, "newest", 0) != 0;
    // The number of sequence positions shown on each side of the match, so the maximum of 80 gives
    // up to 161 records.
    const int window = std::clamp(json_get_int(request, "window", kFindWindowDefault), 0, kFindWindowMax);
    // Tests one sequence number against all conditions. The stored sequence is compared first, so
    // a slot that holds another record can't match.
    auto matches = [&](uint64_t s) {
        const DbgSregRecord& e = records[s % ring.capacity];
        if (e.seq != s || (f.has_tcb && e.tcb != f.tcb) || e.frame < f.frame_lo || e.frame > f.frame_hi)
            return false;
        if (yield_only && std::find(std::begin(kYieldFuncs), std::end(kYieldFuncs), e.func) == std::end(kYieldFuncs))
            return false;
        return !zero || (e.s[0] == 0 && e.s[1] == 0);
    };
    bool found = false;
    uint64_t m = 0;
    // The position is computed inside the body, so when the loop stops on a match, m still names
    // the matching record. The default direction finds the earliest match, `newest` the latest.
    for (uint64_t i = 0; i < available && !found; ++i) {
        m = newest ? total - 1 - i : oldest + i;
        found = matches(m);
    }
    DbgReply r(id);
    r.unum("total", total).unum("available", available).unum("oldest_seq", oldest).boolean("found", found);
    if (found) {
        const DbgSregRecord& hit = records[m % ring.capacity];
        r.unum("match_seq", m).unum("match_frame", hit.frame);
    }
    r.begin_list("entries");
    if (!found)
        return;
    // The comparison keeps the unsigned subtraction from wrapping when the match lies near
    // sequence 0, and the maximum keeps the window inside the ring. With oldest 488, total 1000, a
    // match at 495 and a window of 24, this lists 488 up to but not including 520.
    const uint64_t lo = std::max(oldest, m > uint64_t(window) ? m - uint64_t(window) : 0);
    const uint64_t hi = std::min(total, m + uint64_t(window) + 1);
    // The budget covers the whole window plus the reply's head. A window of 24 gives 49 * 640 +
    // 512 - 128 = 31744 bytes.
    const size_t limit = size_t(2 * window + 1) * kFindBytes + kFindHead - kFindSlack;
    for (uint64_t s = lo; s < hi && r.size() < limit; ++s) {
        const DbgSregRecord& e = records[s % ring.capacity];
        // Around the match only the thread filter still applies. The frame, yield and zero
        // conditions are dropped on purpose of context: the neighbours show what happened before
        // and after the match.
        if (f.has_tcb && e.tcb != f.tcb)
            continue;
        sreg_find_entry(r, e);
    }
}

void handle_thread_ctx_ring(int id, const char* request)
{
    // This ring belongs to the scheduler and has its own size and counter, so the DbgRing helpers
    // don't apply. A count of 0 gives the totals with an empty list.
    const int count = std::clamp(json_get_int(request, "count", kCtxCountDefault), 0, int(kSchedRingSize));
    const uint64_t total = g_thread_ctx_ring_seq;
    const uint64_t available = std::min<uint64_t>(total, kSchedRingSize);
    const uint64_t n = std::min<uint64_t>(uint64_t(count), available);
    DbgReply r(id);
    r.unum("total", total).unum("available", available).begin_list("entries");
    // Starts n records before the end and runs forward, so the list is oldest first. n never
    // exceeds what is held, so the subtraction can't wrap.
    for (uint64_t s = total - n; s < total; ++s) {
        const ThreadCtxRecord& e = g_thread_ctx_ring[s % kSchedRingSize];
        // Direction 0 prints as a save and any other value as a restore.
        r.begin_object()
            .unum("seq", e.seq)
            .unum("frame", e.frame)
            .str("op", e.direction == 0 ? "save" : "restore")
            .hex("tcb", e.tcb)
            .hex("resume_pc", e.resume_pc)
            .hex("sp", e.sp)
            .hex("ra", e.ra)
            .hex("sr", e.sr)
            .hex("epc", e.epc)
            .end();
    }
    // The object is finished explicitly so that the empty line comes after it.
    r.finish();
    debug_server_send_line("");
}

// The names of the thread events.
const char* thread_kind_name(uint32_t kind)
{
    struct Name {
        uint32_t kind;
        const char* name;
    };
    // The kind numbers have gaps, so they are looked up by value instead of used as an index. A
    // kind without an entry prints as "unknown", and its number still appears in the reply.
    static const Name kNames[] = {
        {1, "save"},
        {2, "restore"},
        {3, "change_enter"},
        {4, "invalid"},
        {5, "same"},
        {6, "inactive_current"},
        {7, "target_missing"},
        {8, "switch_to"},
        {9, "switch_back"},
        {10, "fiber_entry"},
        {11, "fiber_done"},
        {12, "fiber_return_restore"},
        {13, "fiber_dispatch_exit"},
        {20, "syscall3_enter"},
        {24, "syscall3_enter_in_exc"},
        {26, "fiber_dispatch_exit_in_exc"},
        {30, "inexc_switch_escape"},
        {31, "inexc_switch_defer"},
        {32, "deferred_switch_escape"},
        {33, "deferred_switch_stale"},
    };
    for (const Name& n : kNames)
        if (n.kind == kind)
            return n.name;
    return "unknown";
}

void append_thread_entry(DbgReply& r, const DbgThreadRecord& e)
{
    r.begin_object().unum("seq", e.seq).unum("kind", e.kind).str("name", thread_kind_name(e.kind));
    // Values and names are paired by index alone; a field added to the record needs its name at
    // the same position.
    for (int k = 0; k < kDbgThreadFields; ++k)
        r.hex(kDbgThreadFieldNames[k], e.v[k]);
    r.unum("frame", e.frame).unum("in_exc", e.in_exc).end();
}

void handle_thread_trace(int id, const char* request)
{
    const DbgRing& ring = g_dbg.thread_trace;
    const auto* records = static_cast<const DbgThreadRecord*>(ring.storage);
    const int count = std::clamp(json_get_int(request, "count", kTraceCountDefault), 0, kThreadCountMax);
    const bool newest = json_get_int(request, "newest", 0) != 0;
    uint32_t frame_lo = 0, frame_hi = kAllFrames, kind = 0, cur = 0, tgt = 0, tcb = 0;
    u32_field(request, "frame_lo", &frame_lo);
    u32_field(request, "frame_hi", &frame_hi);
    const bool has_kind = u32_field(request, "kind", &kind);
    const bool has_cur = u32_field(request, "current_tcb", &cur);
    const bool has_tgt = u32_field(request, "target_tcb", &tgt);
    const bool has_tcb = u32_field(request, "tcb", &tcb);
    const bool filtered = has_kind || has_cur || has_tgt || has_tcb || frame_lo != 0 || frame_hi != kAllFrames;
    const uint64_t total = ring.count, available = held(ring), oldest = total - available;
    // n caps the number of emitted records and also sets the byte budget, while start decides how
    // far back the walk reaches.
    uint64_t n = std::min<uint64_t>(available, uint64_t(count));
    uint64_t start = total - n;
    uint64_t seq_lo = 0;
    // With seq_lo the cap shrinks to what is left after the start: total 1000, count 200 and
    // seq_lo 950 give n = 50. With filters alone the walk begins at the oldest record but n stays,
    // so the whole ring is searched for up to n matches.
    if (json_get_u64(request, "seq_lo", &seq_lo)) {
        start = std::clamp(seq_lo, oldest, total);
        n = std::min(n, total - start);
    } else if (filtered) {
        start = oldest;
    }
    // The comparison keeps the subtraction from wrapping when n is 0. For 200 records the limit is
    // 230400 - 896 = 229504 bytes.
    const size_t limit = size_t(n) * kThreadBytes > kThreadMargin ? size_t(n) * kThreadBytes - kThreadMargin : 0;
    DbgReply r(id);
    r.unum("total", total).unum("available", available).begin_list("entries");
    // Maps a walk index to a record: down from the newest, or up from start. Over total - start
    // steps both directions visit the same records.
    const auto at = [&](uint64_t i) -> const DbgThreadRecord& {
        return records[(newest ? total - 1 - i : start + i) % ring.capacity];
    };
    // "current_tcb" and "target_tcb" each test their own side of the switch, while "tcb" accepts a
    // record that has the thread on either side. All given filters must hold together.
    const auto pass = [&](const DbgThreadRecord& e) {
        const uint32_t rec_cur = e.v[0], rec_tgt = e.v[1];
        return !((has_kind && e.kind != kind) || (has_cur && rec_cur != cur) || (has_tgt && rec_tgt != tgt) ||
                 (has_tcb && rec_cur != tcb && rec_tgt != tcb) || e.frame < frame_lo || e.frame > frame_hi);
    };
    // The listing goes on while the reply is at most `limit` bytes.
    const uint64_t emitted = dbg_walk_filter(r, records != nullptr ? total - start : 0, n, limit + 1, false, at, pass,
                                             append_thread_entry);
    r.end().unum("emitted", emitted).unum("oldest_seq", oldest);
}

const char* restore_kind_name(uint32_t kind)
{
    static const char* const kNames[] = {"restore_escape", "rfe_escape", "restore_resume", "rfe_resume"};
    // Kinds count from 1, so kind 1 is the first name and kind 4 the last. Testing the lower bound
    // first keeps kind 0 from wrapping to a huge index.
    return kind >= 1 && kind <= std::size(kNames) ? kNames[kind - 1] : "unknown";
}

// Shared by the newest listing and the byte window, so a field added here shows up in both
// commands.
void restore_entry(DbgReply& r, const DbgRestoreRecord& e)
{
    r.begin_object()
        .unum("seq", e.seq)
        .unum("kind", e.kind)
        .str("name", restore_kind_name(e.kind))
        .unum("jmp", e.jmp)
        .hex("target", e.target)
        .hex("cpu_pc", e.cpu_pc)
        .hex("func", e.func)
        .hex("store_pc", e.store_pc)
        .unum("byte_seq", e.byte_seq);
    // The call and exception register groups come from shared helpers that both record types here
    // use; s0 and s1 exist only in the restore listing.
    dbg_put_call_regs(r, e).hex("s0", e.s0).hex("s1", e.s1);
    dbg_put_exception_regs(r, e)
        .unum("frame", e.frame)
        .unum("in_exc", e.in_exc)
        .end();
}

void sio_ctrl_entry(DbgReply& r, const DbgSioCtrlRecord& e)
{
    r.begin_object()
        .unum("seq", e.seq)
        .hex("pc", e.pc)
        .hex("func", e.func)
        .hex("value", e.value)
        .unum("byte_seq", e.byte_seq)
        .hex("cpu_pc", e.cpu_pc);
    dbg_put_call_regs(r, e);
    dbg_put_exception_regs(r, e)
        .unum("width", e.width)
        .unum("in_exc", e.in_exc)
        .unum("ctr", e.ctr)
        .end();
}

// The newest count records, oldest first, printed without checking their stored sequence.
template <typename Record, typename Emit>
void newest_listing(int id, const char* request, const DbgRing& ring, size_t per_record, size_t margin, Emit emit)
{
    const int count = std::clamp(json_get_int(request, "count", kTraceCountDefault), 0, int(ring.capacity));
    const auto* records = static_cast<const Record*>(ring.storage);
    const uint64_t available = held(ring);
    const uint64_t n = std::min<uint64_t>(uint64_t(count), available);
    // A per_record of 0 turns the byte limit off. Otherwise the margin is capped at the budget
    // itself, so n = 0 gives 0 instead of wrapping; 200 restore records give 102400 - 256 = 102144
    // bytes.
    const size_t limit = per_record == 0 ? SIZE_MAX : size_t(n) * per_record - std::min(size_t(n) * per_record, margin);
    DbgReply r(id);
    r.unum("total", ring.count).unum("available", available).begin_list("entries");
    // The null test sits in the loop condition, so a ring without storage still reports its
    // totals.
    for (uint64_t s = ring.count - n; records != nullptr && s < ring.count && r.size() <= limit; ++s) {
        emit(r, records[s % ring.capacity]);
        r.piece();
    }
}

void handle_restore_trace(int id, const char* request)
{
    newest_listing<DbgRestoreRecord>(id, request, g_dbg.restore_trace, kRestoreBytes, kRestoreMargin, restore_entry);
}

void handle_sio_ctrl_reg_trace(int id, const char* request)
{
    newest_listing<DbgSioCtrlRecord>(id, request, g_dbg.sio_ctrl_reg, 0, 0, sio_ctrl_entry);
    // The reply object lives inside newest_listing, so its scope has ended before this empty line
    // goes out.
    debug_server_send_line("");
}

template <typename Record, typename Emit>
void window_listing(int id, const char* request, const DbgRing& ring, bool pieces, Emit emit)
{
    // The window is measured in serial byte numbers, not in the ring's own sequence. Both ends are
    // included, so several records with the same byte_seq are all listed.
    DbgSeqWindow w{};
    if (!dbg_request_window(id, request, "byte_seq", &w))
        return;
    DbgReply r(id);
    r.unum("total", ring.count).unum("available", held(ring)).num("byte_seq", w.at).begin_list("entries");
    // The listing goes on while the reply is at most kWindowLimit bytes.
    const uint64_t emitted = dbg_ring_filter(
        r, static_cast<const Record*>(ring.storage), ring.count, ring.capacity, kWindowLimit + 1, pieces,
        [&](const Record& e) { return e.byte_seq >= w.lo && e.byte_seq <= w.hi; }, emit);
    r.end().unum("emitted", emitted);
    // Only the serial control listing asks for pieces, and its reply is also the one that ends
    // with an empty line. The object must be finished before that line is sent.
    if (pieces) {
        r.finish();
        debug_server_send_line("");
    }
}

void handle_restore_trace_window(int id, const char* request)
{
    window_listing<DbgRestoreRecord>(id, request, g_dbg.restore_trace, false, restore_entry);
}

void handle_sio_ctrl_reg_window(int id, const char* request)
{
    window_listing<DbgSioCtrlRecord>(id, request, g_dbg.sio_ctrl_reg, true, sio_ctrl_entry);
}

void handle_sio_pc_window(int id, const char* request)
{
    DbgSeqWindow w{};
    if (!dbg_request_window(id, request, "byte_seq", &w))
        return;
    DbgReply r(id);
    // Keeps the reply shape of the other byte windows, with zero totals and an empty list; no ring
    // is read. The window in the request must still be valid.
    r.num("total", 0).num("available", 0).num("byte_seq", w.at).begin_list("entries").end().num("emitted", 0);
    r.finish();
    debug_server_send_line("");
}

}  // namespace

// The null pair closes the table, so new commands go above it.
const DbgCommand kDbgSchedRingCommands[] = {
    {"sio_pc_window", handle_sio_pc_window},
    {"sio_ctrl_reg_trace", handle_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", handle_sio_ctrl_reg_window},
    {"restore_trace", handle_restore_trace},
    {"restore_trace_window", handle_restore_trace_window},
    {"thread_trace", handle_thread_trace},
    {"thread_ctx_ring", handle_thread_ctx_ring},
    {"sreg_trace_dump", handle_sreg_trace_dump},
    {"sreg_trace_find", handle_sreg_trace_find},
    {nullptr, nullptr},
};
