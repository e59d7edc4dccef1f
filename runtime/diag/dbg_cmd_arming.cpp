// Debug commands that arm the server's watch and trace machinery: the interpreter's call/return
// window, the function-entry trace, the I/O read-trace and write-trace ranges, the PC probes, the
// cycle watch, the byte watchpoints and the one-shot dirty-address break. They only set state; the
// hooks and the dump commands act on it.
#include <algorithm>
#include <cstring>

#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/interp/interp_watch.h"

namespace {

// Drops the top three address bits, so the cached and uncached views of a location compare equal:
// 0x80044580 and 0xA0044580 both become 0x00044580.
inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;
inline constexpr int kProbeSamplesDefault = 32;
inline constexpr int kCycHitsDefault = 16;
inline constexpr size_t kPcsText = 512;
// The room allowed for one call/return entry when the dump limits the size of its reply.
inline constexpr size_t kCallretEntryBytes = 512;
inline constexpr int kPresets = 5;
// The longest preset sets the row length, and shorter rows are filled up with 0.
inline constexpr int kPresetMax = 9;
// The PCs of an intro sequence the probe presets watch, fixed in the program's data.
constexpr uint32_t kProbePresets[kPresets][kPresetMax] = {
    {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10, 0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8},
    {0x80044580, 0x800440A0, 0x80044120, 0x80044154, 0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4, 0},
    {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590, 0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8, 0},
    {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580, 0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4},
    {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C, 0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580, 0},
};
constexpr char kEmptyWindowNote[] = "empty window (hi <= lo) - NOT recording";
constexpr char kLoWithoutHiNote[] =
    "pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged";
constexpr char kLegacyDisarmNote[] = "disarmed (legacy lo=0 spelling; prefer disarm=true)";

// "disarm" as an integer or the JSON word true.
bool disarm_field(const char* request)
{
    // An integer is tried first, and any nonzero value counts as a request to disarm.
    if (json_get_int(request, "disarm", 0) != 0)
        return true;
    char text[8];
    return json_get_str(request, "disarm", text, sizeof text) != nullptr && std::strcmp(text, "true") == 0;
}

// Resetting the sequence also makes the recorded entries unreachable for the dump, so a client
// must read them before it disarms.
void callret_disarm()
{
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
}

// One command with four uses, tested in this order: a disarm request wins over any window, lo with
// hi sets the window, lo alone is the old way to disarm or an error, and anything else, hi alone
// included, dumps the ring.
void handle_callret_watch(int id, const char* request)
{
    uint32_t lo = 0, hi = 0;
    const bool has_lo = json_get_hex(request, "lo", &lo);
    const bool has_hi = json_get_hex(request, "hi", &hi);
    if (disarm_field(request)) {
        callret_disarm();
        DbgReply(id).boolean("armed", false).hex("lo", 0).hex("hi", 0);
        return;
    }
    // A new window starts a new recording, because the sequence returns to 0. An empty window is
    // stored too, but the reply then says it is not armed and carries a note.
    if (has_lo && has_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        g_callret_seq = 0;
        DbgReply r(id);
        r.hex("lo", lo).hex("hi", hi).boolean("armed", callret_armed() != 0);
        if (!callret_armed())
            r.str("note", kEmptyWindowNote);
        return;
    }
    // Only lo equal to 0 is accepted without hi. Any other value leaves the window alone, and the
    // reply shows the one still in force.
    if (has_lo) {
        if (lo == 0) {
            callret_disarm();
            DbgReply(id).boolean("armed", false).hex("lo", 0).hex("hi", 0).str("note", kLegacyDisarmNote);
            return;
        }
        // Put together by hand because this error also reports the current window. The head stays
        // under 120 characters even with the longest id, so the buffer does not cut it.
        char head[200];
        std::snprintf(head, sizeof head,
                      "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
                      "\"note\":\"",
                      id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
        debug_server_send_fmt("%s%s\"}", head, kLoWithoutHiNote);
        return;
    }
    // Until the ring has filled, only the entries written so far exist. Starting at the sequence
    // minus this number lists them oldest first.
    const uint64_t n = g_callret_seq < kCallretRingSize ? g_callret_seq : kCallretRingSize;
    DbgReply r(id);
    r.boolean("armed", callret_armed() != 0)
        .hex("lo", g_callret_lo)
        .hex("hi", g_callret_hi)
        .unum("total", g_callret_seq)
        .begin_list("entries");
    // The second condition bounds the text to 512 bytes for each entry plus one share for the
    // head, so long entries end the list early.
    for (uint64_t s = g_callret_seq - n; s < g_callret_seq && r.size() < (n + 1) * kCallretEntryBytes; ++s) {
        const CallretRecord& e = g_callret_ring[s % kCallretRingSize];
        r.begin_object()
            .unum("cyc", e.cyc)
            .unum("f", e.f)
            .hex("pc", e.pc)
            .hex("tgt", e.tgt)
            .unum("path", e.path)
            .hex("sp_b", e.sp_b)
            .hex("ra_b", e.ra_b)
            .hex("s0_b", e.s0_b)
            .hex("s3_b", e.s3_b)
            .hex("pc_a", e.pc_a)
            .hex("ra_a", e.ra_a)
            .hex("sp_a", e.sp_a)
            .hex("s0_a", e.s0_a)
            .hex("s3_a", e.s3_a)
            .hex("v0_a", e.v0_a)
            .unum("bail", e.bail)
            .unum("rfe", e.rfe)
            .unum("esc", e.esc)
            .unum("in_exc", e.in_exc)
            .unum("dstatic", e.dstatic)
            .unum("dblocks", e.dblocks)
            .unum("dexc", e.dexc)
            .hex("last_func", e.last_func)
            .end();
    }
}

// The target is required even to clear: 0 removes what is armed, and another value is armed and
// answered with the number now armed.
void handle_fntrace_arm(int id, const char* request)
{
    uint32_t target = 0;
    if (!json_get_hex(request, "target", &target))
        return dbg_reply_error(id, "missing target");
    if (target == 0) {
        fntrace_arm_clear();
        return dbg_reply_ok(id);
    }
    fntrace_arm(target);
    DbgReply(id).hex("target", target).unum("armed", fntrace_arm_count());
}

// Reads "lo" and "hi" as physical addresses; false (and the error sent) when either is missing.
bool range_fields(int id, const char* request, uint32_t* lo, uint32_t* hi)
{
    // The error reply is sent from here, so a caller that gets false must return without replying
    // again.
    if (!json_get_hex(request, "lo", lo)) {
        dbg_reply_error(id, "missing lo");
        return false;
    }
    if (!json_get_hex(request, "hi", hi)) {
        dbg_reply_error(id, "missing hi");
        return false;
    }
    *lo &= kPhysMask;
    *hi &= kPhysMask;
    return true;
}

// Shared by the read-trace and write-trace lists. A full list is refused before the fields are
// read, and the slot in the reply is the position of the new range.
void append_range(int id, const char* request, DebugRange* ranges, int* count, int max, const char* full)
{
    if (*count >= max)
        return dbg_reply_error(id, full);
    uint32_t lo = 0, hi = 0;
    if (!range_fields(id, request, &lo, &hi))
        return;
    const int slot = (*count)++;
    ranges[slot] = {lo, hi};
    DbgReply(id).num("slot", slot).hex("lo", lo).hex("hi", hi);
}

void handle_rtrace_arm(int id, const char* request)
{
    append_range(id, request, g_dbg.rtrace_ranges, &g_dbg.rtrace_range_count, kDbgRtraceRangeMax, "max ranges reached");
}

void handle_wtrace_add(int id, const char* request)
{
    // The number in the message is plain text and has to follow kDbgWtraceRangeMax if that
    // changes.
    append_range(id, request, g_dbg.wtrace_ranges, &g_dbg.wtrace_range_count, kDbgWtraceRangeMax,
                 "max write-trace ranges reached (64)");
}

// Replaces the whole write-trace list with one range, unlike handle_wtrace_add, which extends it.
void handle_wtrace_range(int id, const char* request)
{
    uint32_t lo = 0, hi = 0;
    if (!range_fields(id, request, &lo, &hi))
        return;
    g_dbg.wtrace_ranges[0] = {lo, hi};
    // Equal bounds empty the list. They are compared after masking, so lo 0x80001000 with hi
    // 0xA0001000 also stops the trace.
    g_dbg.wtrace_range_count = lo == hi ? 0 : 1;
    DbgReply(id).hex("lo", lo).hex("hi", hi);
}

// Starts from a cleared probe, so earlier PCs and samples are gone even when the request turns out
// to be wrong. A preset and an explicit list can be given together, and their PCs add up.
void handle_pc_probe_arm(int id, const char* request)
{
    g_dbg_pc_probe = {};
    g_dbg_pc_probe.sample_max = std::clamp(json_get_int(request, "n", kProbeSamplesDefault), 1, kDbgPcProbeSamplesMax);
    const int preset = json_get_int(request, "qx_intro", 0);
    if (preset != 0) {
        // A nonzero number outside 1 to 5 selects the first preset: 7 uses row 0, though the reply
        // repeats the 7.
        const int which = preset >= 1 && preset <= kPresets ? preset : 1;
        for (uint32_t pc : kProbePresets[which - 1])
            pc_probe_add(pc);
    }
    char pcs[kPcsText];
    if (json_get_str(request, "pcs", pcs, sizeof pcs) != nullptr && pcs[0] != '\0')
        pc_probe_parse_list(pcs);
    if (g_dbg_pc_probe.n_pcs == 0)
        return dbg_reply_error(id, "pc_probe_arm needs pcs=... and/or qx_intro=1..5");
    // Set last, once the PC list and the sample limit are in place. The error return above leaves
    // the probe disarmed.
    g_dbg_pc_probe.armed = 1;
    DbgReply(id)
        .num("armed", 1)
        .num("n_pcs", g_dbg_pc_probe.n_pcs)
        .unum("sample_max", uint32_t(g_dbg_pc_probe.sample_max))
        .num("qx_intro", preset);
}

// Arms the cycle watch on a single PC, or on a region when an end is given. Each call discards the
// hits and settings of the one before.
void handle_cyc_watch(int id, const char* request)
{
    uint32_t pc = 0, end = 0;
    if (!json_get_hex(request, "pc", &pc))
        return dbg_reply_error(id, "cyc_watch requires pc");
    // The end is optional, so the result is not tested, and 0 stands for no region.
    json_get_hex(request, "end", &end);
    DbgCycWatch& w = g_dbg_cyc_watch;
    w = {};
    w.anchor = pc;
    w.anchor_phys = pc & kPhysMask;
    w.end = end;
    w.end_phys = end & kPhysMask;
    w.max_hits = std::clamp(json_get_int(request, "n", kCycHitsDefault), 1, kDbgCycWatchHitsCap);
    w.armed = 1;
    DbgReply(id)
        .hex("anchor", w.anchor)
        .hex("anchor_phys", w.anchor_phys)
        .hex("end", w.end)
        .hex("end_phys", w.end_phys)
        .num("region", w.end_phys != 0 ? 1 : 0)
        .unum("max_hits", uint32_t(w.max_hits));
}

// Takes the first free slot without looking for the same address in the others, so a repeated
// request uses up a second slot.
void handle_watch(int id, const char* request)
{
    uint32_t addr = 0;
    if (!json_get_hex(request, "addr", &addr))
        return dbg_reply_error(id, "missing addr");
    for (int i = 0; i < kDbgWatchpoints; ++i) {
        if (g_dbg.watch_enabled[i])
            continue;
        g_dbg.watch_addr[i] = addr;
        // The current value is stored before the slot is enabled, which gives later comparisons a
        // starting point and keeps the arming itself from looking like a change.
        g_dbg.watch_last[i] = uint8_t(psx_read_byte(addr));
        g_dbg.watch_enabled[i] = 1;
        DbgReply(id).num("slot", i).hex("addr", addr);
        return;
    }
    dbg_reply_error(id, "all watchpoint slots full (max 8)");
}

// Arms the break for one address range, taken as given without masking, so it must be in the form
// of the addresses it is compared with. An empty or reversed range is refused and leaves the
// earlier break in place.
void handle_dirty_break_range(int id, const char* request)
{
    uint32_t lo = 0, hi = 0;
    if (!json_get_hex(request, "lo", &lo))
        return dbg_reply_error(id, "missing lo");
    if (!json_get_hex(request, "hi", &hi))
        return dbg_reply_error(id, "missing hi");
    if (lo >= hi)
        return dbg_reply_error(id, "invalid range");
    // The hit count is carried over the reset, so it keeps adding up when the break is armed
    // again.
    const uint64_t hits = g_dbg_dirty_break.hits;
    g_dbg_dirty_break = {};
    g_dbg_dirty_break.hits = hits;
    g_dbg_dirty_break.lo = lo;
    g_dbg_dirty_break.hi = hi;
    g_dbg_dirty_break.active = 1;
    DbgReply(id).boolean("active", true).hex("lo", lo).hex("hi", hi);
}

}  // namespace

// Here wtrace_arm and wtrace_add are two names for the same handler. The null pair marks the end
// and must stay last.
const DbgCommand kDbgArmingCommands[] = {
    {"fntrace_arm", handle_fntrace_arm},
    {"watch", handle_watch},
    {"wtrace_arm", handle_wtrace_add},
    {"wtrace_range", handle_wtrace_range},
    {"wtrace_add", handle_wtrace_add},
    {"cyc_watch", handle_cyc_watch},
    {"pc_probe_arm", handle_pc_probe_arm},
    {"rtrace_arm", handle_rtrace_arm},
    {"dirty_break_range", handle_dirty_break_range},
    {"callret_watch", handle_callret_watch},
    {nullptr, nullptr},
};
