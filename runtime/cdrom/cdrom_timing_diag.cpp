// The drive's timing ring: one record per data sector, from the cycle its read was scheduled for and
// the cycle it came, through its INT1 being set up to the interrupt reaching the controller, with
// what happened on the way (a DMA carried on into it, the INT1 was deferred or lost). Statistics are
// taken over the records since the last reset, with the delays the drive armed in that window.
// Reserved with the program; recording never allocates.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/cdrom_timing_diag.h"
#include "runtime/core/debug_words.h"

namespace {

// Follows each data sector through a ring of records and sums them up on request.
// cd_timing_schedule leaves the due cycle that cd_timing_sector copies into a new record; the
// armed, deferred and controller steps then fill in that newest record until the interrupt is seen
// and closes it. A running sequence number, taken modulo the ring size, finds a record's slot. The
// statistics read the records back through cdrom_timing_record, from the last reset or the oldest
// one still held, and add the separately counted delays.
CdromTimingRecord s_timing[kCdromTimingEntries];
uint64_t s_timing_total = 0;
uint64_t s_reset_total = 0;  // records before the last reset
uint64_t s_reset_cycle = 0;
bool s_open = false;        // the newest record still waits for its interrupt
uint64_t s_next_due = 0;    // the cycle the next sector's read is scheduled for, 0 when unknown

// The delays armed since the last reset: count and cycles of each kind.
struct DelayProbe {
    uint64_t count, cycles;
};
DelayProbe s_delays[kCdDelayKinds];

// Lateness bins of the statistics: exactly on time, then up to each bound, then beyond the last.
constexpr uint64_t kLateBinBounds[] = {64, 1024, 5000};
// One bin for exactly on time and one beyond the last bound join the three bounded ones, which
// makes the five values the JSON format prints.
constexpr size_t kLateBins = std::size(kLateBinBounds) + 2;

size_t late_bin(uint64_t late)
{
    if (late == 0)
        return 0;
    size_t bin = 1;
    // Bounds are inclusive: 64 cycles late falls in bin 1, 65 in bin 2, 5,000 in bin 3 and 5,001
    // in bin 4. The size test stops the index before it passes the last bound.
    while (bin <= std::size(kLateBinBounds) && late > kLateBinBounds[bin - 1])
        ++bin;
    return bin;
}

// An open record implies a total of at least 1, so the subtraction can't wrap; cdrom_timing_clear
// has to reset both together to keep this true.
CdromTimingRecord* newest_open() { return s_open ? &s_timing[(s_timing_total - 1) % kCdromTimingEntries] : nullptr; }

}  // namespace

void cd_timing_schedule(uint64_t due) { s_next_due = due; }

void cd_timing_note_delay(CdDelayKind kind, uint32_t cycles)
{
    ++s_delays[kind].count;
    s_delays[kind].cycles += cycles;
}

void cdrom_resync_deadlines_after_restore()
{
    const CdromReadState& r = g_cd_read;
    // The schedule is an absolute cycle while the drive keeps a remaining delay, so it must be
    // worked out against the restored clock. 0 makes the next record count in no schedule figure.
    s_next_due = r.reading != 0 && r.read_delay > 0 ? cd_now() + uint64_t(r.read_delay) : 0;
}

void cd_timing_sector(int32_t lba, int dma_active)
{
    const uint64_t now = cd_now();
    CdromTimingRecord& r = s_timing[s_timing_total % kCdromTimingEntries];
    // The slot may hold a record from an earlier lap, so its stamps and flags are cleared before
    // it is filled.
    r = CdromTimingRecord{};
    r.seq = s_timing_total++;
    r.due = s_next_due;
    r.buffer = now;
    r.frame = uint32_t(debug_frame_count());
    r.lba = lba;
    r.flags = kCdTimingData | (dma_active ? kCdTimingDma : 0);
    // If the previous record was still open it stays incomplete, because later steps reach only
    // the newest one.
    s_open = true;
}

void cd_timing_irq_armed()
{
    if (CdromTimingRecord* r = newest_open()) {
        // Arming again before the controller sees the interrupt replaces the earlier cycle.
        r->irq_arm = cd_now();
        r->flags |= kCdTimingIrqArmed;
    }
}

void cd_timing_deferred(int lost)
{
    if (CdromTimingRecord* r = newest_open())
        r->flags |= kCdTimingPended | (lost ? kCdTimingLost : 0);
}

void cd_timing_intc_seen()
{
    // Without the armed stamp there is no start to measure the exposure from, so the record is
    // left open and unchanged.
    if (CdromTimingRecord* r = newest_open(); r != nullptr && (r->flags & kCdTimingIrqArmed) != 0) {
        r->intc = cd_now();
        r->flags |= kCdTimingIntcSeen;
        s_open = false;
    }
}

uint64_t cdrom_timing_total() { return s_timing_total; }

int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out)
{
    // The first test also keeps the subtraction from wrapping. A record is overwritten once a full
    // ring of newer ones has followed it.
    if (seq >= s_timing_total || s_timing_total - seq > kCdromTimingEntries)
        return 0;
    const CdromTimingRecord& r = s_timing[seq % kCdromTimingEntries];
    if (r.seq != seq)
        return 0;
    // A null out only asks whether the record is still held.
    if (out != nullptr)
        *out = r;
    return 1;
}

void cdrom_timing_reset()
{
    // The records stay readable by sequence number; only the start of the statistics window moves.
    // A record still open can be completed, but lies outside the new window.
    s_reset_total = s_timing_total;
    s_reset_cycle = cd_now();
    std::fill(std::begin(s_delays), std::end(s_delays), DelayProbe{});
}

void cdrom_timing_clear()
{
    std::fill(std::begin(s_timing), std::end(s_timing), CdromTimingRecord{});
    // Sequence numbers start again at 0, so numbers a caller kept from before no longer name the
    // same records.
    s_timing_total = 0;
    s_reset_total = 0;
    s_reset_cycle = 0;
    s_open = false;
    s_next_due = 0;
    std::fill(std::begin(s_delays), std::end(s_delays), DelayProbe{});
}

namespace {

// Sums over the window's records.
struct TimingSums {
    uint64_t records = 0, data = 0, armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0;
    uint64_t exp_over_sector = 0, pended = 0, lost = 0, dma = 0, first_buffer = 0, last_buffer = 0;
    uint64_t exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0;
    uint64_t bins[kLateBins] = {};

    void add(const CdromTimingRecord& r)
    {
        // Records must be added oldest first, as the first and last buffer cycles give the span of
        // the data.
        if (records++ == 0)
            first_buffer = r.buffer;
        last_buffer = r.buffer;
        data += (r.flags & kCdTimingData) != 0;
        dma += (r.flags & kCdTimingDma) != 0;
        pended += (r.flags & kCdTimingPended) != 0;
        lost += (r.flags & kCdTimingLost) != 0;
        // A record without a schedule (none was known) counts in no schedule figure.
        if (r.due != 0) {
            if (r.buffer == r.due)
                ++exact;
            else if (r.buffer < r.due)
                ++early;
            else {
                ++late;
                late_sum += r.buffer - r.due;
                late_max = std::max(late_max, r.buffer - r.due);
            }
            // Early records go in no bin, so the bins add up to the exact and late counts
            // together.
            if (r.buffer >= r.due)
                ++bins[late_bin(r.buffer - r.due)];
        }
        if ((r.flags & kCdTimingIrqArmed) != 0) {
            ++armed;
            arm_sum += r.irq_arm - r.buffer;
            arm_max = std::max(arm_max, r.irq_arm - r.buffer);
        }
        if ((r.flags & kCdTimingIntcSeen) != 0) {
            const uint64_t exposure = r.intc - r.irq_arm;
            ++exposed;
            exp_sum += exposure;
            exp_max = std::max(exp_max, exposure);
            // The single-speed period of 451,584 cycles is the limit here even for sectors read at
            // double speed.
            exp_over_sector += exposure > kCdSectorPeriod1x;
        }
    }
};

// Whole cycles, rounded down; 0 when nothing was counted.
unsigned long long avg(uint64_t sum, uint64_t n) { return n != 0 ? sum / n : 0; }

}  // namespace

int cdrom_timing_stats_json(char* buf, size_t size)
{
    // The window starts at the later of the last reset and the oldest record held; the comparison
    // avoids a wrap while the ring isn't yet full.
    const uint64_t first = std::max(s_reset_total, s_timing_total > kCdromTimingEntries
                                                       ? s_timing_total - kCdromTimingEntries
                                                       : uint64_t(0));
    TimingSums t;
    for (uint64_t s = first; s < s_timing_total; ++s) {
        CdromTimingRecord r{};
        if (cdrom_timing_record(s, &r))
            t.add(r);
    }
    // Records of the window already overwritten. With a ring of N, a total of N + 50 and a reset
    // at 10, reading starts at 50 and 40 are dropped.
    const uint64_t dropped = s_timing_total - s_reset_total - t.records;
    // Adds the armed cycles of every delay kind in full, even where delays overlapped or were cut
    // short.
    uint64_t latency_upper = 0;
    for (const DelayProbe& d : s_delays)
        latency_upper += d.cycles;
    using ull = unsigned long long;
    auto count = [](CdDelayKind k) { return ull(s_delays[k].count); };
    auto cycles = [](CdDelayKind k) { return ull(s_delays[k].cycles); };
    const int n = std::snprintf(
        buf, size,
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,"
        "\"arm_delay_max\":%llu,\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,"
        "\"motor_count\":%llu,\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,"
        "\"latency_upper_cycles\":%llu",
        count(kCdDelayReadStart), ull(t.records), ull(dropped), ull(t.data), ull(t.exact), ull(t.early), ull(t.late),
        avg(t.late_sum, t.late), ull(t.late_max), ull(t.bins[0]), ull(t.bins[1]), ull(t.bins[2]), ull(t.bins[3]),
        ull(t.bins[4]), ull(t.armed), avg(t.arm_sum, t.armed), ull(t.arm_max), ull(t.exposed),
        avg(t.exp_sum, t.exposed), ull(t.exp_max), ull(t.exp_over_sector), ull(t.pended), ull(t.lost), ull(t.dma),
        ull(t.last_buffer - t.first_buffer), ull(cd_now() - s_reset_cycle), count(kCdDelayReadStart),
        cycles(kCdDelayReadStart), count(kCdDelayPause), cycles(kCdDelayPause), count(kCdDelaySeek),
        cycles(kCdDelaySeek), count(kCdDelayMotor), cycles(kCdDelayMotor), count(kCdDelayStop), cycles(kCdDelayStop),
        ull(latency_upper));
    return n < 0 ? 0 : int(std::min<size_t>(size_t(n), size ? size - 1 : 0));
}

// Counts on past the ring size, so it can exceed the number of bursts that can still be fetched.
uint32_t cdrom_get_burst_total() { return s_burst_count; }

int cdrom_get_bursts(CdromBurstRecord* out, int count)
{
    // A negative count becomes 0 before the unsigned conversion, which would otherwise make it
    // huge.
    const int n = int(std::min<uint32_t>({uint32_t(std::max(count, 0)), s_burst_count, kBurstRing}));
    for (int i = 0; i < n; ++i) {
        // Newest first: with 200 bursts and a count of 300, the 128 returned run from burst 199
        // down to 72.
        const CdromBurst& b = s_bursts[(s_burst_count - 1 - uint32_t(i)) % kBurstRing];
        out[i] = {b.start_frame, b.last_frame, b.start_ms, b.last_ms, b.sectors, b.rate, b.divisor};
    }
    return n;
}

// This counter belongs to the read state, so cdrom_timing_reset and cdrom_timing_clear leave it
// alone.
uint64_t cdrom_get_dataready_fires() { return g_cd_read.dataready_count; }
