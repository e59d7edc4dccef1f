// The drive's timing ring: one record per data sector, from the moment its read came due through its
// INT1 being set up to the interrupt reaching the controller, with what happened on the way (a DMA
// carried on into it, the INT1 was deferred or lost). Statistics are taken over the records since
// the last reset. Reserved with the program; recording never allocates.
#include <algorithm>
#include <cstdio>

#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_diag_internal.h"
#include "runtime/cdrom/cdrom_internal.h"
#include "runtime/diag/debug_server.h"

namespace {

CdromTimingRecord s_timing[kCdromTimingEntries];
uint64_t s_timing_total = 0;
uint64_t s_reset_total = 0;  // records before the last reset
uint64_t s_reset_cycle = 0;
bool s_open = false;  // the newest record still waits for its interrupt

CdromTimingRecord* newest_open() { return s_open ? &s_timing[(s_timing_total - 1) % kCdromTimingEntries] : nullptr; }

}  // namespace

void cd_timing_sector(int32_t lba, int dma_active)
{
    const uint64_t now = cd_now();
    CdromTimingRecord& r = s_timing[s_timing_total % kCdromTimingEntries];
    r = CdromTimingRecord{};
    r.seq = s_timing_total++;
    r.due = now;
    r.buffer = now;
    r.frame = uint32_t(s_frame_count);
    r.lba = lba;
    r.flags = kCdTimingData | (dma_active ? kCdTimingDma : 0);
    s_open = true;
}

void cd_timing_irq_armed()
{
    if (CdromTimingRecord* r = newest_open()) {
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
    if (CdromTimingRecord* r = newest_open(); r != nullptr && (r->flags & kCdTimingIrqArmed) != 0) {
        r->intc = cd_now();
        r->flags |= kCdTimingIntcSeen;
        s_open = false;
    }
}

uint64_t cdrom_timing_total() { return s_timing_total; }

int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out)
{
    if (seq >= s_timing_total || s_timing_total - seq > kCdromTimingEntries)
        return 0;
    const CdromTimingRecord& r = s_timing[seq % kCdromTimingEntries];
    if (r.seq != seq)
        return 0;
    if (out != nullptr)
        *out = r;
    return 1;
}

void cdrom_timing_reset()
{
    s_reset_total = s_timing_total;
    s_reset_cycle = cd_now();
}

void cdrom_timing_clear()
{
    std::fill(std::begin(s_timing), std::end(s_timing), CdromTimingRecord{});
    s_timing_total = 0;
    s_reset_total = 0;
    s_reset_cycle = 0;
    s_open = false;
}

int cdrom_timing_stats_json(char* buf, size_t size)
{
    const uint64_t first = std::max(s_reset_total, s_timing_total > kCdromTimingEntries
                                                       ? s_timing_total - kCdromTimingEntries
                                                       : uint64_t(0));
    uint64_t records = 0, data = 0, armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0;
    uint64_t pended = 0, lost = 0, dma = 0, first_due = 0, last_due = 0;
    for (uint64_t s = first; s < s_timing_total; ++s) {
        CdromTimingRecord r{};
        if (!cdrom_timing_record(s, &r))
            continue;
        if (records++ == 0)
            first_due = r.due;
        last_due = r.due;
        data += (r.flags & kCdTimingData) != 0;
        dma += (r.flags & kCdTimingDma) != 0;
        pended += (r.flags & kCdTimingPended) != 0;
        lost += (r.flags & kCdTimingLost) != 0;
        if ((r.flags & kCdTimingIrqArmed) != 0) {
            ++armed;
            arm_sum += r.irq_arm - r.due;
            arm_max = std::max(arm_max, r.irq_arm - r.due);
        }
        if ((r.flags & kCdTimingIntcSeen) != 0) {
            ++exposed;
            exp_sum += r.intc - r.irq_arm;
            exp_max = std::max(exp_max, r.intc - r.irq_arm);
        }
    }
    const uint64_t dropped = s_timing_total - s_reset_total - records;
    const int n = std::snprintf(
        buf, size,
        "\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"irq_armed\":%llu,\"arm_delay_avg\":%llu,"
        "\"arm_delay_max\":%llu,\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,\"data_span_cycles\":%llu,\"window_cycles\":%llu",
        (unsigned long long)records, (unsigned long long)dropped, (unsigned long long)data,
        (unsigned long long)armed, (unsigned long long)(armed ? arm_sum / armed : 0), (unsigned long long)arm_max,
        (unsigned long long)exposed, (unsigned long long)(exposed ? exp_sum / exposed : 0),
        (unsigned long long)exp_max, (unsigned long long)pended, (unsigned long long)lost, (unsigned long long)dma,
        (unsigned long long)(last_due - first_due), (unsigned long long)(cd_now() - s_reset_cycle));
    return n < 0 ? 0 : int(std::min<size_t>(size_t(n), size ? size - 1 : 0));
}

uint32_t cdrom_get_burst_total() { return s_burst_count; }

int cdrom_get_bursts(CdromBurstRecord* out, int count)
{
    const int n = int(std::min<uint32_t>({uint32_t(std::max(count, 0)), s_burst_count, kBurstRing}));
    for (int i = 0; i < n; ++i) {
        const CdromBurst& b = s_bursts[(s_burst_count - 1 - uint32_t(i)) % kBurstRing];
        out[i] = {b.start_frame, b.last_frame, b.start_ms, b.last_ms, b.sectors, b.rate, b.divisor};
    }
    return n;
}

uint64_t cdrom_get_dataready_fires() { return g_cd_read.dataready_count; }
