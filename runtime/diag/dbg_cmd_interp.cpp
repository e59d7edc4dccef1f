// Debug commands of the interpreter and of a guest that seems frozen: the watch words and snapshots
// shared with the interpreter, its three one-record logs, its counters and per-PC table, the
// dirty-RAM and text bitmaps of the memory bus, and "freeze_check", a one-shot summary that tells a
// hung guest from a busy one.
#include <algorithm>
#include <string>

#include "platform/atomic_file.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/interp/interp_entry_stats.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/interp_watch.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/sio/sio_diag.h"

namespace {

inline constexpr size_t kPathField = 512;
inline constexpr int kLogCountDefault = 256;
inline constexpr int kWindowDefault = 256;
// Must not exceed the capacity of the function-entry ring, or freeze_check would wrap round and
// count the same slots twice.
inline constexpr int kWindowMax = 65536;
inline constexpr int kHistSlots = 16;
// The row limits are compared with the reply size before a row is added, so a reply may pass its
// limit by one row but no further.
inline constexpr size_t kHistLimit = 8127;
inline constexpr size_t kPerPcLimit = 30719;
inline constexpr size_t kWordsLimit = 32704;
inline constexpr uint32_t kBitmapWords = 16;

// Indexed by MIPS register number, so the order is fixed: 4 is a0, 29 is sp and 31 is ra.
const char* const kRegNames[kInterpGprCount] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                                "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                                "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

void emit_regs(DbgReply& r, const uint32_t regs[kInterpGprCount])
{
    r.begin_object("regs");
    for (int i = 0; i < kInterpGprCount; ++i)
        r.hex(kRegNames[i], regs[i]);
    r.end();
}

// Without "value" this is a plain query. With it, the watch word changes and valid drops to 0,
// which marks the other fields as left over from the earlier watch until a new record is made.
void handle_ra_load_watch(int id, const char* request)
{
    InterpRaLoadWatch& w = g_interp_ra_load_watch;
    if (json_get_hex(request, "value", &w.watch))
        w.valid = 0;
    DbgReply r(id);
    r.hex("watch", w.watch)
        .unum("valid", w.valid)
        .hex("load_pc", w.load_pc)
        .hex("insn", w.insn)
        .hex("before_ra", w.before_ra)
        .hex("src_addr", w.src_addr);
    emit_regs(r, w.regs);
}

void handle_insn_freeze_snapshot(int id, const char*)
{
    const InterpInsnFreeze& f = g_interp_insn_freeze;
    DbgReply r(id);
    r.unum("valid", f.valid).hex("pc", f.pc).hex("insn", f.insn).hex("tcb", f.tcb).hex("target", f.target);
    emit_regs(r, f.regs);
}

// The range is replaced only when "lo" is sent; "hi" or "excl" without it changes nothing and the
// command just reports. Sending "lo" alone disarms the watch, because hi is then 0 and the range
// lo < hi is empty.
void handle_s3_smear_watch(int id, const char* request)
{
    InterpS3SmearWatch& w = g_interp_s3_smear_watch;
    uint32_t lo = 0;
    if (json_get_hex(request, "lo", &lo)) {
        w.lo = lo;
        // Both are zeroed before they are parsed, so that a bound left out of the request does not
        // keep its value from the previous range.
        w.hi = 0;
        w.excl = 0;
        json_get_hex(request, "hi", &w.hi);
        json_get_hex(request, "excl", &w.excl);
        // The old record belongs to the old range, so it must not pass for a hit in the new one.
        w.valid = 0;
    }
    DbgReply(id)
        .boolean("armed", w.lo < w.hi)
        .hex("lo", w.lo)
        .hex("hi", w.hi)
        .hex("excl", w.excl)
        .unum("valid", w.valid)
        .hex("pc", w.pc)
        .hex("insn", w.insn)
        .hex("s3_old", w.s3_old)
        .hex("s3_new", w.s3_new)
        .hex("call_target", w.call_target)
        .unum("frame", w.frame);
}

// Rearms the freeze even when no "target" is sent: the previous target then stays in force, the
// instruction log is released and the old snapshot is marked invalid.
void handle_insn_freeze_target(int id, const char* request)
{
    InterpInsnFreeze& f = g_interp_insn_freeze;
    json_get_hex(request, "target", &f.target);
    // This flag is shared with insn_freeze, so either command lifts a freeze that the other one
    // caused.
    g_insn_log_frozen = 0;
    f.valid = 0;
    DbgReply(id).hex("freeze_on_target", f.target);
}

// Changes nothing, so it can be polled while waiting for the log to freeze; insn_freeze would
// restart the count.
void handle_insn_freeze_status(int id, const char*)
{
    const InterpInsnFreeze& f = g_interp_insn_freeze;
    DbgReply(id)
        .hex("freeze_addr", f.addr)
        .unum("nth", f.nth)
        .unum("count", f.count)
        .num("frozen", g_insn_log_frozen)
        .unum("insn_log_seq", g_interp_logs.insn_count);
}

// An address left out keeps the previous one, but "nth" falls back to 1 on each call and the hit
// count starts again from 0. A caller that wants to keep a different "nth" has to send it every
// time.
void handle_insn_freeze(int id, const char* request)
{
    InterpInsnFreeze& f = g_interp_insn_freeze;
    uint32_t addr = 0;
    // Parsed into a local first, so the stored address is replaced only by a value already reduced
    // to its physical form.
    if (json_get_hex(request, "addr", &addr))
        f.addr = addr & kPsxPhysMask;
    // A negative number wraps in the conversion: -1 becomes 4294967295.
    f.nth = uint32_t(json_get_int(request, "nth", 1));
    f.count = 0;
    g_insn_log_frozen = 0;
    DbgReply(id).hex("freeze_addr", f.addr).unum("nth", f.nth);
}

// Each bound is written on its own, so one can be moved while the other stays, and a request with
// neither simply reads the gate back.
void handle_dirty_insn_gate(int id, const char* request)
{
    json_get_hex(request, "lo", &g_interp_insn_gate.lo);
    json_get_hex(request, "hi", &g_interp_insn_gate.hi);
    DbgReply(id).hex("gate_lo", g_interp_insn_gate.lo).hex("gate_hi", g_interp_insn_gate.hi);
}

// The fuller of the two renderings of an instruction record: it adds at, k0, k1 and the tcb and
// task words, which insn_record_text leaves out. A field added to the record has to be added in
// both places if both outputs should show it.
void emit_insn_record(DbgReply& r, const InterpInsnLogRecord& e)
{
    r.begin_object()
        .unum("seq", e.seq)
        .hex("pc", e.pc)
        .hex("insn", e.insn)
        .hex("next_pc", e.next_pc)
        .hex("target", e.target)
        .hex("before_s0", e.before_s0)
        .hex("after_s0", e.after_s0)
        .hex("sp", e.sp)
        .hex("ra", e.ra)
        .hex("v0", e.v0)
        .hex("v1", e.v1)
        .hex("a0", e.a0)
        .hex("a1", e.a1)
        .hex("a2", e.a2)
        .hex("a3", e.a3)
        .hex("t0", e.t0)
        .hex("t1", e.t1)
        .hex("t2", e.t2)
        .hex("at", e.at)
        .hex("k0", e.k0)
        .hex("k1", e.k1)
        .hex("current_tcb", e.current_tcb)
        .hex("task_ptr", e.task_ptr)
        .hex("task_mode", e.task_mode)
        .hex("task_submode", e.task_submode)
        .unum("frame", e.frame)
        .unum("transferred", e.transferred)
        .end();
}

// A one-record log written to a file (through a temporary file and a rename): "[", the record when there is one, "]" and a newline.
template <typename Emit>
void dump_log_file(int id, const char* request, const char* fallback, bool has_record, Emit emit)
{
    char name[kPathField];
    // A missing path and an empty one are treated alike, and both give the command's default file
    // name.
    if (json_get_str(request, "path", name, sizeof name) == nullptr || name[0] == '\0')
        std::snprintf(name, sizeof name, "%s", fallback);
    char path[kPathField * 2];
    // Nothing is written and no further reply is made here when the name is not accepted; the id
    // is handed over together with the name.
    if (!dbg_output_path(id, name, path, sizeof path))
        return;
    std::string text = "[";
    // The text is built only when a record exists, so an untouched record never reaches the file
    // as a row of zeros; the file then holds just an empty array.
    if (has_record)
        text += emit();
    text += "]\n";
    std::string error;
    if (!platform::write_file_atomic(path, text, &error)) {
        dbg_reply_error(id, "open failed");
        return;
    }
    // The reply names the file as it was requested, not the path that was resolved from it.
    // "entries" is 0 or 1, since the log holds a single record.
    DbgReply(id).str("file", name).num("entries", has_record ? 1 : 0);
}

// Builds the JSON by hand for the file, while the live command goes through DbgReply. The key
// names match those of emit_insn_record, so a reader can treat both alike for the fields they
// share.
std::string insn_record_text(const InterpInsnLogRecord& e)
{
    // The fields have fixed or bounded widths and their longest text stays well under this size;
    // snprintf would cut a longer one and leave broken JSON, so check the size when adding fields.
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
                  "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
                  "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                  "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u,"
                  "\"transferred\":%u}",
                  (unsigned long long)e.seq, e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0, e.sp, e.ra,
                  e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.frame, e.transferred);
    return buf;
}

// Carries the same fields as the live block log, with sp placed after the t registers instead of
// before them.
std::string block_record_text(const InterpBlockLogRecord& e)
{
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                  "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\","
                  "\"sp\":\"0x%08X\",\"frame\":%u}",
                  (unsigned long long)e.seq, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.sp,
                  e.frame);
    return buf;
}

void handle_dirty_block_dump_file(int id, const char* request)
{
    // The running count doubles as the test for a record: it is 0 until the first block has been
    // logged.
    dump_log_file(id, request, "dirty_block_log.json", g_interp_logs.block_count != 0,
                  [] { return block_record_text(g_interp_logs.block); });
}

void handle_dirty_insn_dump_file(int id, const char* request)
{
    dump_log_file(id, request, "dirty_insn_log.json", g_interp_logs.insn_count != 0,
                  [] { return insn_record_text(g_interp_logs.insn); });
}

// The result starts as the fallback and is overwritten only by a parsed value. This relies on
// json_get_hex leaving its output alone when the key is missing, as the other handlers do too.
uint32_t hex_or(const char* request, const char* key, uint32_t fallback)
{
    uint32_t v = fallback;
    json_get_hex(request, key, &v);
    return v;
}

// Reports the newest instruction record if it passes the filter. "total" counts what was ever
// logged, "available" says whether a record exists, and "emitted" whether it got through, so an
// empty list can be told apart from an empty log.
void handle_dirty_insn_log(int id, const char* request)
{
    // The range is half open. The default upper end leaves out only 0xFFFFFFFF, which is not word
    // aligned and so cannot be the address of an instruction.
    const uint32_t lo = hex_or(request, "pc_lo", 0), hi = hex_or(request, "pc_hi", 0xFFFFFFFF);
    const int changed_only = json_get_int(request, "changed_only", 0) != 0 ? 1 : 0;
    json_get_int(request, "count", kLogCountDefault);
    const InterpInsnLogRecord& e = g_interp_logs.insn;
    // With pc_lo 0x80010000 and pc_hi 0x80010010 a record at 0x8001000C is shown and one at
    // 0x80010010 is not. The bounds are compared as sent, with no masking of segment bits.
    // "changed_only" further asks that the instruction altered s0.
    const bool shown = g_interp_logs.insn_count != 0 && e.pc >= lo && e.pc < hi &&
                       (changed_only == 0 || e.before_s0 != e.after_s0);
    DbgReply r(id);
    r.unum("total", g_interp_logs.insn_count)
        .num("available", g_interp_logs.insn_count != 0 ? 1 : 0)
        .hex("pc_lo", lo)
        .hex("pc_hi", hi)
        .num("changed_only", changed_only)
        .begin_list("entries");
    if (shown)
        emit_insn_record(r, e);
    r.end().num("emitted", shown ? 1 : 0);
}

// Shared by the flow and block logs: any record with a target field will do, and the emitter
// passed in writes the fields that differ between the two.
template <typename Record, typename Emit>
void target_log(int id, const char* request, const Record& e, uint64_t count, Emit emit)
{
    const uint32_t lo = hex_or(request, "target_lo", 0), hi = hex_or(request, "target_hi", 0xFFFFFFFF);
    json_get_int(request, "count", kLogCountDefault);
    // The count is tested first because the record means nothing before the first entry. The
    // target range is half open, as in dirty_insn_log.
    const bool shown = count != 0 && e.target >= lo && e.target < hi;
    DbgReply r(id);
    r.unum("total", count)
        .num("available", count != 0 ? 1 : 0)
        .hex("target_lo", lo)
        .hex("target_hi", hi)
        .begin_list("entries");
    if (shown)
        emit(r, e);
    r.end().num("emitted", shown ? 1 : 0);
}

void handle_dirty_flow_log(int id, const char* request)
{
    target_log(id, request, g_interp_logs.flow, g_interp_logs.flow_count,
               [](DbgReply& r, const InterpFlowLogRecord& e) {
                   r.begin_object()
                       .unum("seq", e.seq)
                       .hex("pc", e.pc)
                       .hex("target", e.target)
                       .hex("ra", e.ra)
                       .hex("a0", e.a0)
                       .hex("a1", e.a1)
                       .hex("a2", e.a2)
                       .hex("a3", e.a3)
                       .hex("sp", e.sp)
                       .unum("frame", e.frame)
                       .end();
               });
}

void handle_dirty_block_log(int id, const char* request)
{
    target_log(id, request, g_interp_logs.block, g_interp_logs.block_count,
               [](DbgReply& r, const InterpBlockLogRecord& e) {
                   r.begin_object()
                       .unum("seq", e.seq)
                       .hex("target", e.target)
                       .hex("ra", e.ra)
                       .hex("a0", e.a0)
                       .hex("a1", e.a1)
                       .hex("a2", e.a2)
                       .hex("a3", e.a3)
                       .hex("sp", e.sp)
                       .hex("t0", e.t0)
                       .hex("t1", e.t1)
                       .hex("t2", e.t2)
                       .unum("frame", e.frame)
                       .end();
               });
}

// Describes the last unsupported instruction: the entry fields tell where the block began, with
// ra, sp and the instructions counted, and the last fields where it stopped. The reason pointer
// may be null, which is sent as an empty string.
void handle_dirty_ram_unsupported(int id, const char*)
{
    DbgReply(id)
        .unum("aborts", g_dirty_ram_aborts)
        .unum("midblock", g_dirty_ram_unsupported_midblock)
        .hex("entry", g_dirty_ram_last_unsupported_entry)
        .hex("entry_ra", g_dirty_ram_last_unsupported_entry_ra)
        .hex("entry_sp", g_dirty_ram_last_unsupported_entry_sp)
        .unum("entry_insns", g_dirty_ram_last_unsupported_insns)
        .hex("last_pc", g_dirty_ram_last_unsupported_pc)
        .hex("last_insn", g_dirty_ram_last_unsupported_insn)
        .str("reason", g_dirty_ram_last_unsupported_reason != nullptr ? g_dirty_ram_last_unsupported_reason : "");
}

// The accessor is passed as a function so that three bitmaps can share the loop. If the reply is
// already near its limit the list comes out shorter than 16 words but is still closed properly, so
// a reader must go by its length.
void word_list(DbgReply& r, const char* key, uint32_t (*word)(uint32_t))
{
    r.begin_list(key);
    for (uint32_t i = 0; i < kBitmapWords && r.size() < kWordsLimit; ++i)
        r.item_hex(word(i));
    r.end();
}

// The per-PC rows come before the bitmaps and have the lower limit, 30719 against 32704. That
// leaves 1985 for what follows, so a full table cannot crowd out the bitmap words.
void handle_dirty_ram_stats(int id, const char*)
{
    DbgReply r(id);
    r.unum("blocks_run", g_dirty_ram_blocks_run)
        .unum("insns_run", g_dirty_ram_insns_run)
        .unum("aborts", g_dirty_ram_aborts)
        .unum("guard_yields", g_dirty_ram_guard_yields)
        .unum("native_handoffs", g_dirty_ram_native_handoffs)
        .hex("dirty_bitmap", dirty_ram_get_bitmap_word(0))
        .begin_list("per_pc");
    // Without a table the list stays empty but is still present in the reply.
    if (const DirtyRamPcEntry* table = dirty_ram_pc_table()) {
        for (uint32_t i = 0; i < kInterpPcTableSize && r.size() <= kPerPcLimit; ++i) {
            const DirtyRamPcEntry& e = table[i];
            // A slot with address 0 or no entries counts as unused. The rows come in table order,
            // not sorted by hits, so a reply cut at the limit does not necessarily contain the
            // busiest addresses.
            if (e.phys == 0 || e.entries == 0)
                continue;
            // The reply keys do not follow the field names: "hits" carries the entries field, and
            // "entries" carries the unchained one.
            r.begin_object().hex("pc", e.phys).unum("hits", e.entries).unum("insns", e.insns).unum("entries", e.unchained).end();
        }
    }
    r.end();
    word_list(r, "dirty_bitmap_words", dirty_ram_get_bitmap_word);
    // Both are zeroed beforehand, so the reply has defined values even if no mismatch has been
    // recorded.
    uint64_t mismatches = 0;
    TextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    r.unum("text_native_blocked", dirty_ram_text_native_blocked())
        .unum("text_diverged_pages", dirty_ram_text_diverged_pages())
        .unum("text_exact_mismatches", mismatches)
        .hex("text_exact_last_range", last.range_lo)
        .unum("text_exact_last_len", last.range_len)
        .hex("text_exact_last_mismatch", last.mismatch)
        .unum("text_exact_last_live", last.live)
        .unum("text_exact_last_ref", last.ref);
    word_list(r, "text_modified_bitmap_words", dirty_ram_text_modified_bitmap_word);
    word_list(r, "text_diverged_bitmap_words", dirty_ram_text_diverged_bitmap_word);
}

struct HistSlot {
    uint32_t func;
    uint64_t count;
};

// Works in three stages: it collects the counters from the interrupt and SIO code, builds a
// histogram of the newest function entries, and sends both with the live globals. A hung guest
// tends to show few functions with high counts, and totals that stand still between two calls.
void handle_freeze_check(int id, const char* request)
{
    // A window of 0 or less becomes 1, and the reply repeats the value actually used.
    const int window = std::clamp(json_get_int(request, "window", kWindowDefault), 1, kWindowMax);
    uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0, in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    SioFreezeDiag sio{};
    sio_get_freeze_diag(&sio);
    uint64_t sio_irq_total = 0, sio_bytes = 0;
    // Only the running totals are wanted from these two calls; the values they return are ignored.
    sio_get_irq_ring(&sio_irq_total);
    sio_get_trace(&sio_bytes);

    // The histogram of the newest function entries.
    HistSlot hist[kHistSlots];
    // Only the first n slots are ever filled or read, which is why the array can stay
    // uninitialised.
    int n = 0;
    uint32_t fmin = 0, fmax = 0;
    uint64_t examined = 0;
    const auto* ring = static_cast<const DbgFnRecord*>(g_dbg.fn_entry.storage);
    const uint64_t total = g_dbg.fn_entry.count;
    if (ring != nullptr && total != 0) {
        // With 1000 entries and a window of 256 this runs from 744 to 999; with only 100 entries
        // it starts at 0. The comparison comes first because the subtraction is unsigned and would
        // wrap. examined ends up as the number of records really looked at.
        for (uint64_t s = total > uint64_t(window) ? total - uint64_t(window) : 0; s < total; ++s, ++examined) {
            // s is a running sequence number, and the remainder turns it into a slot of the ring.
            const uint32_t f = ring[s % kDbgFnRingCap].func;
            // The first record sets both bounds; otherwise the initial 0 would always remain the
            // minimum.
            fmin = examined == 0 ? f : std::min(fmin, f);
            fmax = examined == 0 ? f : std::max(fmax, f);
            int at = -1;
            // A function occupies at most one slot, so the loop needs no early exit.
            for (int i = 0; i < n; ++i)
                if (hist[i].func == f)
                    at = i;
            if (at >= 0) {
                ++hist[at].count;
            } else if (n < kHistSlots) {
                hist[n++] = {f, 1};
            } else {
                // All 16 slots are taken and f has none. The slot with the lowest count is sought,
                // the first one on a tie.
                int low = 0;
                for (int i = 1; i < n; ++i)
                    if (hist[i].count < hist[low].count)
                        low = i;
                // A newcomer may only push out a function seen once, so repeated ones keep their
                // counts. If the lowest count is 2, f is dropped from the histogram but still
                // counts in recent_total and the min and max. The counts are therefore
                // approximate: a function that is pushed out and returns starts again at 1.
                if (hist[low].count <= 1)
                    hist[low] = {f, 1};
            }
        }
    }
    // Highest count first; the stable sort keeps functions with equal counts in slot order, so the
    // same ring contents give the same reply.
    std::stable_sort(hist, hist + n, [](const HistSlot& a, const HistSlot& b) { return a.count > b.count; });

    DbgReply r(id);
    // Most of these are read at this moment, whereas the counters above were fetched before the
    // histogram was built. "async_rfe_set" is derived from the resume address and adds nothing to
    // it; "paused", "step_count", "run_to" and "client_connected" are constant 0 in this reply.
    r.hex("current_func", g_debug_current_func_addr)
        .hex("last_store_pc", g_debug_last_store_pc)
        .unum("total_checks", checks)
        .unum("dispatch_count", dispatches)
        .unum("in_exception", in_exc)
        .unum("post_exception_cooldown", cooldown)
        .unum("exception_entries", entries)
        .unum("exception_reentry_blocks", reentry)
        .num("sio_irq_pending", sio.countdown_pending)
        .num("sio_irq_countdown", sio.countdown)
        .hex("sio_stat", sio.stat, 4)
        .hex("sio_ctrl", sio.ctrl, 4)
        .num("sio_card_active", sio.card_busy)
        .hex("i_stat", i_stat)
        .hex("i_mask", i_mask)
        .hex("async_rfe_resume_pc", g_async_rfe_resume_pc)
        .hex("dirty_safe_resume_pc", g_dirty_safe_resume_pc)
        .num("async_rfe_set", g_async_rfe_resume_pc != 0 ? 1 : 0)
        .unum("async_rfe_fire", g_async_rfe_fire_count)
        .unum("reach_dirty", g_sentinel_reach_dirty)
        .unum("reach_traps", g_sentinel_reach_traps)
        .hex("reach_async", g_sentinel_reach_async)
        .unum("dirty_ram_blocks", g_dirty_ram_blocks_run)
        .unum("dirty_ram_insns", g_dirty_ram_insns_run)
        .unum("dirty_ram_aborts", g_dirty_ram_aborts)
        .unum("dirty_ram_guard_yields", g_dirty_ram_guard_yields)
        .unum("slice_fired", g_slice_fired)
        .unum("slice_irq_taken", g_slice_irq_taken)
        .hex("slice_block", g_slice_last_block)
        .hex("slice_first_pc", g_slice_last_first_pc)
        .hex("slice_first_insn", g_slice_last_first_insn)
        .hex("slice_committed", g_slice_last_committed)
        .hex("slice_istat", g_slice_last_istat)
        .hex("slice_imask", g_slice_last_imask)
        .hex("slice_sr", g_slice_last_sr)
        .num("slice_entry_deliverable", g_slice_entry_deliverable)
        .unum("fn_entry_total", total)
        .unum("sio_irq_total", sio_irq_total)
        .unum("sio_byte_seq", sio_bytes)
        .unum("mc_max_state", sio_get_mc_max_state())
        .unum("mc_aborts", sio_get_mc_abort_count())
        .unum("mc_read_done", sio_get_mc_read_done())
        .unum("tx_writes", sio_get_tx_writes())
        .unum("psx_cycle_count", psx_get_cycle_count())
        .unum("frame_count", s_frame_count)
        .num("paused", 0)
        .num("step_count", 0)
        .num("run_to", 0)
        .num("client_connected", 0)
        .num("window", window)
        .hex("recent_func_min", fmin)
        .hex("recent_func_max", fmax)
        .unum("recent_total", examined)
        .unum("pczero_count", g_pczero_count)
        .hex("pczero_addr", g_pczero_addr)
        .hex("pczero_ra", g_pczero_ra)
        .num("pczero_in_exc", g_pczero_in_exc)
        .hex("pczero_async_rfe", g_pczero_async_rfe)
        .hex("pczero_dirty_safe", g_pczero_dirty_safe)
        .unum("nestgate_depth", g_nestgate_depth)
        .unum("nestgate_rfepend", g_nestgate_rfepend)
        .unum("nestgate_escreason", g_nestgate_escreason)
        .unum("nestgate_iec", g_nestgate_iec)
        .begin_list("hist");
    // The rows are in descending order, so a reply that reaches the limit loses the least frequent
    // functions first.
    for (int i = 0; i < n && r.size() <= kHistLimit; ++i)
        r.begin_object().hex("func", hist[i].func).unum("count", hist[i].count).end();
}

}  // namespace

// The null pair ends the table, so new commands go above it.
const DbgCommand kDbgInterpCommands[] = {
    {"ra_load_watch", handle_ra_load_watch},
    {"insn_freeze_snapshot", handle_insn_freeze_snapshot},
    {"s3_smear_watch", handle_s3_smear_watch},
    {"insn_freeze_target", handle_insn_freeze_target},
    {"insn_freeze_status", handle_insn_freeze_status},
    {"insn_freeze", handle_insn_freeze},
    {"dirty_insn_gate", handle_dirty_insn_gate},
    {"dirty_block_dump_file", handle_dirty_block_dump_file},
    {"dirty_insn_dump_file", handle_dirty_insn_dump_file},
    {"dirty_insn_log", handle_dirty_insn_log},
    {"dirty_flow_log", handle_dirty_flow_log},
    {"dirty_block_log", handle_dirty_block_log},
    {"dirty_ram_unsupported", handle_dirty_ram_unsupported},
    {"dirty_ram_stats", handle_dirty_ram_stats},
    {"freeze_check", handle_freeze_check},
    {nullptr, nullptr},
};
