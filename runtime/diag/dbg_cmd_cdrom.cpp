// Debug commands of loading from disc and of movies: the drive's state and its timing ring, the
// instant-read bursts and their per-frame limit, the CD-ROM DMA log, the host loop's load
// transitions and load turbo with its audio sink, and the movie-skip settings with the MDEC and XA
// counters. "turbo_loads", "turbo_audio_sink" and "cdrom_instant_rate" also change behaviour.
#include <algorithm>

#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/diag/debug_host_view.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/dma/dma_diag.h"
#include "runtime/mdec/mdec.h"
#include "runtime/sio/sio.h"

namespace {

// Reports how disc loading progresses by printing snapshots and by walking logs that are addressed
// by a running sequence number. The log walks start a limited distance before the total and run up
// to it, and the disc logs can be narrowed to an LBA range. Values owned by the host loop are
// reached through the pointers of DebugHostView, and where the view or the tested pointer is
// missing the reply keeps its zero defaults. Commands that change a setting apply it first and
// then read it back, so the reply shows the value in force.
inline constexpr int kTimingTailDefault = 1024;
inline constexpr int kBurstsDefault = 32;
inline constexpr int kBurstsMax = 128;
inline constexpr int kReadLogTailDefault = 256;
// Upper limit on how far back handle_cd_read_log scans, whatever tail is asked for.
inline constexpr uint64_t kReadLogWindow = 65536;
inline constexpr int kReadLogMaxDefault = 65536;
inline constexpr int kTransitionsDefault = 128;
inline constexpr int kTransitionsMax = 512;
inline constexpr size_t kTimingStatsJson = 2048;
inline constexpr int32_t kLbaOffset = 150;  // sectors before LBA 0 (two seconds)
inline constexpr int32_t kSectorsPerSecond = 75;
inline constexpr int32_t kSecondsPerMinute = 60;
// 75 * 60 = 4500. For LBA 10000 the offset gives 10150: 10150 / 4500 is minute 2, 10150 / 75 = 135
// and 135 % 60 is second 15, and 10150 % 75 is sector 25.
inline constexpr int32_t kSectorsPerMinute = kSectorsPerSecond * kSecondsPerMinute;

void handle_cdrom_state(int id, const char*)
{
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    // The read position as minute, second and sector of the LBA.
    const int32_t msf_lba = s.read_lba + kLbaOffset;
    // "read_msf" is computed from the LBA, whereas "seek_msf" prints the three stored seek fields
    // without conversion.
    DbgReply r(id);
    r.unum("seq", s.trace_seq)
        .num("has_disc", s.disc_present)
        .unum("index", s.index_reg)
        .hex("stat", s.stat_reg, 2)
        .hex("request", s.request_reg, 2)
        .hex("irq_enable", s.irq_enable, 2)
        .hex("irq_flag", s.irq_flag, 2)
        .hex("mode", s.mode_reg, 2)
        .num("param_count", s.param_count)
        .num("response_read", s.response_read)
        .num("response_count", s.response_count)
        .unum("sector_available", s.slot_unread)
        .unum("sector_read_pos", s.slot_pos)
        .unum("sector_size", s.slot_size)
        .num("reading", s.reading)
        .begin_list("read_msf")
        .item_num(msf_lba / kSectorsPerMinute)
        .item_num(msf_lba / kSectorsPerSecond % kSecondsPerMinute)
        .item_num(msf_lba % kSectorsPerSecond)
        .end()
        .hex("read_cmd", s.read_cmd, 2)
        .num("read_delay", s.read_delay)
        .num("read_hold_cycles", 0)
        .num("read_hold_events", 0)
        .unum("int1_pended", s.int1_deferred)
        .unum("int1_lost", s.int1_lost)
        .unum("int1_pending_now", s.pending_dataready)
        .unum("accel_consumer_waits", s.consumer_waits)
        .unum("accel_consumer_wait_cycles", s.consumer_wait_cycles)
        .unum("ring_starved", s.starved_reads)
        .unum("ring_dropped", s.dropped_sectors)
        .unum("filter_file", s.filter_file)
        .unum("filter_channel", s.filter_channel)
        .unum("muted", s.cd_muted)
        .begin_list("seek_msf")
        .item_num(s.seek_min)
        .item_num(s.seek_sec)
        .item_num(s.seek_sect)
        .end()
        .begin_object("pending")
        .hex("cmd", s.pending_cmd, 2)
        .num("active", s.pending_active)
        .num("delay", s.pending_remaining)
        .num("phase", s.pending_phase)
        .end()
        .begin_object("last_sector")
        .num("lba", s.last_sector_lba)
        .unum("size", s.last_sector_size)
        .num("frame", s.last_sector_frame)
        .hex("mode", s.last_sector_mode, 2)
        .unum("have_raw", s.last_sector_have_raw)
        .end()
        .hex("i_stat", s.i_stat);
}

void handle_cdrom_timing(int id, const char* request)
{
    // The reset runs before the statistics are gathered, so the reply to a reset request already
    // shows the emptied state. Any value other than 1 only reads.
    if (json_get_int(request, "reset", 0) == 1)
        cdrom_timing_reset();
    // The CD-ROM code writes its statistics as ready-made reply members into this buffer, and they
    // are inserted as they stand, so the text must fit in kTimingStatsJson bytes.
    char members[kTimingStatsJson];
    cdrom_timing_stats_json(members, sizeof members);
    DbgReply(id).members(members);
}

void handle_cdrom_timing_dump(int id, const char* request)
{
    // A tail longer than the ring would only ask for records that have been overwritten, so its
    // capacity is the upper limit.
    const int tail = std::clamp(json_get_int(request, "tail", kTimingTailDefault), 1, int(kCdromTimingEntries));
    // A negative bound means no limit on that side; the bounds that are given are inclusive.
    const int lba_lo = json_get_int(request, "lba_lo", -1);
    const int lba_hi = json_get_int(request, "lba_hi", -1);
    // Read once, so the end of the walk stays fixed and agrees with the "total" in the reply.
    const uint64_t d = cdrom_timing_total();
    DbgReply r(id);
    r.unum("total", d).begin_list("entries");
    // With a total of 5000 and a tail of 1024 the walk covers 3976 to 4999. The comparison guards
    // the unsigned subtraction: a total of 10 starts at 0 instead of wrapping to a huge number.
    for (uint64_t s = d > uint64_t(tail) ? d - uint64_t(tail) : 0; s < d; ++s) {
        CdromTimingRecord t{};
        // A sequence number whose record cannot be fetched is skipped, so the list may have gaps;
        // "seq" shows where.
        if (!cdrom_timing_record(s, &t))
            continue;
        // The filter works inside the chosen tail: it thins out those records and does not search
        // further back to make up the number.
        if ((lba_lo >= 0 && t.lba < lba_lo) || (lba_hi >= 0 && t.lba > lba_hi))
            continue;
        r.begin_object()
            .unum("seq", t.seq)
            .num("lba", t.lba)
            .unum("frame", t.frame)
            .unum("due", t.due)
            .unum("buffer", t.buffer)
            .unum("irq_arm", t.irq_arm)
            .unum("intc", t.intc)
            .num("data", (t.flags & kCdTimingData) ? 1 : 0)
            .num("dma", (t.flags & kCdTimingDma) ? 1 : 0)
            .num("pended", (t.flags & kCdTimingPended) ? 1 : 0)
            .num("lost", (t.flags & kCdTimingLost) ? 1 : 0)
            .num("irq_armed", (t.flags & kCdTimingIrqArmed) ? 1 : 0)
            .num("intc_seen", (t.flags & kCdTimingIntcSeen) ? 1 : 0)
            .end();
    }
}

void handle_cdrom_bursts(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kBurstsDefault), 1, kBurstsMax);
    // A fixed array is enough because count is clamped to its size.
    CdromBurstRecord bursts[kBurstsMax];
    const int n = cdrom_get_bursts(bursts, count);
    DbgReply r(id);
    r.unum("total", cdrom_get_burst_total()).num("instant_max_per_frame", cdrom_get_instant_rate()).begin_list("bursts");
    for (int i = 0; i < n; ++i) {
        const CdromBurstRecord& b = bursts[i];
        // Both end frames belong to the burst, hence the + 1: frames 100 to 104 count as 5, and a
        // burst within one frame as 1. The widening to 64 bits comes before the arithmetic. "ms"
        // is a plain difference and can be 0.
        r.begin_object()
            .unum("start_frame", b.start_frame)
            .unum("end_frame", b.end_frame)
            .unum("frames", uint64_t(b.end_frame) - b.start_frame + 1)
            .unum("ms", b.end_ms - b.start_ms)
            .unum("sectors", b.sectors)
            .num("rate", b.rate)
            .num("divisor", b.divisor)
            .end();
    }
}

void handle_cdrom_instant_rate(int id, const char* request)
{
    const int n = json_get_int(request, "n", 0);
    // A missing, zero or negative n leaves the limit alone, which makes the command a plain query.
    if (n > 0)
        cdrom_set_instant_rate(n);
    DbgReply(id).num("instant_max_per_frame", cdrom_get_instant_rate());
}

// The controller counts no interrupt overwrites: the record is all zeros.
void handle_cd_overwrite(int id, const char*)
{
    DbgReply r(id);
    r.num("overwrites", 0);
    for (const char* key : {"first", "last"})
        r.begin_object(key).num("prev_int", 0).num("new_int", 0).num("frame", 0).end();
}

void handle_cd_read_log(int id, const char* request)
{
    // A negative tail becomes a very large unsigned number, which the minimum below then cuts
    // down.
    const uint32_t tail = uint32_t(json_get_int(request, "tail", kReadLogTailDefault));
    const int lba_lo = json_get_int(request, "lba_lo", -1);
    const int lba_hi = json_get_int(request, "lba_hi", -1);
    const int max_entries = json_get_int(request, "max_entries", kReadLogMaxDefault);
    const uint64_t b = cd_dma_log_get_total();
    // The window is never larger than the total, so b - w cannot wrap. With a total of 100000 and
    // a tail of 256 the scan starts at 99744. "count" reports this window, not the number of
    // entries listed.
    const uint64_t w = std::min<uint64_t>({uint64_t(tail), b, kReadLogWindow});
    DbgReply r(id);
    r.unum("total", b).unum("count", w).begin_list("entries");
    int listed = 0;
    // A max_entries of zero or less lists nothing, though "total" and "count" are still sent.
    for (uint64_t i = b - w; i < b && listed < max_entries; ++i) {
        // Starts at -1 so that an entry the log does not fill in is dropped by the negative check
        // below.
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        if (lba < 0 || (lba_lo >= 0 && lba < lba_lo) || (lba_hi >= 0 && lba > lba_hi))
            continue;
        r.begin_object().num("lba", lba).hex("dest", dest).unum("size", size).end();
        // Only listed entries count towards max_entries; those the filter skips do not use it up.
        ++listed;
    }
}

void handle_load_transitions(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kTransitionsDefault), 1, kTransitionsMax);
    const DebugHostView* host = debug_server_host_view();
    // Without a host the total is 0, so the loop below never runs and never touches the null view.
    // A host that supplies load_transition_total must supply load_transition_get as well.
    const uint64_t t = host != nullptr && host->load_transition_total != nullptr ? host->load_transition_total() : 0;
    DbgReply r(id);
    r.unum("total", t).begin_list("edges");
    for (uint64_t s = t > uint64_t(count) ? t - uint64_t(count) : 0; s < t; ++s) {
        DebugLoadEdge e{};
        if (!host->load_transition_get(s, &e))
            continue;
        r.begin_object()
            .unum("seq", s)
            .unum("frame", e.frame)
            .unum("host_ms", e.host_ms)
            .unum("read", e.read)
            .unum("load", e.load)
            .unum("turbo", e.turbo)
            .unum("load_run", e.load_run)
            .end();
    }
}

void handle_turbo_loads(int id, const char* request)
{
    const DebugHostView* host = debug_server_host_view();
    // The default of -1, like any value other than 0 or 1, changes nothing and only reports.
    const int n = json_get_int(request, "n", -1);
    int enabled = 0;
    uint64_t frames = 0;
    // One test covers both pointers, so a host that sets turbo_loads_enabled must also set
    // turbo_loads_frames.
    if (host != nullptr && host->turbo_loads_enabled != nullptr) {
        if (n == 0 || n == 1)
            *host->turbo_loads_enabled = n;
        enabled = *host->turbo_loads_enabled;
        frames = *host->turbo_loads_frames;
    }
    // The load and game-started flags come from the CD-ROM and function-trace code, so they are
    // reported even when no host is attached.
    DbgReply(id)
        .num("enabled", enabled)
        .num("load_active", cdrom_load_in_progress())
        .num("game_started", fntrace_is_game_started())
        .unum("turbo_frames", frames);
}

void handle_turbo_audio_sink(int id, const char* request)
{
    const DebugHostView* host = debug_server_host_view();
    const int n = json_get_int(request, "n", -1);
    int enabled = 0, active = 0;
    uint64_t frames = 0;
    // The switch stands for its group: the active callback and the frame counter are used without
    // a test of their own, so the host has to provide all three together.
    if (host != nullptr && host->turbo_audio_sink_enabled != nullptr) {
        if (n == 0 || n == 1)
            *host->turbo_audio_sink_enabled = n;
        enabled = *host->turbo_audio_sink_enabled;
        // Asked separately from the switch, since an enabled sink need not be active at this
        // moment.
        active = host->turbo_audio_sink_active();
        frames = *host->turbo_audio_sink_frames;
    }
    DbgReply(id).num("enabled", enabled).num("active", active).unum("discarded_spu_frames", frames);
}

void handle_fmv_state(int id, const char*)
{
    // These defaults are what the reply shows when there is no host or no fmv_config callback,
    // with the path printed as "(null)".
    int auto_skip = 0, no_xa_hold = 0;
    uint32_t table = 0, movie = 0;
    const char* path = nullptr;
    const DebugHostView* host = debug_server_host_view();
    if (host != nullptr && host->fmv_config != nullptr)
        host->fmv_config(&auto_skip, &table, &movie, &no_xa_hold, &path);
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    // Puts the skip settings next to the MDEC, XA and interrupt counters, so one reply shows both
    // what is configured and whether a movie is being decoded. The pad buttons are cut to 16 bits
    // to match their four digits.
    DbgReply(id)
        .str("config_path", path != nullptr ? path : "(null)")
        .num("auto_skip_fmv", auto_skip)
        .num("fmv_skip_no_xa_hold", no_xa_hold)
        .hex("fmv_skip_total_table", table)
        .hex("fmv_skip_movie_id", movie)
        .unum("mdec_decode_count", mdec_get_decode_count())
        .unum("mdec_decode_macroblocks", m.decode_macroblocks)
        .unum("mdec_dma_out_words", m.dma_out_words)
        .num("xa_stream_active", cdrom_xa_stream_active())
        .unum("cd_dataready_fires", cdrom_get_dataready_fires())
        .unum("cd_irq_delivered", g_cdrom_deliver_count)
        .hex("pad1", uint16_t(sio_get_pad_buttons()), 4);
}

}  // namespace

// The null row ends the table; a command placed after it would not be found.
const DbgCommand kDbgCdromCommands[] = {
    {"cdrom_state", handle_cdrom_state},
    {"cdrom_timing", handle_cdrom_timing},
    {"cdrom_timing_dump", handle_cdrom_timing_dump},
    {"cdrom_bursts", handle_cdrom_bursts},
    {"cdrom_instant_rate", handle_cdrom_instant_rate},
    {"cd_overwrite", handle_cd_overwrite},
    {"cd_read_log", handle_cd_read_log},
    {"load_transitions", handle_load_transitions},
    {"turbo_loads", handle_turbo_loads},
    {"turbo_audio_sink", handle_turbo_audio_sink},
    {"fmv_state", handle_fmv_state},
    {nullptr, nullptr},
};
