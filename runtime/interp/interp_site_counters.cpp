/*
 * Counts entries per frame at three fixed sites and renders the counts as JSON lines. A note
 * either adds to its site's open frame or first files that frame into a ring, so the open frame
 * shows only as cur_frame and cur_count. The report reads the same static counters without a lock
 * and formats each line in one static buffer.
 */
#include "runtime/core/debug_words.h"
#include "runtime/interp/interp_site_counters.h"

#include <cstring>

#include "runtime/core/psx_clock.h"
#include "runtime/core/safe_text.h"

namespace {

inline constexpr int kHistory = 32;
inline constexpr size_t kLineBytes = 2048;  // a site's line with a full history fits

struct FrameCount {
    uint32_t frame, count;
    uint64_t cycle;  // at the frame's last entry
};

struct SiteCounter {
    const char* name;
    uint32_t max_per_frame = 0, cur_frame = 0, cur_count = 0;
    uint64_t last_cycle = 0;
    FrameCount history[kHistory] = {};
    uint32_t history_total = 0;
};

SiteCounter s_dispatch_hot{"dispatch_8001A954"};
SiteCounter s_dispatch_second{"dispatch_80046264"};
SiteCounter s_reentry_hot{"reentry_interp_8001A954"};

// Counts one entry in the current frame; a new frame closes the last one into the history.
void note(SiteCounter& c)
{
    const uint32_t frame = uint32_t(debug_frame_count());
    // Frames without entries leave no record, and the count test keeps a site's first note from
    // filing an empty frame 0.
    if (frame != c.cur_frame && c.cur_count != 0) {
        // The total is not reduced when the ring wraps: the 33rd closed frame finds it at 32 and
        // overwrites slot 0.
        c.history[c.history_total % kHistory] = FrameCount{c.cur_frame, c.cur_count, c.last_cycle};
        ++c.history_total;
        c.cur_count = 0;
    }
    c.cur_frame = frame;
    ++c.cur_count;
    c.last_cycle = psx_get_cycle_count();
    if (c.cur_count > c.max_per_frame)
        c.max_per_frame = c.cur_count;
}

void write_site(SafeText& t, const SiteCounter& c)
{
    t.str("  \"").str(c.name).str("\": {\"max_per_frame\":").u64(c.max_per_frame).str(",\"cur_frame\":");
    t.u64(c.cur_frame).str(",\"cur_count\":").u64(c.cur_count).str(",\"history\":[");
    const uint32_t held = c.history_total < kHistory ? c.history_total : kHistory;
    for (uint32_t i = 0; i < held; ++i) {
        // Oldest first: after 40 closed frames held is 32, so i = 0 reads slot 8 and i = 31 reads
        // slot 7.
        const FrameCount& h = c.history[(c.history_total - held + i) % kHistory];
        t.str(i == 0 ? "{\"f\":" : ",{\"f\":").u64(h.frame).str(",\"n\":").u64(h.count).str(",\"cyc\":");
        t.u64(h.cycle).ch('}');
    }
    t.str("]},\n");
}

}  // namespace

void interp_site_note_dispatch_site(uint32_t pc)
{
    if (pc == kInterpHotEntry)
        note(s_dispatch_hot);
    else if (pc == kInterpSecondDispatchSite)
        note(s_dispatch_second);
}

void interp_site_note_reentry_hot() { note(s_reentry_hot); }

int dirty_ram_re954_json(char* buffer, size_t capacity)
{
    if (buffer == nullptr || capacity == 0)
        return 0;
    // Each line is written whole or not at all, so the report around it stays valid JSON.
    static char s_line[kLineBytes];
    size_t used = 0;
    for (const SiteCounter* c : {&s_dispatch_hot, &s_dispatch_second, &s_reentry_hot}) {
        SafeText line(s_line, sizeof s_line);
        write_site(line, *c);
        // The strict comparison keeps one byte for the terminator; a line that does not fit is
        // skipped, and a later, shorter one may still go in.
        if (used + line.size() < capacity) {
            std::memcpy(buffer + used, s_line, line.size());
            used += line.size();
        }
    }
    buffer[used] = '\0';
    return int(used);
}
