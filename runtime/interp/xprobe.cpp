/*
 * Checks native calls made for interpreted code against a short address list and records each hit
 * twice: added to the current frame's summary, and in full in a longer ring.
 * dirty_ram_xprobe_call_note carries the whole path: filter, summary, detail, then the threshold
 * test. The list and the thresholds load separately from environment switches on first need,
 * unless a setter has already marked them as read. The JSON dump walks both rings oldest first,
 * and dirty_ram_xprobe_reset goes back to the unread, unallocated state.
 */
#include "runtime/core/debug_words.h"
#include "runtime/core/fatal_halt.h"
#include "runtime/interp/xprobe.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/env_switch.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/host_stack.h"
#include "runtime/interp/interp_site_counters.h"
#include "runtime/interp/interp_state.h"

namespace {

inline constexpr size_t kBytesPerKb = 1024;
const char* const kTripMessage =
    "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold — see xprobe rings)";

platform::EnvSwitch s_watch_switch("PSX_XPROBE_WATCH");
platform::EnvSwitch s_frame_trip_switch("PSX_XPROBE_FRAME_TRIP");
platform::EnvSwitch s_stack_switch("PSX_XPROBE_STK_KB");
platform::EnvSwitch s_warmup_switch("PSX_XPROBE_WARMUP");

// Frames without a watched crossing leave no entry, so neighbouring entries may lie many frames
// apart.
struct Summary {
    uint64_t frame;
    uint32_t crossings;
    int32_t max_depth;
    uint32_t max_stack_kb;
    uint32_t hot_entry_count;
};

struct Detail {
    uint64_t cycle;
    uint64_t frame;
    uint32_t src, target, sp, ra, a0;
    uint32_t stack_kb;
    int32_t depth;
    uint32_t i_stat, i_mask, site;
};

uint32_t s_watched[kXprobeMaxWatched];
uint32_t s_watch_count = 0;
// Also set by dirty_ram_xprobe_watch_set, so a list emptied by hand stays empty instead of being
// filled from the environment.
bool s_watch_read = false;
bool s_thresholds_read = false;
uint32_t s_frame_trip = 0;
uint32_t s_stack_trip_kb = 0;
uint64_t s_warmup = 0;
bool s_tripped = false;

// Rings, allocated by the first watched crossing.
std::unique_ptr<Summary[]> s_summary;
std::unique_ptr<Detail[]> s_detail;
uint64_t s_summary_seq = 0;  // summaries begun
uint64_t s_detail_seq = 0;

void read_watch_switch()
{
    s_watch_read = true;
    const std::string& text = s_watch_switch.text();
    const char* p = text.c_str();
    // Base 0 lets strtoul tell hex by 0x and octal by a leading 0. In "0x100,512" the first call
    // stops at the comma, the comma converts nothing and is stepped over, and the next call gives
    // 512. Numbers past the 32nd are ignored.
    while (*p != '\0' && s_watch_count < kXprobeMaxWatched) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) {
            ++p;  // a separator
            continue;
        }
        s_watched[s_watch_count++] = psx_phys(uint32_t(v));
        p = end;
    }
}

void read_threshold_switches()
{
    s_thresholds_read = true;
    s_frame_trip = uint32_t(s_frame_trip_switch.number(0));
    s_stack_trip_kb = uint32_t(s_stack_switch.number(0));
    s_warmup = uint64_t(s_warmup_switch.number(0));
}

bool watched(uint32_t phys)
{
    if (!s_watch_read)
        read_watch_switch();
    for (uint32_t i = 0; i < s_watch_count; ++i)
        if (s_watched[i] == phys)
            return true;
    return false;
}

// Compares only with the newest entry, so a frame number that changes in either direction begins a
// new one. It allocates both rings, so it must run before anything is written to s_detail.
Summary& current_summary(uint64_t frame)
{
    if (s_summary == nullptr) {
        s_summary = std::make_unique<Summary[]>(kXprobeSummaryRing);
        s_detail = std::make_unique<Detail[]>(kXprobeDetailRing);
    }
    // The sequence counts entries begun, so the newest is one behind it: with 513 begun, it is in
    // slot 512 % 512 = 0, where it replaced the oldest.
    Summary* s = s_summary_seq == 0 ? nullptr : &s_summary[(s_summary_seq - 1) % kXprobeSummaryRing];
    if (s == nullptr || s->frame != frame) {
        s = &s_summary[s_summary_seq++ % kXprobeSummaryRing];
        *s = Summary{frame, 0, 0, 0, 0};
    }
    return *s;
}

void append_ring_json(std::string& out, const char* name, uint64_t seq, uint32_t size, bool summary)
{
    out += ",\"";
    out += name;
    out += "\":[";
    // After 600 summaries in a ring of 512, first is 88: slots 88 to 511 are printed, then 0 to
    // 87.
    const uint64_t first = seq > size ? seq - size : 0;
    // A detail record with every number at its widest stays under 250 characters; added fields
    // must still fit, or snprintf cuts the JSON.
    char line[320];
    for (uint64_t i = first; i < seq; ++i) {
        if (summary) {
            const Summary& s = s_summary[i % size];
            std::snprintf(line, sizeof line, "%s{\"frame\":%llu,\"crossings\":%u,\"max_depth\":%d,\"max_stack_kb\":%u,\"hot\":%u}",
                          i == first ? "" : ",", static_cast<unsigned long long>(s.frame), s.crossings, s.max_depth,
                          s.max_stack_kb, s.hot_entry_count);
        } else {
            const Detail& d = s_detail[i % size];
            std::snprintf(line, sizeof line,
                          "%s{\"cycle\":%llu,\"frame\":%llu,\"src\":%u,\"target\":%u,\"sp\":%u,\"ra\":%u,\"a0\":%u,"
                          "\"stack_kb\":%u,\"depth\":%d,\"i_stat\":%u,\"i_mask\":%u,\"site\":%u}",
                          i == first ? "" : ",", static_cast<unsigned long long>(d.cycle), static_cast<unsigned long long>(d.frame),
                          d.src, d.target, d.sp, d.ra, d.a0, d.stack_kb, d.depth, d.i_stat, d.i_mask, d.site);
        }
        out += line;
    }
    out += "]";
}

}  // namespace

void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t src, uint32_t kind)
{
    if (!watched(psx_phys(target)))
        return;
    if (!s_thresholds_read)
        read_threshold_switches();
    const uint64_t frame = debug_frame_count();
    Summary& s = current_summary(frame);
    const uint32_t stack_kb =
        uint32_t(psx_host_stack_used(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))) / kBytesPerKb);
    ++s.crossings;
    if (g_mixed_depth > s.max_depth)
        s.max_depth = g_mixed_depth;
    if (stack_kb > s.max_stack_kb)
        s.max_stack_kb = stack_kb;
    // Compared as passed, unlike the watch test above, which uses the physical form.
    if (target == kInterpHotEntry)
        ++s.hot_entry_count;
    // Stored before the threshold test, so the ring already holds the crossing that trips it.
    s_detail[s_detail_seq++ % kXprobeDetailRing] =
        Detail{psx_get_cycle_count(), frame, src, target, cpu->gpr[kPsxRegSp], cpu->gpr[kPsxRegRa], cpu->gpr[kPsxRegA0],
               stack_kb, g_mixed_depth, i_stat, i_mask, kind};
    // Both limits are exclusive: a frame trip of 100 lets 100 crossings pass and trips on the
    // 101st. stack_kb is rounded down, so a limit of 64 trips from 65 full KiB.
    const bool over = (s_frame_trip != 0 && s.crossings > s_frame_trip) || (s_stack_trip_kb != 0 && stack_kb > s_stack_trip_kb);
    if (!s_tripped && over && frame >= s_warmup) {
        // Only dirty_ram_xprobe_reset clears this, so arming new thresholds after a trip does not
        // allow a second one.
        s_tripped = true;
        psx_fatal_halt(kTripMessage);
    }
}

void dirty_ram_xprobe_watch_set(const uint32_t* phys, uint32_t count)
{
    s_watch_read = true;
    s_watch_count = count < kXprobeMaxWatched ? count : kXprobeMaxWatched;
    for (uint32_t i = 0; i < s_watch_count; ++i)
        s_watched[i] = psx_phys(phys[i]);
}

uint32_t dirty_ram_xprobe_watch_get(uint32_t index)
{
    if (!s_watch_read)
        read_watch_switch();
    return index < s_watch_count ? s_watched[index] : 0;
}

uint32_t dirty_ram_xprobe_watch_count()
{
    if (!s_watch_read)
        read_watch_switch();
    return s_watch_count;
}

void dirty_ram_xprobe_arm(uint32_t frame_trip, uint32_t stk_kb, uint64_t warmup)
{
    // Keeps the first watched crossing from replacing these values with the environment's.
    s_thresholds_read = true;
    s_frame_trip = frame_trip;
    s_stack_trip_kb = stk_kb;
    s_warmup = warmup;
}

std::string dirty_ram_xprobe_json()
{
    char head[192];
    // Thresholds are printed as they stand, so they read 0 until a watched crossing or an arm call
    // has set them.
    std::snprintf(head, sizeof head, "{\"frame_trip\":%u,\"stk_kb\":%u,\"warmup\":%llu,\"tripped\":%s,\"watched\":[",
                  s_frame_trip, s_stack_trip_kb, static_cast<unsigned long long>(s_warmup), s_tripped ? "true" : "false");
    std::string out = head;
    for (uint32_t i = 0; i < dirty_ram_xprobe_watch_count(); ++i) {
        if (i != 0)
            out += ',';
        out += std::to_string(s_watched[i]);
    }
    out += "]";
    if (s_summary != nullptr) {
        append_ring_json(out, "summary", s_summary_seq, kXprobeSummaryRing, true);
        append_ring_json(out, "detail", s_detail_seq, kXprobeDetailRing, false);
    } else {
        out += ",\"summary\":[],\"detail\":[]";
    }
    out += "}";
    return out;
}

void dirty_ram_xprobe_reset()
{
    s_watch_switch.reload();
    s_frame_trip_switch.reload();
    s_stack_switch.reload();
    s_warmup_switch.reload();
    s_watch_count = 0;
    s_watch_read = false;
    s_thresholds_read = false;
    s_frame_trip = s_stack_trip_kb = 0;
    s_warmup = 0;
    s_tripped = false;
    // The rings and their sequences must be cleared together: current_summary allocates on a null
    // ring and takes sequence 0 to mean there is no newest entry.
    s_summary.reset();
    s_detail.reset();
    s_summary_seq = s_detail_seq = 0;
}
