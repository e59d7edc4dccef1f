// The automatic delay (the host proposes D from how late and how often remote input arrives), the
// 30-second scorecard and the pacing diagnostic line.
#include <cstdio>

#include "netplay/knet/knet_session.h"
#include "netplay/sched/qvo_sched_delay_internal.h"
#include "netplay/sched/qvo_sched_settings.h"
#include "netplay/sched/qvo_sched_state.h"
#include "netplay/sched/qvo_sched_wire.h"

namespace {

constexpr uint32_t kEvalEveryMs = 5000;
constexpr uint32_t kMinTicks = 120;
// Leads and transit are kept in sixteenths of a tick: 24 is 1.5 ticks, and the transit limit of
// 192 is 12 ticks.
constexpr int64_t kX16 = 16;
constexpr int32_t kTransitMaxX16 = 192;
constexpr uint32_t kMissPermilleLimit = 20;
// The average lead must exceed 47 sixteenths, so lowering starts at three full ticks.
constexpr int64_t kLowerLeadX16 = 47;
constexpr int kRaiseMin = 1;
constexpr int kRaiseMax = 2;
constexpr int kDelayMin = 5;
constexpr int kDelayMinRelay = 6;
constexpr int kDelayMax = 16;
constexpr uint32_t kLowerAgreements = 3;
constexpr uint32_t kRaiseAgreements = 2;
constexpr uint32_t kQuietMs = 30000;
constexpr int kScoreLeadLimit = 31;
constexpr uint32_t kScorecardMs = 30000;
constexpr uint32_t kSecondMs = 1000;

// An event that has not happened yet counts as quiet.
bool quiet_since(uint32_t now, uint32_t since, bool have) { return !have || now - since >= kQuietMs; }

// Turns one window of samples into a transit estimate and, on the host, perhaps a request for a
// new delay. ticks must not be 0, since it is a divisor; qs_auto_delay_step ensures that with its
// minimum of 120.
int evaluate(uint32_t now, uint32_t ticks, int64_t lead_sum, uint32_t miss, uint32_t late_n, uint32_t late_sum,
             uint32_t late_max)
{
    QvoSchedState& q = g_qs;
    const int d = qs_delay();
    const int64_t lead_avg16 = lead_sum * kX16 / int64_t(ticks);
    // Transit is what D loses on the way: D minus the average lead minus one tick. D=5 and a lead
    // of 1.5 give 80 - 24 - 16 = 40, or 2.5 ticks.
    int64_t transit = int64_t(d) * kX16 - lead_avg16 - kX16;
    transit = transit < 0 ? 0 : transit > kTransitMaxX16 ? kTransitMaxX16 : transit;
    // The first estimate is taken whole, later ones weigh one eighth: 32 followed by 40 gives 33.
    q.transit_x16 = q.transit_have ? int32_t((transit + 7 * q.transit_x16) / 8) : int32_t(transit);
    q.transit_have = 1;
    // Other seats stop here; they still need the estimate for cushion_step, but only seat 0
    // proposes a delay.
    if (qs_local_seat() != 0)
        return d;
    // Widened to 64 bits so the product cannot overflow. 9 misses in 300 ticks are 30 per mille,
    // above the limit of 20.
    const uint32_t permille = uint32_t(uint64_t(miss) * 1000 / ticks);
    int target = d;
    if (permille > kMissPermilleLimit && late_n > 0) {
        const uint32_t tick = q.ts_tick_ema_ms ? q.ts_tick_ema_ms : kQvoTickMsDefault;
        const uint32_t avg = late_sum / late_n;
        // Rounds the average lateness up to whole ticks, then limits it to 1 or 2. With a 16 ms
        // tick, 20 ms gives 2, and 40 ms gives 3, cut to 2.
        int up = int((avg + tick - 1) / tick);
        up = up < kRaiseMin ? kRaiseMin : up > kRaiseMax ? kRaiseMax : up;
        target = d + up;
    } else if (lead_avg16 > kLowerLeadX16 && miss == 0) {
        target = d - 1;
    }
    const int low = q.sb.forced_relay ? kDelayMinRelay : kDelayMin;
    // The clamp can cancel or create a change. At D=5 without a relay a lowering to 4 comes back
    // as 5, while a D below the minimum becomes a raise even without misses.
    target = target < low ? low : target > kDelayMax ? kDelayMax : target;
    if (target == d) {
        g_qs_keep.agree_n = 0;
        return d;
    }
    // Counts evaluations in a row that reach the same target; a different target starts again at
    // 1.
    g_qs_keep.agree_n = target == g_qs_keep.agree_target ? g_qs_keep.agree_n + 1 : 1;
    g_qs_keep.agree_target = target;
    // Lowering needs three agreeing evaluations and 30 quiet seconds since both the last change
    // and the last pcap freeze. The first change, if a raise, goes through at once; later raises
    // need two agreements and 30 seconds since the last change.
    bool apply = false;
    if (target < d)
        apply = g_qs_keep.agree_n >= kLowerAgreements && quiet_since(now, g_qs_keep.change_ms, g_qs_keep.changed_once) &&
                quiet_since(now, q.pcap_last_enter_ms, q.pcap_have_enter);
    else
        apply = !g_qs_keep.changed_once || (g_qs_keep.agree_n >= kRaiseAgreements && quiet_since(now, g_qs_keep.change_ms, true));
    // A refused request keeps the agreement count, so the next evaluation can try again. D is not
    // written here; qvo_sched_sync_delay_from_session picks it up once the session has committed
    // it.
    if (!apply || !knet_session_request_delay_change(qs_session(), target))
        return d;
    g_qs_keep.changed_once = 1;
    g_qs_keep.change_ms = now;
    g_qs_keep.agree_n = 0;
    qs_log("qvo: auto delay %d → %d (arrival: miss=%u/%u (%u‰) late avg=%ums max=%ums n=%u lead_avg=%.2f "
           "transit_est=%.2f ticks)\n",
           d, target, miss, ticks, permille, late_n ? late_sum / late_n : 0, late_max, late_n,
           double(lead_avg16) / double(kX16), double(q.transit_x16) / double(kX16));
    return target;
}

}  // namespace

// Every 5 seconds takes the counters gathered since the last evaluation and hands them to
// evaluate. The tick and lead counts come from qs_scorecard_step, which runs after this in the
// pre-admission, so the first call sees an empty window and decides nothing.
void qs_auto_delay_step(uint32_t now)
{
    QvoSchedState& q = g_qs;
    if (!qvo_settings().auto_delay || !qs_session() || !qvo_sched_real_delay_enabled())
        return;
    if (q.ad_started && now - q.ad_last_eval_ms < kEvalEveryMs)
        return;
    q.ad_started = 1;
    q.ad_last_eval_ms = now;
    const uint32_t ticks = q.ad_ticks, miss = q.ad_miss, late_n = q.ad_late_n, late_sum = q.ad_late_sum_ms,
                   late_max = q.ad_late_max_ms;
    const int64_t lead_sum = q.ad_lead_sum;
    // Cleared before the checks below, so a window that is rejected does not leak into the next
    // one.
    q.ad_ticks = q.ad_miss = q.ad_late_n = q.ad_late_sum_ms = q.ad_late_max_ms = 0;
    q.ad_lead_sum = 0;
    // A window ending during media is thrown away but keeps the agreement count; one that is too
    // short resets it.
    if (qs_gate(q.sb.media_active))
        return;
    if (ticks < kMinTicks) {
        g_qs_keep.agree_n = 0;
        return;
    }
    evaluate(now, ticks, lead_sum, miss, late_n, late_sum, late_max);
}

// Samples lead and input arrival once per sim tick, and prints a summary every 30 seconds. The
// same sampling feeds the automatic delay.
void qs_scorecard_step(uint32_t now, uint32_t sim, const KNetSessionStats* st)
{
    QvoSchedState& q = g_qs;
    if (!q.sc_started) {
        q.sc_started = 1;
        q.sc_window_t0_ms = now;
    }
    if (!q.have_sim || sim != q.last_sim) {
        q.have_sim = 1;
        q.last_sim = sim;
        const int lead = st->remote_lead;
        // Leads during an episode or a tip hold, or beyond 31 ticks either way, stay out of the
        // delay's average. The scorecard's own lead figures below still include them.
        if (!qs_gate(q.sb.episode_active) && !qs_gate(q.sb.tip_holding) && lead >= -kScoreLeadLimit &&
            lead <= kScoreLeadLimit) {
            ++q.ad_ticks;
            q.ad_lead_sum += lead;
        }
        if (!q.sc_lead_n || lead < q.sc_lead_min)
            q.sc_lead_min = lead;
        if (!q.sc_lead_n || lead > q.sc_lead_max)
            q.sc_lead_max = lead;
        q.sc_lead_sum += lead;
        ++q.sc_lead_n;
        KNetSession* s = qs_session();
        const int players = st->player_count;
        for (int seat = 0; s && seat < players; ++seat) {
            if (seat == qs_local_seat())
                continue;
            const int64_t age = knet_session_remote_arrival_age_ms(s, seat, qvo_sched_wire_for_sim(sim));
            // A negative age is no usable arrival time and would become huge in the unsigned cast.
            if (age < 0)
                continue;
            const uint32_t a = uint32_t(age);
            if (!q.sc_slack_n || a < q.sc_slack_min)
                q.sc_slack_min = a;
            if (a > q.sc_slack_max)
                q.sc_slack_max = a;
            q.sc_slack_sum += a;
            ++q.sc_slack_n;
        }
    }
    if (now - q.sc_window_t0_ms < kScorecardMs)
        return;
    // Both totals keep growing, so the line reports their difference from the values saved at the
    // start of the window. An unbound gate counts as 0.
    const uint32_t episodes = q.sb.episode_count ? q.sb.episode_count(q.sb.user) : 0;
    const uint64_t replayed = q.sb.replay_ticks_total ? q.sb.replay_ticks_total(q.sb.user) : 0;
    const uint32_t ep = episodes - q.sc_ep0;
    qs_log("qvo: scorecard dt=%.1fs ep=+%u depth_avg=%.1f gap1=+%u tip_stale=+%u miss_need=%u lead avg=%.2f min=%d "
           "max=%d slack avg=%.0fms min=%u max=%u n=%u transit_est=%.2f D=%d cushion=%d\n",
           double(now - q.sc_window_t0_ms) / 1000.0, ep, ep ? double(replayed - q.sc_rt0) / ep : 0.0,
           q.admit_invent_gap1 - q.sc_gap1_0, q.admit_invent_tip_stale - q.sc_tip_stale0, q.sc_miss_at_need,
           q.sc_lead_n ? double(q.sc_lead_sum) / q.sc_lead_n : 0.0, q.sc_lead_min, q.sc_lead_max,
           q.sc_slack_n ? double(q.sc_slack_sum) / q.sc_slack_n : 0.0, q.sc_slack_min, q.sc_slack_max, q.sc_slack_n,
           q.transit_have ? double(q.transit_x16) / double(kX16) : -1.0, qs_delay(), int(q.cushion_rebuild));
    q.sc_window_t0_ms = now;
    q.sc_ep0 = episodes;
    q.sc_rt0 = replayed;
    q.sc_gap1_0 = q.admit_invent_gap1;
    q.sc_tip_stale0 = q.admit_invent_tip_stale;
    q.sc_lead_min = q.sc_lead_max = 0;
    q.sc_lead_sum = 0;
    q.sc_lead_n = 0;
    q.sc_slack_min = q.sc_slack_max = q.sc_slack_n = 0;
    q.sc_slack_sum = 0;
    q.sc_miss_at_need = 0;
}

// Prints at most one line a second when the setting is on. It is also reached while the runtime
// holds a tick, so a long hold still shows up.
void qs_cross_os_maybe_log(uint32_t now, uint32_t sim, const KNetSessionStats* st)
{
    QvoSchedState& q = g_qs;
    if (!qvo_settings().cross_os_diag || (g_qs_keep.pacing_logged && now - g_qs_keep.pacing_log_ms < kSecondMs))
        return;
    g_qs_keep.pacing_logged = 1;
    g_qs_keep.pacing_log_ms = now;
    // The order must match the d_ fields of the line below, since the differences are printed by
    // index.
    const uint32_t cur[kQvoPacingCounters] = {q.ts_debt_added_ms, q.admit_invent_gap1, q.admit_invent_gap2, q.admit_invent_gap3p,
                             q.admit_gap1_grace, q.admit_invent_tip_stale, q.admit_invent_runway_empty,
                             q.admit_cushion_wait};
    uint32_t d[kQvoPacingCounters];
    for (int i = 0; i < kQvoPacingCounters; ++i) {
        // A counter that went from 40 to 43 since the last line prints as 3.
        d[i] = cur[i] - g_qs_keep.pacing_prev[i];
        g_qs_keep.pacing_prev[i] = cur[i];
    }
    const char* tag = q.stall_tag[0] ? q.stall_tag : "-";
    qs_log("qvo: cross_os_pacing platform=%s slot=%d sim=%u hr=%u remote_lead=%d D=%d P=%d tip_ema=%u tip_age=%u "
           "debt_ms=%u d_debt_added=%u d_invent_gap1=%u gap2=%u gap3+=%u grace=%u tip_stale=%u runway=%u "
           "cushion_wait=%u stall=%s freeze=%d cushion=%d\n",
           "windows", qs_local_seat(), sim, st->highest_remote_tick, st->remote_lead, qs_delay(), qs_prediction(),
           q.tip_arrival_ema_ms, now - q.tip_last_advance_ms, q.ts_debt_ms, d[0], d[1], d[2], d[3], d[4], d[5], d[6],
           d[7], tag, int(q.pcap_frozen), int(q.cushion_rebuild));
}
