// Read speed modes (real time, a divisor, the instant budget), warm routes and the read-burst record
// behind cdrom_load_in_progress.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_speed.h"
#include "runtime/cdrom/cdrom_speed_internal.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/core/debug_words.h"
#include "runtime/core/host_time.h"

namespace {

// Turns the drive's mode and speed settings into cycle delays for reads. Real-time modes win over
// everything, then an active warm route, then the instant budget, then the divisor.
// cd_warm_route_match moves the shared g_cd_warm from idle to armed to active as LBAs come in, and
// that state decides the next step length. Each noted sector also extends or opens an entry in the
// burst ring, which the load query reads back.
constexpr uint32_t kFirstSectorPeriods = 2;

int32_t clamp_rate(int32_t n) { return std::clamp(n, 1, kInstantRateMax); }
// The rate must be at least 1, which clamp_rate ensures for stored rates. A rate of 32 gives
// 564,480 / 32 = 17,640 cycles; 4,096 would give 137 and is raised to 500.
uint32_t per_frame(int32_t rate) { return std::max(kCdFrameCycles / uint32_t(rate), kCdMinDelay); }
bool active_index_valid() { return g_cd_warm.active_index >= 0 && g_cd_warm.active_index < g_cd_warm.count; }

// The step of an accelerated read from `real_time` cycles: a warm route's rate, the instant budget
// or the divisor.
uint32_t accelerated(uint32_t real_time)
{
    if (g_cd_warm.active != 0)
        return active_index_valid() ? per_frame(g_cd_warm.routes[g_cd_warm.active_index].rate) : kCdWarmDefaultStep;
    if (g_disc_speed_divisor == 0)
        return per_frame(g_instant_max_per_frame);
    // The zero divisor has returned above, so this division is defined. At double speed a divisor
    // of 4 gives 225,792 / 4 = 56,448 cycles.
    return std::max(real_time / uint32_t(g_disc_speed_divisor), kCdMinDelay);
}

void end_route()
{
    CdromWarmRoutes& w = g_cd_warm;
    w.armed = w.active = 0;
    w.next = 0;
    // -1 marks no route and no address, since 0 is a valid table index and a valid LBA.
    w.active_index = w.armed_lba = w.last_lba = -1;
}

}  // namespace

void cd_speed_reset()
{
    g_disc_speed_divisor = 1;
    // This drops the registered routes and their counters too. The game's divisor and the instant
    // rate are kept, so cdrom_notify_game_started can put the divisor in force again.
    g_cd_warm = CdromWarmRoutes{};
    end_route();
    std::fill(std::begin(s_bursts), std::end(s_bursts), CdromBurst{});
    s_burst_count = 0;
}

bool cd_realtime_only() { return g_cd_audio.xa_stream_active != 0 || (g_cd.mode_reg & kModeRealTimeOnly) != 0; }

uint32_t cd_sector_period() { return (g_cd.mode_reg & kModeDoubleSpeed) != 0 ? kCdSectorPeriod2x : kCdSectorPeriod1x; }

uint32_t cd_read_step() { return cd_realtime_only() ? cd_sector_period() : accelerated(cd_sector_period()); }

uint32_t cd_first_read_delay()
{
    const uint32_t real_time = kFirstSectorPeriods * cd_sector_period();
    if (cd_realtime_only())
        return real_time;
    // Only the divisor scales the two periods; a route or the instant budget ignores them, so the
    // first sector then comes after one ordinary step.
    return accelerated(real_time);
}

void cd_warm_route_match(int32_t lba)
{
    CdromWarmRoutes& w = g_cd_warm;
    if (w.configured == 0 || w.enabled == 0)
        return;
    // Arm addresses are looked up before the active route is followed, so seeking to one restarts
    // the matching even in the middle of a route.
    for (int i = 0; i < w.count; ++i) {
        if (w.routes[i].arm_lba == lba) {
            end_route();
            w.armed = 1;
            w.armed_lba = lba;
            w.last_lba = lba;
            return;
        }
    }
    if (w.active != 0) {
        // A repeat of the last matched address neither advances the route nor breaks it.
        if (lba == w.last_lba)
            return;
        if (!active_index_valid()) {
            end_route();
            return;
        }
        const CdromWarmRoute& route = w.routes[w.active_index];
        if (w.next < route.count && lba == route.lbas[w.next]) {
            w.last_lba = lba;
            ++w.next;
            return;
        }
        // A completed route ends here as well: once next equals count, the first different address
        // counts as a mismatch.
        ++w.mismatches;
        end_route();
        return;
    }
    if (w.armed == 0)
        return;
    // Routes may share an arm address; their first entry tells them apart, and the lowest index
    // wins if that is equal too.
    for (int i = 0; i < w.count; ++i) {
        if (w.routes[i].arm_lba == w.armed_lba && w.routes[i].lbas[0] == lba) {
            w.active = 1;
            w.active_index = i;
            w.next = 1;
            w.last_lba = lba;
            w.armed = 0;
            ++w.matches;
            return;
        }
    }
    ++w.mismatches;
    w.armed = 0;
    w.armed_lba = -1;
}

void cd_burst_note_sector()
{
    const uint32_t frame = uint32_t(debug_frame_count());
    const uint64_t ms = psx_host_mono_ms();
    CdromBurst* b = s_burst_count > 0 ? &s_bursts[(s_burst_count - 1) % kBurstRing] : nullptr;
    // The sum is taken in 64 bits so it can't wrap. After a sector in frame 100, one in frame 130
    // joins the burst and one in frame 131 opens a new one.
    if (b == nullptr || uint64_t(b->last_frame) + kBurstGapFrames < frame) {
        b = &s_bursts[s_burst_count % kBurstRing];
        *b = CdromBurst{frame, frame, ms, ms, 0, 0, 0};
        ++s_burst_count;
    }
    ++b->sectors;
    b->last_frame = frame;
    b->last_ms = ms;
    if (g_cd_warm.active != 0) {
        ++g_cd_warm.routed_sectors;
        // Rate and divisor are overwritten by each sector, so a burst shows those of its latest
        // one.
        b->rate = active_index_valid() ? g_cd_warm.routes[g_cd_warm.active_index].rate : g_instant_max_per_frame;
        b->divisor = 0;
    } else {
        b->rate = g_instant_max_per_frame;
        b->divisor = g_disc_speed_divisor;
    }
}

// A negative divisor has no speed to give: it reads at real time.
void cdrom_set_game_speed(int divisor) { g_game_divisor = divisor < 0 ? 1 : divisor; }
void cdrom_notify_game_started() { g_disc_speed_divisor = g_game_divisor; }
void cdrom_set_instant_rate(int sectors_per_frame) { g_instant_max_per_frame = clamp_rate(sectors_per_frame); }
int cdrom_get_instant_rate() { return g_instant_max_per_frame; }

void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate)
{
    CdromWarmRoutes& w = g_cd_warm;
    if (count < 1 || count > kWarmRouteEntries || lbas == nullptr || arm_lba < 0 || w.count >= kWarmRouteMax)
        return;
    CdromWarmRoute& r = w.routes[w.count++];
    r.arm_lba = arm_lba;
    std::copy(lbas, lbas + count, r.lbas);
    r.count = count;
    r.rate = clamp_rate(rate);
    w.configured = 1;
    w.enabled = 1;
    // Registering drops any route in progress, and the lines above switch matching back on if it
    // had been disabled.
    end_route();
}

int cdrom_warm_route_set_enabled(int enabled)
{
    g_cd_warm.enabled = enabled != 0 ? 1 : 0;
    if (g_cd_warm.enabled == 0)
        end_route();
    return g_cd_warm.enabled;
}

int cdrom_load_in_progress()
{
    if (g_cd_audio.xa_stream_active != 0)
        return 0;
    if (g_cd_read.reading != 0)
        return 1;
    if (s_burst_count == 0)
        return 0;
    const CdromBurst& b = s_bursts[(s_burst_count - 1) % kBurstRing];
    // The same gap as in cd_burst_note_sector keeps the answer at 1 between reads that would join
    // one burst.
    return uint64_t(b.last_frame) + kBurstGapFrames >= uint32_t(debug_frame_count()) ? 1 : 0;
}

int cdrom_warm_route_stats_json(char* buf, size_t size)
{
    const CdromWarmRoutes& w = g_cd_warm;
    // Without an active route the first registered one stands in for the entry count and rate;
    // with none these read 0 and -1.
    const CdromWarmRoute* shown = active_index_valid() ? &w.routes[w.active_index]
                                  : w.count > 0         ? &w.routes[0]
                                                        : nullptr;
    using ull = unsigned long long;
    const int n = std::snprintf(
        buf, size,
        "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
        "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,\"mismatches\":%llu,"
        "\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
        int(w.configured), int(w.enabled), int(w.armed), int(w.active), int(w.count), int(w.active_index),
        int(w.armed_lba), shown != nullptr ? int(shown->count) : 0, int(w.next),
        shown != nullptr ? int(shown->rate) : -1,
        ull(w.matches), ull(w.mismatches), ull(w.routed_sectors), ull(w.consumer_waits), ull(w.wait_cycles));
    // snprintf returns the length the full text needs, so a cut text reports the characters
    // stored: size - 1, or 0 for an empty buffer.
    return n < 0 ? 0 : int(std::min<size_t>(size_t(n), size ? size - 1 : 0));
}
