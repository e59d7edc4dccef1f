// The agreed watermark: the newest tick at or below which both sides' frame digests match and whose
// snapshot the ring still holds. It advances in live play, is advertised to the peer with
// RB_RESOLVED, heals when the ring evicts its snapshot, and the peer's advertised value gates how
// far an episode may load.
#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/sched/qvo_input_history.h"

namespace {

constexpr int64_t kTipHoldoffMs = 300;
// The holdoff ends early once live play is half the input history past the committed tip.
constexpr uint32_t kHoldoffHistoryReach = kQvoIhWindow / 2;
constexpr int64_t kPeerResolvedGateMs = 500;
constexpr int kResolvedRepeats = 3;

bool ring_empty() { return !g_rbh.snaps || qvo_snap_ring_count(g_rbh.snaps) == 0; }

// Walks from `from` down to `floor` (inclusive) for the first snapshot on the grid whose digests are
// confirmed; 0 when none.
uint32_t newest_confirmed_grid_snap(uint32_t from, uint32_t floor)
{
    for (uint32_t t = from;; --t) {
        if (qvo_snap_ring_has(g_rbh.snaps, t) && rb_on_grid(t) && rb_hc_confirmed(t))
            return t;
        if (t == floor || t == 0)
            return 0;
    }
}

}  // namespace

bool rb_on_grid(uint32_t tick)
{
    const uint32_t w = rb_snap_interval();
    return w < 2 || tick % w == 0;
}

bool rb_hc_confirmed(uint32_t tick) { return g_rbh.b.hc && qvo_hc_confirm_through(g_rbh.b.hc, tick); }

void rb_set_agreed(uint32_t through, uint32_t span_lo)
{
    g_rbh.agreed_valid = 1;
    g_rbh.agreed_through = through;
    g_rbh.agreed_span_lo = span_lo;
}

// After a tip hold the loads stay at the committed tip for a while, but only while that tip is in
// the newer half of the input history: however fast the ticks come, a load there must still be
// replayable from real input rows, not from rows the history has already given up.
bool rb_tip_holdoff_active()
{
    const int64_t t0 = g_rbh.tip.holdoff_t0_ms;
    return t0 != 0 && rb_now_ms() - t0 < kTipHoldoffMs &&
           rb_live_tick() < g_rbh.tip.holdoff_through + kHoldoffHistoryReach;
}

void advance_agreed_watermark_from_hc()
{
    QvoHashConfirm* hc = g_rbh.b.hc;
    if (!g_rbh.agreed_valid || !g_rbh.snaps || !hc || knet_rb_is_active(g_rbh.rb) || g_rbh.pending_load_valid ||
        g_rbh.pending_resume_valid || g_rbh.live_realign_pending || rb_tip_holdoff_active() || ring_empty())
        return;
    const uint32_t c = qvo_hc_resolved_through(hc);
    if (c <= g_rbh.agreed_through || !qvo_hc_confirm_through(hc, c))
        return;
    const uint32_t newest = qvo_snap_ring_newest_tick(g_rbh.snaps);
    const uint32_t oldest = qvo_snap_ring_oldest_tick(g_rbh.snaps);
    uint32_t i = newest < c ? newest : c;
    for (; i > g_rbh.agreed_through; --i) {
        if (qvo_snap_ring_has(g_rbh.snaps, i) && rb_on_grid(i) && rb_hc_confirmed(i))
            break;
        if (i <= oldest)
            return;
    }
    if (i <= g_rbh.agreed_through)
        return;
    const uint32_t was = g_rbh.agreed_through;
    rb_set_agreed(i, i);
    rb_log("corvane: rb agreed ADVANCE %u→%u (hc=%u live confirm)\n", was, i, c);
    advertise_agreed_resolved(i);
    // Both sides' digests now agree at a tick at or past the baseline that once mismatched: the
    // fork is behind the match, and loads from there on are common again. A cap kept past this
    // point would refuse every later episode (no load lies below it any more), and a missed guess
    // would then never be replayed.
    if (g_rbh.bl_fork_cap != 0 && i >= g_rbh.bl_fork_cap) {
        rb_log("corvane: rb fork cap %u dropped (digests agree through %u)\n", g_rbh.bl_fork_cap, i);
        g_rbh.bl_fork_cap = 0;
    }
}

void raise_agreed_to_newest_interval_snap(uint32_t oldest, uint32_t newest, uint32_t interval, const char* name,
                                          uint32_t hc_tick)
{
    uint32_t found = 0;
    bool have = false;
    for (uint32_t t = newest;; --t) {
        if (qvo_snap_ring_has(g_rbh.snaps, t) && (interval < 2 || t % interval == 0)) {
            found = t;
            have = true;
            break;
        }
        if (t <= oldest || t == 0)
            break;
    }
    if (!have || (g_rbh.agreed_valid && g_rbh.agreed_through >= found))
        return;
    const uint32_t was = g_rbh.agreed_through;
    rb_set_agreed(found, found);
    rb_log("corvane: rb agreed %s %u→%u (hc=%u oldest=%u)\n", name, was, found, hc_tick, oldest);
}

void heal_agreed_watermark_if_aged_out()
{
    QvoHashConfirm* hc = g_rbh.b.hc;
    if (ring_empty() || !hc)
        return;
    qvo_hc_heal_stale_gap(hc);
    const uint32_t h = qvo_hc_resolved_through(hc);
    const uint32_t oldest = qvo_snap_ring_oldest_tick(g_rbh.snaps);
    const uint32_t newest = qvo_snap_ring_newest_tick(g_rbh.snaps);
    const bool confirmed = qvo_hc_confirm_through(hc, h);
    if (!g_rbh.agreed_valid) {
        if (confirmed && h >= oldest)
            return;
        raise_agreed_to_newest_interval_snap(oldest, newest, rb_snap_interval(), "BOOTSTRAP", h);
        return;
    }
    const uint32_t top = g_rbh.agreed_through < newest ? g_rbh.agreed_through : newest;
    for (uint32_t t = top; t >= oldest; --t) {
        if (qvo_snap_ring_has(g_rbh.snaps, t))
            return;
        if (t == 0)
            break;
    }
    if (confirmed && h > g_rbh.agreed_through) {
        const uint32_t t = newest_confirmed_grid_snap(h < newest ? h : newest, 0);
        if (t != 0) {
            const uint32_t was = g_rbh.agreed_through;
            rb_set_agreed(t, t);
            rb_log("corvane: rb agreed HEAL %u→%u (aged out of ring; hc=%u oldest=%u)\n", was, t, h, oldest);
            advertise_agreed_resolved(t);
            return;
        }
    }
    if (g_rbh.agreed_through < oldest)
        raise_agreed_to_newest_interval_snap(oldest, newest, rb_snap_interval(), "HEAL-FORCE", h);
}

void advertise_agreed_resolved(uint32_t tick)
{
    if (!g_rbh.rb || tick == 0)
        return;
    knet_rb_set_peer_convergence(g_rbh.rb, tick);
    KNetSession* s = rb_session();
    if (!s)
        return;
    for (int i = 0; i < kResolvedRepeats; ++i)
        knet_session_send_rb_resolved(s, tick);
    const bool grew = tick > g_rbh.local_advertised_through;
    g_rbh.local_advertised_through = tick;
    const int64_t now = rb_now_ms();
    g_rbh.peer_resolved_hb_last_ms = now ? now : 1;
    if (grew && g_rbh.peer_resolved_through < tick) {
        g_rbh.peer_resolved_gate_expired = 0;
        g_rbh.peer_resolved_wait_t0_ms = 0;
    }
}

bool peer_resolved_gate_blocks(uint32_t tick)
{
    if (g_rbh.peer_resolved_through == 0)
        return false;
    if (g_rbh.peer_resolved_through >= tick) {
        g_rbh.past_frontier_sticky = 0;
        return false;
    }
    if (g_rbh.past_frontier_sticky)
        return true;
    if (g_rbh.peer_resolved_gate_expired)
        return false;
    const int64_t now = rb_now_ms();
    if (g_rbh.peer_resolved_wait_t0_ms == 0) {
        g_rbh.peer_resolved_wait_t0_ms = now ? now : 1;
        return true;
    }
    const int64_t waited = now - g_rbh.peer_resolved_wait_t0_ms;
    if (waited < kPeerResolvedGateMs)
        return true;
    rb_log("corvane: rb peer RESOLVED stall force — waited %u ms want=%u peer=%u (open begin; NACK recoverable)\n",
           unsigned(kPeerResolvedGateMs), tick, g_rbh.peer_resolved_through);
    g_rbh.peer_resolved_gate_expired = 1;
    g_rbh.peer_resolved_wait_t0_ms = 0;
    return false;
}
