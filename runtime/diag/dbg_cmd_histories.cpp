// Debug commands that print the history rings the devices and the guest core keep about themselves:
// DMA traces and the CD-ROM DMA history, the CD-ROM register trace, command and sector histories and
// last sector, the device-event and scheduler parity traces, the serial port's interrupt ring and
// byte trace, the starvation ring, and a dump of the event ring to a file.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/device_trace.h"
#include "runtime/core/parity_trace.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/core/event_ring.h"
#include "runtime/dma/dma_diag.h"
#include "runtime/sio/sio_diag.h"

namespace {

// The DMA and CD-ROM listings share one course: clamp the requested count, fetch a ring and its
// running total, work out the oldest sequence still held, and write the records that pass the
// filter, closing with the number written. A record's slot is its sequence modulo the ring size,
// so walks count in sequences and turn them into slots at the last moment. The device-event and
// parity commands work on a copied block, the starvation command picks records one by one, the
// serial commands select by a sequence window, and the event ring goes to a file.
inline constexpr int kDmaCountDefault = 256;
inline constexpr int kCdTraceCountDefault = 256;
inline constexpr int kCommandCountDefault = 128;
inline constexpr int kSectorCountDefault = 64;
inline constexpr int kSectorDumpDefault = 128;
inline constexpr int kSectorDumpMax = 2340;
inline constexpr int kDevCountDefault = 65536;
inline constexpr int kStarvCountDefault = 128;
inline constexpr int kStarvCountMax = 2048;
inline constexpr size_t kPathText = 256;
// The device-event loop tests the reply size against this before each record, not after, so a
// reply can end up longer than the limit by one record and the closing fields. The parity loop
// uses the next limit in the same way.
inline constexpr size_t kBigLimit = 12582656;
inline constexpr size_t kParityLimit = 12580864;
// The parity records hold several arrays of this length; the int form suits the loop counters that
// run over them.
inline constexpr int kParityWords = int(kParityWatchMax);
// Reply budgets per record.
inline constexpr size_t kDmaBytes = 512, kDmaMargin = 256;
// The two values are the per-record size and the margin handed to dbg_reply_budget along with the
// clamped count. Fields added to a record make it longer, so the pair for that command has to be
// looked at again.
inline constexpr size_t kCdDmaBytes = 1152, kCdDmaMargin = 896;
inline constexpr size_t kCdTraceBytes = 360, kCdTraceMargin = 144;
inline constexpr size_t kCommandBytes = 640, kCommandMargin = 384;
inline constexpr size_t kSectorBytes = 760, kSectorMargin = 504;

// The frame bounds of a request: a negative bound is off.
struct FrameBounds {
    int lo, hi;
    // Both ends are inclusive: with lo 100 and hi 200, frames 100 and 200 pass and 201 does not.
    // The sign is tested before the cast because -1 turned into uint64_t is the largest value,
    // which as a lower bound would reject nearly everything.
    bool pass(uint64_t f) const { return (lo < 0 || f >= uint64_t(lo)) && (hi < 0 || f <= uint64_t(hi)); }
};

FrameBounds frame_bounds(const char* request)
{
    // The fallback of -1 makes a bound that the request leaves out an open one.
    return {json_get_int(request, "frame_lo", -1), json_get_int(request, "frame_hi", -1)};
}

// The first sequence of a newest-count listing, oldest first.
uint64_t newest_start(uint64_t total, uint64_t oldest, int count)
{
    // With total 1000, oldest 744 and count 100 the listing starts at 900; a count of 300 would
    // give 700, which is raised to 744. The comparison comes first so that the subtraction cannot
    // wrap. Returning 0 when count reaches the total is right only because callers clamp count to
    // the ring size, so that nothing has been overwritten yet.
    return uint64_t(count) < total ? std::max(total - uint64_t(count), oldest) : 0;
}

// The pass of a listing with no filter.
constexpr auto every = [](const auto&) { return true; };

// The entries list is left open for the caller, which must close it with end before writing fields
// such as emitted.
void ring_head(DbgReply& r, uint64_t total, uint64_t oldest) { r.unum("total", total).unum("oldest", oldest).begin_list("entries"); }

const char* dma_kind_name(char kind)
{
    return kind == kDmaTraceStart ? "start" : kind == kDmaTraceDicrWrite ? "write" : kind == kDmaTraceComplete ? "complete" : "unknown";
}

void handle_dma_trace_dump(int id, const char* request)
{
    // Zero and negative counts become 1 and large ones the ring size, so the later cast to
    // uint64_t cannot turn a negative number into a huge one.
    const int count = std::clamp(json_get_int(request, "count", kDmaCountDefault), 1, int(kDmaTraceSize));
    DmaTraceRing ring{};
    dma_debug_get_trace(&ring);
    const uint64_t oldest = dbg_ring_oldest(ring.seq, kDmaTraceSize);
    DbgReply r(id);
    ring_head(r, ring.seq, oldest);
    const uint64_t start = newest_start(ring.seq, oldest, count);
    // The walk index is turned into a sequence and then into a slot. If the ring held 256 records
    // and start were 900, index 0 would read slot 132.
    const auto at = [&](uint64_t i) -> const DmaTraceRecord& { return ring.records[(start + i) % kDmaTraceSize]; };
    const auto emit = [](DbgReply& r, const DmaTraceRecord& e) {
        r.begin_object()
            .unum("seq", e.seq)
            .unum("frame", uint32_t(e.frame))
            .str("kind", dma_kind_name(e.kind))
            .unum("ch", uint32_t(e.channel))
            .unum("words", e.words)
            .hex("addr", e.address)
            .hex("val", e.value)
            .hex("mask", e.mask)
            .hex("madr", e.madr)
            .hex("bcr", e.bcr)
            .hex("chcr", e.chcr)
            .hex("dpcr", e.dpcr)
            .hex("dicr_before", e.dicr_before)
            .hex("dicr_after", e.dicr_after)
            .hex("i_stat_before", e.i_stat_before)
            .hex("i_stat_after", e.i_stat_after)
            .hex("func", e.func)
            .hex("pc", e.store_pc)
            .end();
    };
    // A null record pointer makes the walk length 0, so the accessor has nothing to read and the
    // list is empty. The start already limits the walk to count records, which is why no smaller
    // record limit is given here.
    const uint64_t emitted = dbg_walk_filter(r, ring.records != nullptr ? ring.seq - start : 0, UINT64_MAX,
                                             dbg_reply_budget(count, kDmaBytes, kDmaMargin), false, at, every, emit);
    r.end().unum("emitted", emitted);
}

void handle_dma_cdrom_history(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kDmaCountDefault), 1, int(kCdromDmaHistorySize));
    const FrameBounds fb = frame_bounds(request);
    const bool newest = json_get_int(request, "newest", 0) != 0;
    CdromDmaHistoryRing ring{};
    dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = dbg_ring_oldest(ring.seq, kCdromDmaHistorySize);
    // Without the newest flag the walk begins at the oldest record held and count limits the
    // matches. With it, the walk covers just the last count records, so a frame filter may leave
    // fewer than count. For sequence 1000 and count 100 the start is 900; for sequence 50 and
    // count 100 the test yields 0 instead of a wrapped difference.
    const uint64_t start = newest ? std::max(ring.seq > uint64_t(count) ? ring.seq - uint64_t(count) : 0, oldest) : oldest;
    DbgReply r(id);
    ring_head(r, ring.seq, oldest);
    const auto at = [&](uint64_t i) -> const CdromDmaHistoryEntry& {
        return ring.entries[(start + i) % kCdromDmaHistorySize];
    };
    const auto emit = [](DbgReply& r, const CdromDmaHistoryEntry& e) {
        // Two snapshots of the drive feed this record: lba, sector size and mode come from the one
        // at the start, while read position and available data are given from both, so the reader
        // can see how far the transfer moved them.
        r.begin_object()
            .unum("seq", e.seq)
            .unum("frame_start", uint32_t(e.frame_start))
            .unum("frame_end", uint32_t(e.frame_end))
            .hex("start_addr", e.start_addr)
            .hex("final_addr", e.final_addr)
            .unum("requested_words", e.requested_words)
            .unum("moved_words", e.moved_words)
            .hex("bcr", e.bcr)
            .hex("chcr", e.chcr)
            .hex("dpcr", e.dpcr)
            .hex("dicr_start", e.dicr_start)
            .hex("dicr_end", e.dicr_end)
            .hex("i_stat_start", e.i_stat_start)
            .hex("i_stat_end", e.i_stat_end)
            .hex("func", e.func)
            .hex("pc", e.store_pc)
            .num("lba", e.drive_start.lba)
            .num("sector_size", int32_t(e.drive_start.sector_size))
            .num("sector_read_pos_start", int32_t(e.drive_start.read_pos))
            .num("sector_read_pos_end", int32_t(e.drive_end.read_pos))
            .hex("mode", e.drive_start.mode, 2)
            .unum("sector_available_start", e.drive_start.data_available)
            .unum("sector_available_end", e.drive_end.data_available)
            .unum("completed", e.completed)
            .begin_list("first_words");
        // A transfer can move more words than the record keeps, so the list stops at the smaller
        // of the two numbers; moved_words above still gives the full amount.
        const uint32_t first = std::min(e.moved_words, kCdromDmaHistoryWords);
        for (uint32_t k = 0; k < first; ++k)
            r.item_hex(e.first_words[k]);
        r.end().begin_list("last_words");
        for (uint32_t k = 0; k < std::min(e.last_count, kCdromDmaHistoryWords); ++k)
            r.item_hex(e.last_words[k]);
        r.end().end();
    };
    // The frame bounds look at the starting frame alone: a transfer that began in frame 99 and
    // ended in 100 is left out when frame_lo is 100.
    const uint64_t emitted = dbg_walk_filter(
        r, ring.entries != nullptr ? ring.seq - start : 0, uint64_t(count),
        dbg_reply_budget(count, kCdDmaBytes, kCdDmaMargin), false, at,
        [&](const CdromDmaHistoryEntry& e) { return fb.pass(e.frame_start); }, emit);
    r.end().unum("emitted", emitted);
}

const char* cd_trace_kind_name(uint8_t kind)
{
    struct Name {
        char kind;
        const char* name;
    };
    // Case is significant, since several letters appear in both forms with different meanings: F
    // is fire_irq and f is irq_masked, S is sector and s is sector_skip. A new kind needs a row
    // here, or it is shown as unknown.
    static const Name kNames[] = {{'A', "xa_audio"},  {'C', "cmd"},         {'D', "dma"},       {'F', "fire_irq"},
                                  {'I', "set_irq"},   {'N', "init"},        {'O', "overwrite"}, {'R', "read"},
                                  {'S', "sector"},    {'W', "write"},       {'X', "xa_unsupported"}, {'a', "xa_skip"},
                                  {'f', "irq_masked"}, {'s', "sector_skip"}};
    for (const Name& n : kNames)
        if (uint8_t(n.kind) == kind)
            return n.name;
    return "unknown";
}

void handle_cdrom_trace_dump(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kCdTraceCountDefault), 1, int(kCdromTraceEntries));
    const FrameBounds fb = frame_bounds(request);
    const CdromTraceEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = dbg_ring_oldest(total, kCdromTraceEntries);
    DbgReply r(id);
    ring_head(r, total, oldest);
    // The newest count records are chosen before the frame bounds are applied. A request for older
    // frames therefore needs a larger count to reach them, unlike the command history below, where
    // count limits the matches.
    const uint64_t start = newest_start(total, oldest, count);
    const auto at = [&](uint64_t i) -> const CdromTraceEntry& { return ring[(start + i) % kCdromTraceEntries]; };
    const auto emit = [](DbgReply& r, const CdromTraceEntry& e) {
        r.begin_object()
            .unum("seq", e.seq)
            .str("kind", cd_trace_kind_name(e.kind))
            .hex("addr", e.address)
            .hex("val", e.value)
            .unum("w", e.width)
            .hex("func", e.func_addr)
            .hex("pc", e.store_pc)
            .unum("frame", e.host_frame)
            .hex("i_stat", e.i_stat)
            .unum("index", e.index_reg)
            .hex("stat", e.stat_reg, 2)
            .hex("request", e.request_reg, 2)
            .hex("irq_enable", e.irq_enable, 2)
            .hex("irq_flag", e.irq_flag, 2)
            .hex("mode", e.mode_reg, 2)
            .unum("param", e.param_count)
            .unum("resp_read", e.response_read)
            .unum("resp_count", e.response_count)
            .unum("sector_avail", e.slot_unread)
            .num("sector_pos", e.slot_pos)
            .num("sector_size", e.slot_size)
            .hex("pending_cmd", e.pending_cmd, 2)
            .unum("pending", e.pending_armed)
            .num("pending_delay", e.pending_remaining)
            .unum("reading", e.reading)
            .hex("read_cmd", e.read_cmd, 2)
            .num("read_delay", e.read_delay)
            .end();
    };
    const uint64_t emitted = dbg_walk_filter(r, ring != nullptr ? total - start : 0, UINT64_MAX,
                                             dbg_reply_budget(count, kCdTraceBytes, kCdTraceMargin), false, at,
                                             [&](const CdromTraceEntry& e) { return fb.pass(e.host_frame); }, emit);
    r.end().unum("emitted", emitted);
}

void handle_cdrom_command_history(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kCommandCountDefault), 1, int(kCdromCommandHistoryEntries));
    const FrameBounds fb = frame_bounds(request);
    const CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = dbg_ring_oldest(total, kCdromCommandHistoryEntries);
    DbgReply r(id);
    ring_head(r, total, oldest);
    // Newest first.
    const auto at = [&](uint64_t i) -> const CdromCommandRecord& {
        // Index 0 is the last record written: with total 1000 it reads sequence 999. The walk is
        // total - oldest long, so the lowest sequence reached is oldest and the subtraction does
        // not go below zero.
        return ring[(total - 1 - i) % kCdromCommandHistoryEntries];
    };
    const auto emit = [](DbgReply& r, const CdromCommandRecord& e) {
        r.begin_object()
            .unum("seq", e.seq)
            .unum("cycle", e.cycle)
            .unum("frame", e.frame)
            .str("kind", e.kind == 'C' ? "exec" : e.kind == 'Q' ? "queued" : "unknown")
            .hex("cmd", e.cmd, 2)
            .unum("param_count", e.param_count)
            .begin_list("params");
        // param_count is reported as stored, but the list is cut to what the array can hold, so a
        // larger count does not read past it. The sizeof serves as a number of elements only while
        // the parameters are one byte each.
        for (int k = 0; k < std::min<int>(e.param_count, int(sizeof e.params)); ++k)
            r.item_hex(e.params[k], 2);
        r.end()
            .hex("stat", e.stat, 2)
            .hex("request", e.request, 2)
            .hex("irq_enable", e.irq_enable, 2)
            .hex("irq_flag", e.irq_flag, 2)
            .hex("mode", e.mode, 2)
            .begin_list("seek_msf")
            .item_num(e.seek_msf[0])
            .item_num(e.seek_msf[1])
            .item_num(e.seek_msf[2])
            .end()
            .begin_list("read_msf")
            .item_num(e.read_msf[0])
            .item_num(e.read_msf[1])
            .item_num(e.read_msf[2])
            .end()
            .hex("read_cmd", e.read_cmd, 2)
            .unum("reading", e.reading)
            .hex("pending_cmd", e.pending_cmd, 2)
            .unum("pending", e.pending)
            .hex("queued_cmd", e.queued_cmd, 2)
            .unum("queued", e.queued)
            .hex("func", e.func)
            .hex("pc", e.pc)
            .hex("i_stat", e.i_stat)
            .end();
    };
    // The walk covers the whole ring and count limits the matching records, so the reply holds the
    // newest count commands inside the frame bounds, however far back they lie in the ring.
    const uint64_t emitted = dbg_walk_filter(r, ring != nullptr ? total - oldest : 0, uint64_t(count),
                                             dbg_reply_budget(count, kCommandBytes, kCommandMargin), false, at,
                                             [&](const CdromCommandRecord& e) { return fb.pass(e.frame); }, emit);
    r.end().unum("emitted", emitted);
}

void handle_cdrom_sector_history(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kSectorCountDefault), 1, int(kCdromSectorHistoryEntries));
    uint32_t lba = 0;
    // Whether the filter applies is kept apart from its value, so sector 0 can be asked for; lba
    // stays 0 when the field is missing and is then ignored.
    const bool has_lba = json_get_hex(request, "lba", &lba);
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = dbg_ring_oldest(total, kCdromSectorHistoryEntries);
    DbgReply r(id);
    ring_head(r, total, oldest);
    // Newest first.
    const auto at = [&](uint64_t i) -> const CdromSectorRecord& {
        return ring[(total - 1 - i) % kCdromSectorHistoryEntries];
    };
    const auto emit = [](DbgReply& r, const CdromSectorRecord& e) {
        // The printed length and the hex text both use this cut value, so they agree with each
        // other and stay within the sample, even where the record gives a longer length.
        const uint32_t kept = std::min(e.sample_length, kCdromSectorSample);
        r.begin_object()
            .unum("seq", e.seq)
            .num("lba", e.lba)
            .num("size", int32_t(e.size))
            .unum("frame", e.host_frame)
            .hex("mode", e.mode_reg, 2)
            .unum("have_raw", e.have_raw)
            .hex("raw_mode", e.header_mode, 2)
            .unum("xa_file", e.xa_file)
            .unum("xa_channel", e.xa_channel)
            .hex("xa_submode", e.xa_submode, 2)
            .hex("xa_coding", e.xa_coding, 2)
            .unum("data_delivered", e.delivered)
            .unum("xa_audio_delivered", e.xa_played)
            .unum("skip_reason", 0)
            .unum("bytes_len", kept)
            .hex_digits("hex", dbg_hex_bytes(e.sample, kept))
            .end();
    };
    const uint64_t emitted = dbg_walk_filter(
        r, ring != nullptr ? total - oldest : 0, uint64_t(count), dbg_reply_budget(count, kSectorBytes, kSectorMargin),
        false, at, [&](const CdromSectorRecord& e) { return !has_lba || uint32_t(e.lba) == lba; }, emit);
    r.end().unum("emitted", emitted);
}

void handle_cdrom_sector_dump(int id, const char* request)
{
    // A negative offset is raised to 0 before it is cast to size_t, where it would become an
    // enormous position. The clamp on len also bounds the buffer allocated below.
    const int offset = std::max(0, json_get_int(request, "offset", 0));
    const int len = std::clamp(json_get_int(request, "len", kSectorDumpDefault), 1, kSectorDumpMax);
    std::vector<uint8_t> bytes(static_cast<size_t>(len));
    CdromLastSectorInfo info{};
    // The copy may yield fewer bytes than were asked for, so the reply gives n as its length and
    // prints just that many. The same call fills info, which describes both the current slot and
    // the last sector.
    const size_t n = cdrom_debug_copy_last_sector(size_t(offset), size_t(len), bytes.data(), &info);
    DbgReply r(id);
    r.begin_object("current")
        .num("available", info.slot_unread)
        .num("read_pos", info.slot_pos)
        .num("size", info.slot_size)
        .end()
        .begin_object("last")
        .num("lba", info.lba)
        .num("size", int32_t(info.size))
        .unum("frame", uint32_t(info.frame))
        .hex("mode", info.mode, 2)
        .unum("have_raw", info.have_raw)
        .end()
        .num("offset", offset)
        .unum("len", n)
        .hex_digits("hex", dbg_hex_bytes(bytes.data(), n));
}

// Reads a 64-bit cycle bound given as text with base prefixes.
uint64_t u64_field(const char* request, const char* name, uint64_t fallback)
{
    // The result of json_get_u64 is not looked at: v already holds the fallback, which stands
    // whenever the call leaves v alone.
    uint64_t v = fallback;
    json_get_u64(request, name, &v);
    return v;
}

void handle_devtrace_dump(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kDevCountDefault), 1, int(kDeviceTraceRingSize));
    // The cycle window is half open: with cyc_lo 1000 and cyc_hi 2000, cycle 1000 is listed and
    // 2000 is not, so adjoining windows do not show an event twice.
    const uint64_t cyc_lo = u64_field(request, "cyc_lo", 0), cyc_hi = u64_field(request, "cyc_hi", ~0ull);
    const int src = json_get_int(request, "src", -1);
    std::vector<DeviceTraceRecord> copy(static_cast<size_t>(count));
    const uint32_t n = device_trace_get(copy.data(), uint32_t(count));
    DbgReply r(id);
    // The count field is the number of records copied, before any filtering; emitted at the end is
    // the number printed. They differ when the filters drop records or the size limit stops the
    // loop.
    r.unum("total", device_trace_total()).num("armed", device_trace_is_armed()).unum("count", n).begin_list("events");
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n && r.size() <= kBigLimit; ++i) {
        const DeviceTraceRecord& e = copy[i];
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi || (src >= 0 && e.source != uint32_t(src)))
            continue;
        r.begin_object()
            .unum("seq", e.seq)
            .unum("cycle", e.cycle)
            .unum("frame", e.frame)
            .unum("srcn", e.source)
            .str("src", device_source_str(e.source))
            .unum("detail", e.detail)
            .end();
        ++emitted;
    }
    r.end().unum("emitted", emitted);
    // The reply is finished by hand so that the empty line follows it. Left to the end of the
    // function, whatever DbgReply does on destruction would happen after that line was sent.
    r.finish();
    debug_server_send_line("");
}

bool same_run(const ParityTraceRecord& a, const ParityTraceRecord& b)
{
    // Only dispatch records can be merged, and only while the saved epc, the state and the watched
    // words stay equal. The pc, ra, sp, current TCB and writer details are not compared, so
    // differences in them disappear inside a run.
    if (a.kind != kParityDispatch || b.kind != a.kind || a.tcb_epc != b.tcb_epc || a.tcb_state != b.tcb_state)
        return false;
    for (int k = 0; k < kParityWords; ++k)
        if (a.values[k] != b.values[k])
            return false;
    return true;
}

void handle_parity_dump(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", int(kParityRingSize)), 1, int(kParityRingSize));
    const bool fold = json_get_int(request, "transitions", 0) != 0;
    std::vector<ParityTraceRecord> copy(static_cast<size_t>(count));
    const uint32_t n = parity_trace_get(copy.data(), uint32_t(count));
    DbgReply r(id);
    r.unum("total", parity_trace_total())
        .num("armed", parity_trace_is_armed())
        .num("frozen", parity_trace_is_frozen())
        .unum("count", n)
        .begin_list("entries");
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n && r.size() <= kParityLimit; ++i) {
        const ParityTraceRecord& e = copy[i];
        uint32_t reps = 1;
        // The reference e was taken before i moves, so the printed entry is the first record of
        // the run. If records 4, 5 and 6 match and 7 does not, i stops at 6, reps is 3, and the
        // outer loop goes on with 7. With transitions off, reps stays 1.
        while (fold && i + 1 < n && same_run(e, copy[i + 1])) {
            ++i;
            ++reps;
        }
        r.begin_object()
            .unum("seq", e.seq)
            .unum("frame", e.frame)
            .unum("cycle", e.cycle)
            .unum("reps", reps)
            .str("kind", parity_kind_str(e.kind))
            .hex("cur_tcb", e.current_tcb)
            .hex("pc", e.pc)
            .hex("ra", e.ra)
            .hex("sp", e.sp)
            .hex("epc", e.tcb_epc)
            .hex("state", e.tcb_state)
            .hex("target", e.extra);
        // The five lists that follow run in parallel: position k in each belongs to the same
        // watched word, giving its value, the writer's pc, and the cycle, frame and TCB of the
        // write. They must keep the same length and order.
        r.begin_list("w");
        for (int k = 0; k < kParityWords; ++k)
            r.item_hex(e.values[k]);
        r.end().begin_list("wwpc");
        for (int k = 0; k < kParityWords; ++k)
            r.item_hex(e.writer_pc[k]);
        r.end().begin_list("wwcy");
        // A null name writes a bare number, as a list needs, where a key would otherwise go in
        // front.
        for (int k = 0; k < kParityWords; ++k)
            r.unum(nullptr, e.write_cycle[k]);
        r.end().begin_list("wwf");
        for (int k = 0; k < kParityWords; ++k)
            r.unum(nullptr, e.write_frame[k]);
        r.end().begin_list("wwt");
        for (int k = 0; k < kParityWords; ++k)
            r.item_hex(e.write_tcb[k]);
        r.end().end();
        ++emitted;
    }
    r.end().unum("emitted", emitted);
    r.finish();
    debug_server_send_line("");
}

void handle_sio_irq_window(int id, const char* request)
{
    DbgSeqWindow w{};
    // On failure no reply is built here; the helper is given the id as well as the request.
    if (!dbg_request_window(id, request, "byte_seq", &w))
        return;
    const int src = json_get_int(request, "src", -1);
    uint64_t total = 0;
    const SioIrqRecord* ring = sio_get_irq_ring(&total);
    const uint64_t available = std::min<uint64_t>(total, kSioIrqRingSize);
    DbgReply r(id);
    r.unum("total", uint32_t(total))
        .unum("available", uint32_t(available))
        .num("byte_seq", w.at)
        .num("src_filter", src)
        .begin_list("entries");
    const auto pass = [&](const SioIrqRecord& e) {
        // The window is over the serial byte number stored in each record, not over the ring's own
        // sequence, so slots cannot be computed from it and the records are tested one by one.
        // Both ends are included, and a negative src accepts all sources.
        return e.byte_seq >= w.lo && e.byte_seq <= w.hi && (src < 0 || e.source == uint32_t(src));
    };
    const uint64_t emitted = dbg_ring_filter(r, ring, total, kSioIrqRingSize, SIZE_MAX, true, pass, dbg_sio_irq_entry);
    r.end().unum("emitted", emitted);
    r.finish();
    debug_server_send_line("");
}

void handle_sio_trace_window(int id, const char* request)
{
    DbgSeqWindow w{};
    if (!dbg_request_window(id, request, "seq", &w))
        return;
    uint64_t total = 0;
    const SioTraceRecord* ring = sio_get_trace(&total);
    // Until the ring has filled once, the oldest sequence is 0; after that it is the total less
    // the ring size, and earlier records have been overwritten.
    const uint64_t oldest = total >= kSioTraceRingSize ? total - kSioTraceRingSize : 0;
    DbgReply r(id);
    r.unum("total", uint32_t(total)).unum("oldest", uint32_t(oldest)).num("seq", w.at).begin_list("entries");
    int emitted = 0;
    if (total > 0 && ring != nullptr) {
        // The total is known to be above 0 here, so total - 1 cannot wrap. The window is cut to
        // what the ring holds: a window of 10 to 50 with total 40 and oldest 0 lists 10 to 39, and
        // one wholly outside that range gives an empty list.
        const uint64_t last = std::min<uint64_t>(w.hi, total - 1);
        for (uint64_t s = std::max(w.lo, oldest); s <= last; ++s) {
            const SioTraceRecord& e = ring[s % kSioTraceRingSize];
            // The slot may hold a record other than the one asked for, so its own number is
            // checked first. Records are compared by the low 32 bits of the sequence, hence the
            // cast.
            if (e.seq != uint32_t(s))
                continue;
            dbg_sio_trace_entry(r, e);
            r.piece();
            ++emitted;
        }
    }
    r.end().num("emitted", emitted);
    r.finish();
    debug_server_send_line("");
}

void handle_starv_ring(int id, const char* request)
{
    const int count = std::clamp(json_get_int(request, "count", kStarvCountDefault), 1, kStarvCountMax);
    const int kind = json_get_int(request, "kind", -1);
    const uint64_t total = starvation_ring_total();
    std::vector<StarvationRecord> picked;
    // The counter stays one above the sequence it reads, which lets an unsigned value stop at 0: a
    // total of 3 reads 2, 1 and 0. The kind filter runs before a record is counted, so count means
    // matching records. The walk also ends at the first sequence the ring does not give back.
    for (uint64_t s = total; s > 0 && picked.size() < size_t(count); --s) {
        StarvationRecord e{};
        if (!starvation_ring_get(s - 1, &e))
            break;
        if (kind < 0 || e.kind == uint32_t(kind))
            picked.push_back(e);
    }
    DbgReply r(id);
    // The records were picked before the reply began, so their number can be written ahead of the
    // list, unlike the emitted field of the other commands.
    r.unum("total", total).unum("returned", picked.size()).begin_list("entries");
    // The picking ran from newest to oldest, so going through it backwards prints the records in
    // time order.
    for (auto it = picked.rbegin(); it != picked.rend(); ++it)
        r.begin_object()
            .unum("seq", it->seq)
            .unum("kind", it->kind)
            .unum("cyc", it->cyc)
            .unum("us", it->us)
            .hex("func", it->func)
            .hex("store_pc", it->store_pc)
            .unum("in_exc", it->in_exc)
            .end();
}

void handle_event_ring_dump(int id, const char* request)
{
    // The buffer is preset so that a request without a path still has a name to use, as long as
    // the lookup leaves the buffer alone.
    char name[kPathText] = "event_ring.json";
    json_get_str(request, "path", name, sizeof name);
    // The file goes into the diagnostics folder under a plain name, never elsewhere.
    char path[kPathText * 4];
    if (!dbg_output_path(id, name, path, sizeof path))
        return;
    const int entries = event_ring_dump_file(path);
    // Only a negative result is a failure; 0 entries is a valid dump of an empty ring.
    if (entries < 0)
        return dbg_reply_error(id, "event_ring file open failed");
    DbgReply r(id);
    // The reply gives the name as requested and not the full path that was opened.
    r.str("file", name).num("entries", entries);
    r.finish();
    debug_server_send_line("");
}

}  // namespace

// The names are those a request uses, and the order of rows carries no meaning in this file except
// that the null pair must stay last.
const DbgCommand kDbgHistoryCommands[] = {
    {"starv_ring", handle_starv_ring},
    {"parity_dump", handle_parity_dump},
    {"devtrace_dump", handle_devtrace_dump},
    {"cdrom_sector_dump", handle_cdrom_sector_dump},
    {"cdrom_sector_history", handle_cdrom_sector_history},
    {"cdrom_command_history", handle_cdrom_command_history},
    {"cdrom_trace_dump", handle_cdrom_trace_dump},
    {"dma_trace_dump", handle_dma_trace_dump},
    {"dma_cdrom_history", handle_dma_cdrom_history},
    {"sio_trace_window", handle_sio_trace_window},
    {"sio_irq_window", handle_sio_irq_window},
    {"event_ring_dump", handle_event_ring_dump},
    {nullptr, nullptr},
};
