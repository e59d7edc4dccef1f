// Debug commands that expose the statistics and switches other parts of the runtime keep for
// diagnosis: the liveness probe, kernel-body verification, the call-entry and host-stack profiles,
// the crossing probe, lockstep comparisons, game options, Vulkan timings, input-to-present latency,
// text translation, idle skipping, CD-ROM warm routes, the vsync-query shortcut, data shards and the
// event ring. Most insert the owner's JSON text into their reply unchanged.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/diag/debug_host_view.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/core/event_ring.h"
#include "runtime/diag/latency_ring.h"
#include "runtime/hle/data_shards.h"
#include "runtime/hle/load_accel.h"
#include "runtime/interp/lockstep.h"
#include "runtime/interp/xprobe.h"

namespace {

// Answers debug requests by letting the module that owns a statistic describe itself and passing
// that text on. Many handlers give a writer function a buffer through writer_text, which turns the
// reported length into a string, and place the result in the reply. Switches and windows in a
// request are applied before the reply is built, so the answer already reflects them. Writers
// supplied by the host are reached through view() and may be missing.
inline constexpr int kAbsent = -1;
inline constexpr size_t kCeProfileBytes = 48 * 1024;
inline constexpr size_t kStackProfileBytes = 24 * 1024;
inline constexpr size_t kGameOptionsBytes = 3072;
inline constexpr size_t kVkPerfBytes = 48 * 1024;
inline constexpr size_t kLatencySummaryBytes = 2 * 1024;
inline constexpr size_t kLatencyFramesBytes = 16 * 1024;
inline constexpr size_t kXlateBytes = 1024 * 1024;
inline constexpr size_t kLockstepBytes = 4096;
inline constexpr size_t kLockstepFuncBytes = 8192;
inline constexpr size_t kMembersBytes = 512;
inline constexpr size_t kShardBytes = 1024;
inline constexpr size_t kTargetsText = 512;
inline constexpr size_t kSubText = 32;
inline constexpr size_t kWatchListLimit = 743;
// Length of one quoted eight-digit address with its comma, 13 characters, plus the terminator that
// sizeof counts: 14.
inline constexpr size_t kWatchItemChars = sizeof "\"0x00000000\",";
inline constexpr int kVkPerfDefault = 60;
inline constexpr int kLatencyWindowDefault = 240;
inline constexpr int kLatencyCountDefault = 120;
inline constexpr int kEventTailDefault = 64;
inline constexpr int kEventTailMax = 4000;
inline constexpr int kEventBytesPerEntry = 256;
inline constexpr char kNoTargetsNote[] =
    "no targets watched - the xprobe watched dump will be empty regardless of what the game calls; pass "
    "targets=0x... to watch";

// The result can be null and a view can lack single writers, so handlers test both before a call.
const DebugHostView* view() { return debug_server_host_view(); }

// A writer's text in a buffer of the given size, cut at the length it reports.
template <typename Write>
std::string writer_text(size_t size, Write write)
{
    std::vector<char> buf(size, '\0');
    int n = write(buf.data(), int(size));
    if (n < 0)
        n = 0;
    // A writer may report the length it wanted, as snprintf does. With size 512 and a reported
    // 600, the text is cut to 511 characters. size must be at least 1, or this would give -1.
    if (size_t(n) >= size)
        n = int(size) - 1;
    return std::string(buf.data(), size_t(n));
}

// A switch applied only for exactly 0 or 1.
bool switch_value(const char* request, const char* name, int* value)
{
    *value = json_get_int(request, name, kAbsent);
    // The conversion turns -1 into a very large number, so an absent field fails the test just
    // like 2 or -7. value is written in either case, so callers must use it only after a true
    // result.
    return unsigned(*value) < 2;
}

void handle_ping(int id, const char*)
{
    uint32_t unique = 0;
    psx_unknown_dispatch_targets(&unique);
    DbgReply(id)
        .unum("frame", s_frame_count)
        .unum("dispatch_miss_total", crash_trace_unknown_seq_get())
        .unum("dispatch_miss_unique", unique);
}

void handle_kernel_bless(int id, const char*)
{
    KernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    DbgReply(id)
        .unum("entries", s.bodies)
        .unum("clean", s.verified)
        .unum("mismatch", s.mismatched)
        .unum("native_hits", s.native_hits)
        .unum("verifies", s.verifies)
        .unum("invalidations", s.invalidations);
}

void handle_ce_profile(int id, const char*)
{
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid through the raw() call.
    DbgReply(id).raw("ce", writer_text(kCeProfileBytes, ce_profile_json).c_str());
}

void handle_xprobe(int id, const char*) { DbgReply(id).raw("xprobe", dirty_ram_xprobe_json().c_str()); }

void handle_xprobe_arm(int id, const char* request)
{
    const int trip = json_get_int(request, "frame_trip", 0);
    const int stk = json_get_int(request, "stk_kb", 0);
    const int warmup = json_get_int(request, "warmup", 0);
    // Fields left out are passed as 0, not as a request to keep the old value. warmup goes through
    // uint32_t first, so -1 becomes 4294967295 and not a 64-bit value with all bits set; the reply
    // repeats the signed numbers of the request.
    dirty_ram_xprobe_arm(uint32_t(trip), uint32_t(stk), uint64_t(uint32_t(warmup)));
    DbgReply(id).num("frame_trip", trip).num("stk_kb", stk).num("warmup", warmup);
}

// Without targets it reports the current list and changes nothing. With targets it hands over the
// whole parsed list, which is empty for a text without tokens.
void handle_xprobe_watch(int id, const char* request)
{
    char text[kTargetsText];
    if (json_get_str(request, "targets", text, sizeof text) != nullptr) {
        uint32_t targets[kXprobeMaxWatched];
        uint32_t n = 0;
        char* save = nullptr;
        // Base 0 lets the prefix choose the number format: 0x10 is 16, 010 is 8 and 10 is 10; a
        // word that is no number gives 0. Tokens past kXprobeMaxWatched are left out.
        for (char* tok = strtok_r(text, ", \t\n;", &save); tok != nullptr && n < kXprobeMaxWatched;
             tok = strtok_r(nullptr, ", \t\n;", &save))
            targets[n++] = uint32_t(std::strtoul(tok, nullptr, 0));
        dirty_ram_xprobe_watch_set(targets, n);
    }
    const uint32_t count = dirty_ram_xprobe_watch_count();
    DbgReply r(id);
    r.unum("count", count).begin_list("watching");
    // The list stops growing once its text passes the limit.
    size_t listed = 0;
    // The check uses the sum before the next item is added: 53 items make 742, still within 743,
    // so a 54th is written and the loop stops at 756. count keeps the full number.
    for (uint32_t i = 0; i < count && listed <= kWatchListLimit; ++i) {
        listed += kWatchItemChars;
        r.item_hex(dirty_ram_xprobe_watch_get(i));
    }
    r.end();
    if (count == 0)
        r.str("note", kNoTargetsNote);
}

void handle_stack_profile(int id, const char*)
{
    const DebugHostView* v = view();
    const std::string text = v != nullptr && v->stack_profile_json != nullptr
                                 ? writer_text(kStackProfileBytes, v->stack_profile_json)
                                 : std::string();
    DbgReply(id).raw("sp", text.c_str());
}

void handle_game_options(int id, const char*)
{
    const DebugHostView* v = view();
    const std::string text = v != nullptr && v->game_options_json != nullptr
                                 ? writer_text(kGameOptionsBytes, v->game_options_json)
                                 : std::string();
    DbgReply(id).raw("go", text.c_str());
}

void handle_vk_perf(int id, const char* request)
{
    const int count = json_get_int(request, "count", kVkPerfDefault);
    const DebugHostView* v = view();
    // Stays in place when the host has no writer, so the answer is an empty list, where the other
    // host commands pass an empty text.
    std::string text = "[]";
    if (v != nullptr && v->vk_perf_json != nullptr)
        text = writer_text(kVkPerfBytes, [&](char* buf, int size) { return v->vk_perf_json(buf, size_t(size), count); });
    DbgReply(id).raw("vk_perf", text.c_str());
}

void handle_latency(int id, const char* request)
{
    const int window = json_get_int(request, "window", kLatencyWindowDefault);
    const int raw = json_get_int(request, "raw", 0);
    const int count = json_get_int(request, "count", kLatencyCountDefault);
    DbgReply r(id);
    r.raw("summary", writer_text(kLatencySummaryBytes, [&](char* buf, int size) {
                         return latency_ring_summary_json(buf, size, window);
                     }).c_str());
    // count matters only with raw set; the summary uses window instead.
    if (raw != 0)
        r.raw("frames", writer_text(kLatencyFramesBytes, [&](char* buf, int size) {
                            return latency_ring_dump_json(buf, size, count);
                        }).c_str());
}

void handle_xlate(int id, const char* request)
{
    // The default holds only as long as json_get_str leaves the buffer alone for an absent key.
    char sub[kSubText] = "stats";
    json_get_str(request, "sub", sub, sizeof sub);
    const DebugHostView* v = view();
    std::string text;
    if (v != nullptr && v->xlate_json != nullptr)
        text = writer_text(kXlateBytes, [&](char* buf, int size) { return v->xlate_json(sub, buf, size); });
    DbgReply(id).raw("xlate", text.c_str());
}

void handle_lockstep(int id, const char* request)
{
    const int lo = json_get_int(request, "lo", kAbsent);
    const int hi = json_get_int(request, "hi", kAbsent);
    const int record_only = json_get_int(request, "record_only", kAbsent);
    if (record_only >= 0)
        ls_set_record_only(record_only);
    // Both bounds must be present; lo=100 alone leaves the window as it is. 0 is a valid bound
    // because absence is -1.
    if (lo >= 0 && hi >= 0)
        ls_set_window(lo, hi);
    DbgReply(id).raw("lockstep", writer_text(kLockstepBytes, ls_get_diverge_json).c_str());
}

void handle_lockstep_func(int id, const char* request)
{
    const int lo = json_get_int(request, "lo", kAbsent);
    const int hi = json_get_int(request, "hi", kAbsent);
    const int record_only = json_get_int(request, "record_only", kAbsent);
    if (record_only >= 0)
        ls_func_set_record_only(record_only);
    // The sign test has to come before the casts, since -1 as uint64_t would be the largest
    // possible bound.
    if (lo >= 0 && hi >= 0)
        ls_func_set_window(uint64_t(lo), uint64_t(hi));
    DbgReply(id).raw("lockstep_func", writer_text(kLockstepFuncBytes, ls_get_func_json).c_str());
}

void handle_idle_skip(int id, const char* request)
{
    int enable = 0;
    if (switch_value(request, "enable", &enable))
        g_idle_skip_enabled = enable;
    DbgReply(id)
        .num("enabled", g_idle_skip_enabled)
        .unum("skips", g_idle_skip_count)
        .unum("cycles_skipped", g_idle_skip_cycles)
        .hex("last_pc", g_idle_skip_last_pc)
        .unum("last_quantum", g_idle_skip_last_quantum);
}

// A reply of "ok" followed by the owner's members.
void members_reply(int id, const std::string& members) { DbgReply(id).members(members.c_str()); }

void handle_warm_cd_route(int id, const char* request)
{
    int enable = 0;
    if (switch_value(request, "enable", &enable))
        cdrom_warm_route_set_enabled(enable);
    const std::string members = writer_text(kMembersBytes, [](char* buf, int size) {
        return cdrom_warm_route_stats_json(buf, size_t(size));
    });
    // This reply ends with an empty line after the object.
    char head[48];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true", id);
    // The comma is left out when the writer gave nothing, which keeps the object valid JSON.
    // members goes in as an argument, so a percent sign in it is not read as a format.
    debug_server_send_fmt("%s%s%s}\n", head, members.empty() ? "" : ",", members.c_str());
}

// Each of the three switches is judged alone: enable=1 with horizon=5 applies the first and
// ignores the second. v can be shared because a rejected value is not passed on.
void handle_vsync_query_hle(int id, const char* request)
{
    int v = 0;
    if (switch_value(request, "enable", &v))
        psx_vsync_query_hle_set_enabled(v);
    if (switch_value(request, "horizon", &v))
        psx_vsync_query_hle_set_horizon_enabled(v);
    if (switch_value(request, "extra", &v))
        psx_vsync_query_hle_set_extra_horizon_enabled(v);
    members_reply(id, writer_text(kMembersBytes, [](char* buf, int size) {
                      return psx_vsync_query_hle_stats_json(buf, size_t(size));
                  }));
}

void handle_data_shards(int id, const char* request)
{
    int enable = 0;
    if (switch_value(request, "enable", &enable))
        ds_set_enabled(enable);
    members_reply(id, writer_text(kShardBytes, [](char* buf, int size) { return ds_stats_json(buf, size_t(size)); }));
}

void handle_event_ring_tail(int id, const char* request)
{
    int n = json_get_int(request, "n", kEventTailDefault);
    n = n <= 0 ? 1 : n > kEventTailMax ? kEventTailMax : n;
    // The buffer grows with the request: 64 entries give 66 * 256 = 16896 bytes, and the maximum
    // of 4000 gives 1024512. n is limited first, so a negative request cannot reach the size_t
    // conversion.
    const size_t size = size_t(n + 2) * kEventBytesPerEntry;
    DbgReply(id).raw("ring", writer_text(size, [&](char* buf, int cap) { return event_ring_dump_json(buf, cap, n); })
                                 .c_str());
}

}  // namespace

// The null pair ends the table and must stay last.
const DbgCommand kDbgStatsCommands[] = {
    {"data_shards", handle_data_shards},
    {"vsync_query_hle", handle_vsync_query_hle},
    {"warm_cd_route", handle_warm_cd_route},
    {"idle_skip", handle_idle_skip},
    {"lockstep", handle_lockstep},
    {"lockstep_func", handle_lockstep_func},
    {"ping", handle_ping},
    {"xlate", handle_xlate},
    {"latency", handle_latency},
    {"vk_perf", handle_vk_perf},
    {"game_options", handle_game_options},
    {"stack_profile", handle_stack_profile},
    {"xprobe", handle_xprobe},
    {"xprobe_arm", handle_xprobe_arm},
    {"xprobe_watch", handle_xprobe_watch},
    {"ce_profile", handle_ce_profile},
    {"kernel_bless", handle_kernel_bless},
    {"event_ring_tail", handle_event_ring_tail},
    {nullptr, nullptr},
};
