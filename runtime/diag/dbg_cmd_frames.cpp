// Debug commands that report the server's per-frame records and watch points: the frame history and
// its first failed frame, the display-capture ring, the RAM snapshot slots, the capture-freeze frame,
// the dirty-code break, the PC probe and the cycle watch.
#include <algorithm>

#include "runtime/diag/debug_server_internal.h"

namespace {

// Reports frame records and watch-point state by copying server globals straight into a reply;
// capture_freeze is the one command here that can also change what it reports. Frame history is
// addressed by frame number modulo the ring size, so a record counts as belonging to a frame just
// when its stored number agrees. The probe and watch tables are walked up to the smaller of their
// running count and their array size, which keeps a count beyond the array from reading past it.
void handle_history(int id, const char*)
{
    const uint64_t c = g_dbg.history_count;
    DbgReply(id)
        .unum("count", c)
        .unum("oldest", dbg_ring_oldest(c, kDbgFrameHistory))
        .unum("newest", dbg_ring_newest(c));
}

// Scans upwards from the oldest frame held, so the answer is the earliest failure still in the
// ring; an older one may have been overwritten. A missing or empty history gives frame -1, the
// same reply as a history without failures.
void handle_first_failure(int id, const char*)
{
    const uint64_t c = g_dbg.history_count;
    for (uint64_t i = dbg_ring_oldest(c, kDbgFrameHistory); g_dbg.frame_history != nullptr && i < c; ++i) {
        const DbgFrameRecord& f = g_dbg.frame_history[i % kDbgFrameHistory];
        // The number test rejects a slot that holds another frame. A verify of exactly 0 is a
        // failure; other values are passed over.
        if (f.frame == i && f.verify == 0) {
            DbgReply(id).unum("frame", f.frame).unum("diff_count", f.diff_count);
            return;
        }
    }
    DbgReply(id).num("frame", -1).str("message", "no failures found");
}

void handle_display_ring_stats(int id, const char*)
{
    int valid = 0;
    uint64_t oldest = 0, newest = 0;
    if (g_dbg_display_pixels) {
        for (const DbgDisplaySlot& s : g_dbg_display_ring) {
            if (!s.valid)
                continue;
            // The first valid slot seeds both ends, since starting the minimum at 0 would keep it
            // there. Slots with frames 40, 38 and 41 give 38 and 41. With no valid slot both stay
            // 0, so read them together with "valid".
            oldest = valid == 0 ? s.frame : std::min(oldest, s.frame);
            newest = valid == 0 ? s.frame : std::max(newest, s.frame);
            ++valid;
        }
    }
    DbgReply(id)
        .num("capacity", kDbgDisplayRing)
        .num("valid", valid)
        .unum("oldest_frame", oldest)
        .unum("newest_frame", newest);
}

void handle_get_snapshots(int id, const char*)
{
    DbgReply r(id);
    r.begin_list("snapshots");
    for (int i = 0; i < kDbgSnapshotSlots; ++i)
        r.begin_object()
            .num("slot", i)
            .hex("addr", g_dbg.snapshot_addr[i])
            .num("active", g_dbg.snapshot_active[i])
            .end();
}

void handle_capture_freeze(int id, const char* request)
{
    const int frame = json_get_int(request, "frame", -1);
    // Without a frame, or with a negative one, the command just reports the setting. Frame 0 is
    // stored and switches the freeze off, because the test below treats 0 as unset.
    if (frame >= 0)
        g_capture_freeze_frame = uint64_t(frame);
    // The freeze holds from the chosen frame on: for 500, frame 499 reports 0 and frame 500
    // reports 1.
    const bool frozen = g_capture_freeze_frame != 0 && s_frame_count >= g_capture_freeze_frame;
    DbgReply(id)
        .unum("freeze_frame", g_capture_freeze_frame)
        .unum("cur_frame", s_frame_count)
        .num("frozen", frozen ? 1 : 0);
}

// The fields come from the stored break record, except "paused", which is a constant false.
void handle_dirty_break_state(int id, const char*)
{
    const DbgDirtyBreak& b = g_dbg_dirty_break;
    DbgReply(id)
        .boolean("active", b.active != 0)
        .hex("lo", b.lo)
        .hex("hi", b.hi)
        .unum("hits", b.hits)
        .hex("target", b.target)
        .hex("ra", b.ra)
        .hex("a0", b.a0)
        .hex("a1", b.a1)
        .hex("a2", b.a2)
        .hex("a3", b.a3)
        .hex("sp", b.sp)
        .unum("frame", b.frame)
        .boolean("paused", false);
}

void handle_pc_probe_dump(int id, const char*)
{
    const DbgPcProbe& p = g_dbg_pc_probe;
    DbgReply r(id);
    r.num("armed", p.armed)
        .num("n_pcs", p.n_pcs)
        .num("sample_max", p.sample_max)
        .num("samples_n", p.samples_n)
        .begin_list("slots");
    // n_pcs is reported in full above, while the list stops at the slot array's size; the samples
    // below follow the same rule.
    for (int i = 0; i < p.n_pcs && i < kDbgPcProbeSlots; ++i) {
        const DbgPcProbeSlot& s = p.slots[i];
        r.begin_object()
            .hex("pc", s.pc)
            .unum("count", s.count)
            .unum("t0_zero", s.t0_zero)
            .unum("t0_nonzero", s.t0_nonzero)
            .hex("last_t0", s.last_t0)
            .hex("last_fp", s.last_fp)
            .hex("last_v0", s.last_v0)
            .hex("last_mode", s.last_mode)
            .hex("last_depth", s.last_depth)
            .hex("last_ot_base", s.last_ot_base)
            .hex("last_ot_index", s.last_ot_index)
            .unum("last_frame", s.last_frame)
            .end();
    }
    r.end().begin_list("samples");
    for (int i = 0; i < p.samples_n && i < kDbgPcProbeSamplesMax; ++i) {
        const DbgPcProbeSample& s = p.samples[i];
        r.begin_object()
            .hex("pc", s.pc)
            .unum("frame", s.frame)
            .hex("t0", s.t0)
            .hex("fp", s.fp)
            .hex("v0", s.v0)
            .hex("mode", s.mode)
            .hex("depth", s.depth)
            .hex("ot_base", s.ot_base)
            .hex("ot_index", s.ot_index)
            .end();
    }
}

// "region" is derived, being 1 when an end address is set and 0 otherwise.
void handle_cyc_watch_dump(int id, const char*)
{
    const DbgCycWatch& w = g_dbg_cyc_watch;
    DbgReply r(id);
    r.hex("anchor", w.anchor)
        .hex("anchor_phys", w.anchor_phys)
        .hex("end", w.end)
        .hex("end_phys", w.end_phys)
        .num("region", w.end != 0 ? 1 : 0)
        .num("armed", w.armed)
        .num("max_hits", w.max_hits)
        .num("hits", w.hits)
        .begin_list("entries");
    // "hits" may exceed the number of entries listed, because the list ends at the array's
    // capacity.
    for (int i = 0; i < w.hits && i < kDbgCycWatchHitsCap; ++i)
        r.begin_object().unum("hit_index", w.list[i].hit_index).hex("pc", w.list[i].pc).unum("cycles", w.list[i].cycles).end();
}

}  // namespace

const DbgCommand kDbgFrameCommands[] = {
    {"history", handle_history},
    {"first_failure", handle_first_failure},
    {"display_ring_stats", handle_display_ring_stats},
    {"get_snapshots", handle_get_snapshots},
    {"capture_freeze", handle_capture_freeze},
    {"dirty_break_state", handle_dirty_break_state},
    {"pc_probe_dump", handle_pc_probe_dump},
    {"cyc_watch_dump", handle_cyc_watch_dump},
    {nullptr, nullptr},
};
