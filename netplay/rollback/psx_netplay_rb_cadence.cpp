// The snapshot cadence: which finished ticks get a snapshot. Ordinary play snapshots every
// interval-th tick and, in a dense window, the ticks between (only the newest few of those stay);
// replays, media settling and lockstep snapshot every tick; media play every media interval.
#include <cstdlib>
#include <string>

#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "platform/env_switch.h"

namespace {

constexpr uint32_t kSnapIntervalDefault = 16;
constexpr uint32_t kSnapIntervalMax = 32;
constexpr uint32_t kDenseDefault = 8;
constexpr uint32_t kMediaIntervalMax = 16;
constexpr uint32_t kMediaIntervalKeyframes = 2;
constexpr uint32_t kMediaIntervalPlain = 4;
constexpr uint32_t kLockstepSettleTicks = 32;
constexpr uint32_t kMediaSettleTicks = 332;

platform::EnvSwitch s_interval{"PSX_NET_SNAP_INTERVAL"}, s_dense{"PSX_NET_SNAP_DENSE"},
    s_fmv_interval{"PSX_NET_FMV_SNAP_INTERVAL"}, s_media_kf{"PSX_NET_FMV_MEDIA_KF"};

// An unsigned decimal number within low..high; false otherwise.
bool parse_range(platform::EnvSwitch& name, uint32_t low, uint32_t high, uint32_t* out)
{
    // On any failure the output stays as it was, so callers put their default there first. A
    // number out of range is rejected, not clamped.
    if (!name.is_set())
        return false;
    const std::string& t = name.text();
    // Signs and spaces are turned away here because strtoul would accept them. Nine digits at most
    // keep the value within 32 bits.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9)
        return false;
    const uint32_t v = uint32_t(std::strtoul(t.c_str(), nullptr, 10));
    if (v < low || v > high)
        return false;
    *out = v;
    return true;
}

bool media_playing() { return g_np_machine && g_np_machine->media_playing && g_np_machine->media_playing(); }

bool in_agreed_span(uint32_t t)
{
    return g_rbh.agreed_valid && t >= g_rbh.agreed_span_lo && t <= g_rbh.agreed_through;
}

bool episode_load_tick(uint32_t t) { return knet_rb_is_active(g_rbh.rb) && t == knet_rb_get_load_tick(g_rbh.rb); }

void dense_append(uint32_t t)
{
    // The head is the next slot to write. Callers check for room first, as a full queue would lose
    // its oldest entry while the count went on growing.
    g_rbh.dense_fifo[g_rbh.dense_head] = t;
    g_rbh.dense_head = (g_rbh.dense_head + 1) % kRbDenseFifo;
    ++g_rbh.dense_n;
}

void mark_pending(uint32_t t)
{
    // There is one slot only: a second mark before the save replaces the first.
    g_rbh.pending_save_tick = t;
    g_rbh.pending_save_valid = 1;
}

// Keeps the newest `window` dense ticks; a popped tick's snapshot leaves the ring unless some
// episode or the agreed span still needs it.
void tip_dense_push(uint32_t t)
{
    uint32_t w = rb_snap_dense_window();
    if (w == 0)
        return;
    // While a tip is held or waits to be replayed again, ticks above this floor are still needed,
    // so the window widens to the whole queue.
    uint32_t floor = 0;
    if (g_rbh.tip_hold_rereplay_pending && g_rbh.tip_hold_rereplay_from != 0)
        floor = g_rbh.tip_hold_rereplay_from;
    else if (knet_rb_is_tip_holding(g_rbh.rb) && g_rbh.agreed_valid)
        floor = g_rbh.agreed_through;
    if (floor != 0 && w < kRbDenseFifo)
        w = kRbDenseFifo;
    if (g_rbh.dense_n < w) {
        dense_append(t);
        return;
    }
    while (g_rbh.dense_n >= w) {
        // The capacity is added before subtracting so that the unsigned index cannot wrap when the
        // entries run past the end of the array.
        const uint32_t oldest_at = (g_rbh.dense_head + kRbDenseFifo - g_rbh.dense_n) % kRbDenseFifo;
        const uint32_t oldest = g_rbh.dense_fifo[oldest_at];
        // Entries are in push order, so once the oldest lies above the floor the popping stops and
        // the snapshots stay.
        if (floor != 0 && oldest > floor)
            break;
        --g_rbh.dense_n;
        if (!(g_rbh.pin_valid && oldest == g_rbh.pin_tick) && !episode_load_tick(oldest) && !in_agreed_span(oldest))
            qvo_snap_ring_drop_tick(g_rbh.snaps, oldest);
    }
    // If popping stopped with the queue full, the tick is not queued; its snapshot is then not
    // dropped by this window.
    if (g_rbh.dense_n < kRbDenseFifo)
        dense_append(t);
}

}  // namespace

uint32_t rb_snap_interval()
{
    // Read once on the first call; a later change of the variable has no effect.
    static const uint32_t v = [] {
        uint32_t n = kSnapIntervalDefault;
        parse_range(s_interval, 1, kSnapIntervalMax, &n);
        return n;
    }();
    return v;
}

uint32_t rb_snap_dense_window()
{
    static const uint32_t v = [] {
        uint32_t n = kDenseDefault;
        // Zero is a valid setting here and turns the dense window off.
        parse_range(s_dense, 0, kRbDenseFifo, &n);
        return n;
    }();
    return v;
}

uint32_t fmv_media_snap_interval()
{
    static const uint32_t v = [] {
        const bool keyframes = !(s_media_kf.is_set() && !s_media_kf.text().empty() && s_media_kf.text()[0] == '0');
        if (!s_fmv_interval.is_set())
            return keyframes ? kMediaIntervalKeyframes : kMediaIntervalPlain;
        // A value that is set but invalid ends up at 4, also with keyframes on; the keyframe
        // default of 2 applies only when the variable is not set.
        uint32_t n = kMediaIntervalPlain;
        parse_range(s_fmv_interval, 1, kMediaIntervalMax, &n);
        return n;
    }();
    return v;
}

// Only decides and marks the tick as pending; the snapshot itself is taken elsewhere.
void psx_netplay_rb_request_snap(uint32_t t)
{
    if (!g_rbh.snaps)
        return;
    // A replay that passes the pinned tick again may reach another state there (a replay again
    // with corrected inputs): it is snapshotted, and the poll pins the new snapshot.
    if (g_rbh.pin_valid && t == g_rbh.pin_tick && !(g_rbh.rb && knet_rb_is_resimulating(g_rbh.rb)))
        return;
    const bool authoritative = g_rbh.auth_snap_through != 0 && g_rbh.auth_snap_through >= t;
    if (KNetRb* rb = g_rbh.rb) {
        // The load tick of a running episode is skipped so that the state being replayed from is
        // not replaced.
        if (episode_load_tick(t))
            return;
        // Comes before the authoritative check, so a replay marks its ticks even where
        // authoritative snapshots already reach.
        if (knet_rb_is_resimulating(rb)) {
            mark_pending(t);
            return;
        }
        if (authoritative)
            return;
        if (knet_rb_is_tip_holding(rb) && rb_snap_dense_window() != 0) {
            tip_dense_push(t);
            mark_pending(t);
            return;
        }
    } else if (authoritative) {
        return;
    }
    if (media_playing()) {
        const uint32_t every = fmv_media_snap_interval();
        if (every > 1 && t % every != 0)
            return;
    } else {
        const uint32_t live = rb_live_tick();
        const bool settled = live >= g_rbh.fmv_settle_until && !g_rbh.post_fmv_platform_nondet &&
                             !g_rbh.fmv_unmatched_desync &&
                             (g_rbh.fmv_media_end_sim == 0 || live >= g_rbh.fmv_lockstep_until + kLockstepSettleTicks ||
                              live >= g_rbh.fmv_media_end_sim + kMediaSettleTicks);
        if (settled) {
            const uint32_t every = rb_snap_interval();
            // Ticks off the interval pass through the queue, those on it do not and so are not
            // dropped by it. With the defaults of 16 and 8, tick 32 stays, while pushing 41 pops
            // 33.
            if (every > 1 && t % every != 0) {
                if (rb_snap_dense_window() == 0)
                    return;
                tip_dense_push(t);
            }
            mark_pending(t);
            return;
        }
    }
    // Reached during media and while things settle. The mark only grows, and the choice of the
    // load reads it to accept ticks off the grid.
    if (t >= g_rbh.fmv_dense_through)
        g_rbh.fmv_dense_through = t;
    mark_pending(t);
}
