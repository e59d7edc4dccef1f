// A remote seat's input is missing for the wire being admitted: stall, or predict it now.
#include "netplay/sched/qvo_sched_miss.h"

#include "netplay/knet/knet_session.h"
#include "netplay/sched/qvo_sched_settings.h"
#include "netplay/sched/qvo_sched_stall.h"
#include "netplay/sched/qvo_sched_state.h"

namespace {

// Decides whether a tick whose remote input is absent is held or goes on with an invented input.
// qvo_sched_on_remote_miss has to be asked again for the same wire while it stalls, because its
// timers only compare start times kept in g_qs and g_qs_keep with the current clock. Its checks
// run in a fixed order: lockstep, boot tip, prediction cap, cushion, then a wait chosen by the gap
// between wire and tip. Results leave through stall, wire_hole_stall or invent, which set the tag,
// the reason and the counters together. qvo_sched_note_remote_hit closes the miss when input turns
// up.
constexpr int kBootTipMin = 2;
constexpr uint32_t kPcapWindowMs = 5000;
constexpr uint32_t kPcapBumpEveryMs = 10000;
constexpr uint32_t kPcapBumpFreezes = 3;
constexpr int kPcapBumpMaxDelay = 15;
constexpr uint32_t kTipStaleMinMs = 150;
constexpr uint32_t kTipStaleMaxMs = 400;
constexpr uint32_t kTipStaleRtts = 4;
constexpr uint32_t kGap1CapMax = 20;
constexpr uint32_t kGap1CapNoRtt = 4;
constexpr uint32_t kGap1CapShrunk = 6;
constexpr uint32_t kGap1ShrinkRtt = 3;
constexpr uint32_t kGap1ShrinkAfter = 10;
constexpr uint32_t kGap1ShrinkMs = 1000;
constexpr uint32_t kRunwayMinMs = 40;
constexpr uint32_t kRunwayGraceCap = 12;
constexpr uint32_t kInventBurstMs = 50;
constexpr uint32_t kInventBurstEvery = 16;
constexpr uint32_t kLateLimitMs = 2000;
constexpr uint32_t kGraceGiveUpAfter = 15;
constexpr uint32_t kGraceOffMs = 5000;
constexpr uint32_t kGraceCapShortMs = 20;
constexpr uint32_t kGraceCapLongMs = 80;
constexpr uint32_t kGraceShortDelayMs = 39;
constexpr uint32_t kGraceLongDelayMs = 162;
constexpr uint32_t kWindowMinTicks = 3;
constexpr uint32_t kHoleLogEveryMs = 1000;

int stall(const char* tag, const char** reason)
{
    qvo_sched_set_admit_stall(tag);
    // The reason points into the shared tag buffer, not at the caller's text, so the next tag
    // change alters what an earlier reason shows.
    if (reason)
        *reason = qvo_sched_admit_stall_tag();
    return 1;
}

// A wait for a wire below the remote tip: the input of that wire was lost in a hole the peer's
// tip-window retransmission may no longer cover. Logged (once a second for the same wire and tip)
// with where the hole ends; the stall is then named for the hole.
int wire_hole_stall(int seat, uint32_t sim, uint32_t wire, const KNetSessionStats* st, const char* tag,
                    const char** reason)
{
    const uint32_t tip = st->highest_remote_tick;
    // At or above the tip this is ordinary waiting, and the caller's own tag stands.
    if (wire >= tip)
        return stall(tag, reason);
    int64_t first_present = -1;
    KNetSession* s = qs_session();
    for (uint32_t t = wire + 1; s && t <= tip; ++t)
        if (knet_session_peek_remote_input(s, seat, t, nullptr)) {
            first_present = t;
            break;
        }
    // With wire 10, tip 14 and the next input found at 13, the hole ends at 12 and spans 3 ticks.
    // If nothing is found, or there is no session, it is taken to reach the tip.
    const uint32_t hole_end = first_present >= 0 ? uint32_t(first_present) - 1 : tip;
    const int d = qs_delay();
    // The window is D+1 ticks but at least 3, counted back from the tip: D=4 and tip 100 give 96
    // as its lowest tick. The guard on the next line keeps a small tip from wrapping below zero.
    const uint32_t keep = d + 1 > int(kWindowMinTicks) ? uint32_t(d + 1) : kWindowMinTicks;
    const uint32_t low = tip + 1 >= keep ? tip + 1 - keep : 0;
    const uint32_t now = qs_now();
    QvoSchedKeep& k = g_qs_keep;
    if (!(k.hole_logged && k.hole_wire == wire && k.hole_tip == tip && now - k.hole_log_ms < kHoleLogEveryMs)) {
        k.hole_logged = 1;
        k.hole_wire = wire;
        k.hole_tip = tip;
        k.hole_log_ms = now;
        qs_log("qvo: WIRE_HOLE slot=%d sim=%u need=%u tip=%u hole_end=%u hole_span=%u first_present=%d lead=%d "
               "red_win_lo≈%u need_in_red_win=%d stall=%s (tip-window retransmit may no longer cover need)\n",
               seat, sim, wire, tip, hole_end, hole_end - wire + 1, int(first_present), st->remote_lead, low,
               wire >= low ? 1 : 0, tag);
    }
    // The caller's tag survives only in the log line; the stall itself is reported as a hole.
    return stall("wire_hole", reason);
}

int invent(uint32_t sim, uint32_t wire, const KNetSessionStats* st, uint32_t gap, const char* why, const char** reason)
{
    QvoSchedState& q = g_qs;
    const uint32_t now = qs_now();
    if (gap <= 1)
        ++q.admit_invent_gap1;
    else if (gap == 2)
        ++q.admit_invent_gap2;
    else
        ++q.admit_invent_gap3p;
    // Takes back the ad_miss count made when this wire was first missed, so ad_miss keeps only
    // misses that were not invented. Clearing the pending mark also stops a later hit from adding
    // lateness for it. The inner test keeps the unsigned count from wrapping.
    if (q.ad_miss_pending) {
        q.ad_miss_pending = 0;
        if (q.ad_miss)
            --q.ad_miss;
    }
    qvo_sched_clear_admit_stall();
    if (reason)
        *reason = why;
    // The time is stored for unlogged inventions too, so a burst lasts as long as they follow each
    // other within 50 ms. Inside a burst only every 16th is logged.
    const bool burst = g_qs_keep.last_invent_log_ms && now - g_qs_keep.last_invent_log_ms < kInventBurstMs;
    g_qs_keep.last_invent_log_ms = now;
    if (!burst || ++g_qs_keep.invent_burst_n % kInventBurstEvery == 0)
        qs_log("qvo: invent sim=%u wire=%u remote_tip=%u D=%d pred_depth=%u remote_lead=%d reason=%s%s\n", sim, wire,
               st->highest_remote_tick, qs_delay(), gap, st->remote_lead, why, burst ? " (burst)" : "");
    return 0;
}

// Runs only while pcap_frozen is clear, so repeated stalls of one freeze count as a single entry.
void pcap_enter(uint32_t wire, uint32_t tip, int cap)
{
    QvoSchedState& q = g_qs;
    const uint32_t now = qs_now();
    const int d = qs_delay();
    q.pcap_frozen = 1;
    ++q.admit_pcap_enters;
    qs_log("qvo: pcap FREEZE enter wire=%u remote=%u P=%d gap=%u D=%d\n", wire, tip, cap, wire - tip, d);
    q.pcap_last_enter_ms = now;
    q.pcap_have_enter = 1;
    KNetSession* s = qs_session();
    // Only seat 0 asks for a larger delay, and not while media is active.
    if (!qvo_settings().adapt_delay || !s || qs_local_seat() != 0 || qs_gate(q.sb.media_active))
        return;
    if (!q.pcap_window_t0_ms || now - q.pcap_window_t0_ms > kPcapWindowMs) {
        q.pcap_window_t0_ms = now;
        q.pcap_freeze_enters_window = 0;
    }
    // The third freeze within the 5 s window asks for a bump, for example entries at 0, 2 and 4 s.
    // A delay of 15 can still go to 16, but 16 is not raised further.
    if (++q.pcap_freeze_enters_window < kPcapBumpFreezes || d > kPcapBumpMaxDelay)
        return;
    if (q.adapt_last_bump_ms && now - q.adapt_last_bump_ms < kPcapBumpEveryMs)
        return;
    // The window and the 10 s spacing restart only when the request is accepted; after a refusal
    // the next freeze in the window asks again.
    if (knet_session_request_delay_change(s, d + 1)) {
        q.adapt_last_bump_ms = now;
        qs_log("qvo: adaptive delay bump %d → %d (pcap freezes in window; P stays %d)\n", d, d + 1, cap);
        q.pcap_window_t0_ms = now;
        q.pcap_freeze_enters_window = 0;
    }
}

// The grace timer before an invention: 1 keep stalling, 0 invent.
int invent_grace_stall(int seat, uint32_t wire, uint32_t cap, bool give_up_counting)
{
    const int floor = qvo_settings().grace_floor_ms;
    const uint32_t now = qs_now();
    if (floor == 0 || seat < 0 || seat >= kQvoGraceSeats)
        return 0;
    // The signed difference keeps this right when the 32-bit clock wraps. While the pause runs, no
    // seat gets a grace.
    if (g_qs_keep.grace_off_until_ms && int32_t(now - g_qs_keep.grace_off_until_ms) < 0)
        return 0;
    QvoGraceSeat& g = g_qs_keep.grace[seat];
    // A new wire restarts the seat's timer and stalls at least this once, whatever the budget.
    if (!g.have || wire != g.wire) {
        const uint32_t diff = now - g.t0_ms;
        // Only directly following wires feed the mean tick time, so skips and long breaks stay
        // out. A mean of 17 ms and a new 25 ms give (25 + 51) / 4 = 19.
        if (g.have && wire == g.wire + 1 && diff >= 1 && diff <= kQvoEmaWindowMs)
            g.tick_ema_ms = g.tick_ema_ms ? (diff + 3 * g.tick_ema_ms) / 4 : diff;
        // The last wire moved on before its grace ran out, which ends the run of expiries. That
        // run is shared by all seats.
        if (g.have && !g.expired)
            g_qs_keep.grace_expiries = 0;
        g.have = 1;
        g.wire = wire;
        g.t0_ms = now;
        g.expired = 0;
        g.logged = 0;
        return 1;
    }
    if (g.expired)
        return 0;
    const int d = qs_delay();
    const uint32_t raw = qs_rtt();
    uint32_t f = kGraceCapShortMs;
    if (d > 0) {
        const uint32_t delay_ms = uint32_t(d) * (g.tick_ema_ms ? g.tick_ema_ms : kQvoTickMsDefault);
        // The delay in ms sets a second cap. With a 17 ms tick, D=2 is 34 ms and gives 20, D=4 is
        // 68 ms and gives 34, and D=10 is 170 ms and gives 80.
        f = delay_ms <= kGraceShortDelayMs ? kGraceCapShortMs : delay_ms < kGraceLongDelayMs ? delay_ms / 2 : kGraceCapLongMs;
    }
    const uint32_t h = qs_trusted_rtt(raw, d);
    const uint32_t want = h + h / 2 > uint32_t(floor) ? h + h / 2 : uint32_t(floor);
    // The smallest of both caps and the wanted time wins, so a cap can push the budget below the
    // floor. With a trusted time of 40 ms, D=4 and cap 20, the wanted 60 ms becomes 20.
    uint32_t budget = cap < f ? cap : f;
    budget = want < budget ? want : budget;
    if (!g.logged) {
        g.logged = 1;
        qs_log("qvo: invent grace budget=%u ms (floor=%d rtt=%u rtt_raw=%u tick_ema=%u delay_ms=%u cap=%u) slot=%d "
               "wire=%u\n",
               budget, floor, h, raw, g.tick_ema_ms, d > 0 ? uint32_t(d) * (g.tick_ema_ms ? g.tick_ema_ms : kQvoTickMsDefault) : 0,
               cap, seat, wire);
    }
    if (now - g.t0_ms <= budget)
        return 1;
    g.expired = 1;
    // Fifteen counted expiries in a row switch the grace off for 5 s, so a steadily late peer no
    // longer costs a wait on each tick. Gap-1 calls do not count towards this.
    if (give_up_counting && ++g_qs_keep.grace_expiries >= kGraceGiveUpAfter) {
        g_qs_keep.grace_expiries = 0;
        g_qs_keep.grace_off_until_ms = now + kGraceOffMs;
        qs_log("qvo: invent grace OFF 5s (remote input consistently later than %u ms)\n", budget);
    }
    return 0;
}

}  // namespace

int qvo_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const KNetSessionStats* stats, int prediction_cap,
                             const char** reason)
{
    if (!stats)
        return stall("no_stats", reason);
    QvoSchedState& q = g_qs;
    const uint32_t now = qs_now();
    const int d = qs_delay();
    const uint32_t tip = stats->highest_remote_tick;
    const int lead = stats->remote_lead;
    // Retries of the same wire are counted once, and the first miss starts the lateness clock.
    if (!q.ad_have_miss_wire || q.ad_miss_wire != wire) {
        q.ad_have_miss_wire = 1;
        q.ad_miss_wire = wire;
        ++q.ad_miss;
        ++q.sc_miss_at_need;
        q.ad_miss_pending = 1;
        q.ad_miss_t0_ms = now;
    }
    // Lockstep never invents. The host's own tag is preferred, and the gates below only name the
    // stall when it gives none.
    if (qs_gate(q.sb.lockstep_no_invent)) {
        const char* tag = q.sb.lockstep_stall_tag ? q.sb.lockstep_stall_tag(q.sb.user) : nullptr;
        if (!tag)
            tag = qs_gate(q.sb.media_active) ? "media" : qs_gate(q.sb.desync_hold) ? "desync_hold" : "lockstep_no_invent";
        return wire_hole_stall(seat, sim, wire, stats, tag, reason);
    }
    // The tip must pass the larger of D and 2: with D=0 inventing starts at tip 3, with D=5 at tip
    // 6.
    if (int64_t(tip) <= int64_t(d > kBootTipMin ? d : kBootTipMin)) {
        if (!q.boot_tip_logged) {
            q.boot_tip_logged = 1;
            qs_log("qvo: boot tip wait sim=%u wire=%u remote_tip=%u D=%d (no invent until peer past delay-prefix — "
                   "rematch dig asymmetry)\n",
                   sim, wire, tip, d);
        }
        return stall("boot_tip_wait", reason);
    }
    // With tip 100 and a cap of 7, wire 107 may still be predicted and 108 freezes. The 64-bit sum
    // cannot wrap, and a negative cap counts as 0.
    if (uint64_t(tip) + uint64_t(prediction_cap > 0 ? prediction_cap : 0) < wire) {
        ++q.admit_pcap_stalls;
        if (!q.pcap_frozen)
            pcap_enter(wire, tip, prediction_cap);
        return stall("pcap_freeze", reason);
    }
    if (q.cushion_rebuild && !qs_gate(q.sb.episode_active)) {
        const int p = qs_prediction();
        // With D=3 the lead needed is 5 for P=1, 9 for P=6 and 7 for P=0. During the catch-up
        // period a lead above it lets the tick go on to the checks below; the tag set there is
        // replaced by a later stall or cleared by invent.
        const int need = p == 1 ? d + 2 : p > 1 ? d + p : d + 4;
        if (q.absurd_catchup_until_ms && int32_t(now - q.absurd_catchup_until_ms) < 0 && lead > need) {
            qvo_sched_set_admit_stall("absurd_catchup");
        } else {
            ++q.admit_cushion_wait;
            return wire_hole_stall(seat, sim, wire, stats, "cushion_rebuild", reason);
        }
    }
    // A wire at or below the tip has gap 0 instead of a wrapped difference.
    const uint32_t gap = wire > tip ? wire - tip : 0;
    // The wait starts when a wire first gets past the checks above, so stalls before that do not
    // use it up.
    if (!q.wait_have || q.wait_wire != wire) {
        q.wait_have = 1;
        q.wait_wire = wire;
        q.wait_t0_ms = now;
    }
    const uint32_t waited = now - q.wait_t0_ms;
    const uint32_t rtt = qs_rtt();
    const QvoSchedSettings& cfg = qvo_settings();
    if (!cfg.gap1_invent) {
        if (lead > 0) {
            const uint32_t base = qs_trusted_rtt(0, d);
            // Four round trips, held within 150 to 400 ms: 20 ms gives 150, 60 ms gives 240 and
            // 120 ms gives 400. The trusted floor stands in when no time is measured.
            uint32_t limit = kTipStaleRtts * (rtt > base ? rtt : base);
            limit = limit < kTipStaleMinMs ? kTipStaleMinMs : limit > kTipStaleMaxMs ? kTipStaleMaxMs : limit;
            if (waited >= limit) {
                ++q.admit_invent_tip_stale;
                return invent(sim, wire, stats, gap, "TIP_STALE", reason);
            }
            return wire_hole_stall(seat, sim, wire, stats, "tip_stale_wait", reason);
        }
    } else if (gap == 1) {
        const bool shrinking = q.gap1_shrink_until_ms && int32_t(now - q.gap1_shrink_until_ms) < 0 && rtt > kGap1ShrinkRtt;
        const uint32_t tip_ema = q.tip_arrival_ema_ms ? q.tip_arrival_ema_ms : kQvoTickMsDefault;
        // True while the tip moved less than one and a half mean intervals ago: with a mean of 20
        // ms, 29 ms passes and 30 ms does not. Doubling and tripling avoids fractions.
        const bool case_a = q.tip_have_advance && lead >= 1 && 2 * (now - q.tip_last_advance_ms) < 3 * tip_ema;
        const char* why = case_a ? "GAP1_PHASE" : "GAP1_LEGACY";
        uint32_t cap = 0;
        if (cfg.gap1_cap_ms >= 0) {
            if (cfg.gap1_cap_ms == 0) {
                ++q.admit_invent_gap1_legacy;
                return invent(sim, wire, stats, gap, "GAP1_LEGACY", reason);
            }
            cap = uint32_t(cfg.gap1_cap_ms);
        } else {
            ++(case_a ? q.admit_gap1_case_a : q.admit_gap1_case_b);
            if (qs_gate(q.sb.media_active)) {
                if (!case_a)
                    ++q.admit_invent_gap1_legacy;
                return invent(sim, wire, stats, gap, why, reason);
            }
            // Half the round trip plus 4 ms, at most 20: 20 ms gives 14 and 40 ms gives 20. An
            // unknown time gives 4.
            cap = rtt ? (rtt / 2 + 4 < kGap1CapMax ? rtt / 2 + 4 : kGap1CapMax) : kGap1CapNoRtt;
        }
        if (shrinking && cap > kGap1CapShrunk)
            cap = kGap1CapShrunk;
        if (invent_grace_stall(seat, wire, cap, false)) {
            ++q.admit_gap1_grace;
            return stall("gap1_grace", reason);
        }
        // Ten such inventions without a remote hit between them cut the cap to 6 ms for one
        // second.
        if (rtt > kGap1ShrinkRtt && ++q.gap1_expire_invent_streak >= kGap1ShrinkAfter) {
            q.gap1_expire_invent_streak = 0;
            q.gap1_shrink_until_ms = now + kGap1ShrinkMs;
            qs_log("qvo: gap1 invent grace SHRINK %ums for %ums (stall expired into invent repeatedly; trusted RTT "
                   "only)\n",
                   kGap1CapShrunk, kGap1ShrinkMs);
        }
        if (!case_a)
            ++q.admit_invent_gap1_legacy;
        return invent(sim, wire, stats, gap, why, reason);
    }
    const uint32_t limit = rtt > kRunwayMinMs ? rtt : kRunwayMinMs;
    // A gap of 2 or more first waits the round trip, at least 40 ms. The runway grace starts only
    // afterwards, so the two add up: 60 ms, then up to about 12 more.
    if (gap >= 2 && waited < limit)
        return stall("depth_stale_wait", reason);
    if (invent_grace_stall(seat, wire, kRunwayGraceCap, true))
        return wire_hole_stall(seat, sim, wire, stats, "runway_grace", reason);
    ++q.admit_invent_runway_empty;
    return invent(sim, wire, stats, gap, "RUNWAY_EMPTY", reason);
}

void qvo_sched_note_remote_hit(int /*seat*/, uint32_t /*wire*/)
{
    QvoSchedState& q = g_qs;
    // A hit from any seat breaks the run that shrinks the gap-1 grace.
    q.gap1_expire_invent_streak = 0;
    if (!q.ad_miss_pending)
        return;
    q.ad_miss_pending = 0;
    const uint32_t late = qs_now() - q.ad_miss_t0_ms;
    // A wait of 2 s or more is left out of count, sum and maximum, so one long break does not
    // distort the lateness figures. The miss is closed all the same.
    if (late >= kLateLimitMs)
        return;
    ++q.ad_late_n;
    q.ad_late_sum_ms += late;
    if (late > q.ad_late_max_ms)
        q.ad_late_max_ms = late;
}
