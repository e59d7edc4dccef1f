// The admission scheduler's entry points: the binding and session reset, the delay taken from the
// session, the pre-admission steps (the tip's arrival, the timesync pacing, the cushion after an
// episode) and the post-admission, and the notes of mispredicts and episode boundaries.
#include "netplay/sched/qvo_sched.h"

#include "netplay/knet/knet_session.h"
#include "netplay/sched/qvo_sched_delay_internal.h"
#include "netplay/sched/qvo_sched_settings.h"
#include "netplay/sched/qvo_sched_state.h"

namespace {

constexpr uint8_t kDelayUsableMin = 2;
constexpr uint8_t kDelayFloorHigh = 4;
constexpr uint8_t kDelayFloor = 5;
constexpr uint32_t kShaveMaxMs = 6;
// Debt is added on the 8th call in a row with a negative lead, then on the 12th, the 16th and so
// on.
constexpr uint32_t kAheadStreakStart = 8;
constexpr uint32_t kAheadStreakEvery = 4;
constexpr uint32_t kDebtStepNoEma = 8;
constexpr uint32_t kDebtStepMin = 4;
constexpr uint32_t kDebtStepMax = 12;
constexpr uint32_t kDebtStepSlowEma = 25;
// Fixed cap in ms while the tick length is unmeasured; once it is known the cap is three ticks.
constexpr uint32_t kDebtCapNoEma = 50;
constexpr uint32_t kDebtCapTicks = 3;
constexpr uint32_t kMispredictAddNoEma = 20;
constexpr uint32_t kPeggedLimit = 18;
constexpr uint32_t kTimesyncOffMs = 10000;
constexpr uint32_t kSecondMs = 1000;
constexpr uint32_t kAdmitStatsEveryMs = 5000;
constexpr int kCushionNeedNoP = 4;
constexpr int kCushionNeedP1 = 2;
constexpr uint32_t kCushionAchHoldMs = 400;
constexpr uint32_t kAbsurdCatchupMs = 2500;

// An average of 0 means no sample yet, so the first sample is taken whole. With weight 7, an
// average of 16 and a sample of 24 give (24 + 112) / 8 = 17. The division truncates.
uint32_t ema_fold(uint32_t ema, uint32_t sample, uint32_t weight)
{
    return ema == 0 ? sample : (sample + weight * ema) / (weight + 1);
}

// Ends the cushion rebuild begun at an episode boundary, once the remote lead is back in range.
// The range D to need ends it at once; a lower, achievable lead ends it only after a wait. During
// an episode nothing is judged.
void cushion_step(uint32_t now, int lead)
{
    QvoSchedState& q = g_qs;
    if (!q.cushion_rebuild || qs_gate(q.sb.episode_active))
        return;
    const int d = qs_delay();
    const int p = qs_prediction();
    // Upper edge of a believable lead: with D=5 it is 7 for P=1, 9 for P=4, and 9 when P is 0.
    const int need = p == 1 ? d + kCushionNeedP1 : p > 1 ? d + p : d + kCushionNeedNoP;
    int achievable = d - 1;
    const double transit = q.transit_x16 / 16.0;
    if (q.transit_have) {
        // Over a slow link the lead cannot reach D, so the target drops by the rounded transit
        // plus one tick. D=6 with a transit of 2.6 gives 6 - 3 - 1 = 2, below the default of 5.
        // The clamp keeps this candidate at 1 or more.
        int alt = d - int(transit + 0.5) - 1;
        alt = alt < 1 ? 1 : alt;
        achievable = alt < achievable ? alt : achievable;
    }
    const bool second = !g_qs_keep.cushion_logged || now - g_qs_keep.cushion_log_ms >= kSecondMs;
    if (lead >= d && lead <= need) {
        qs_log("qvo: cushion rebuilt FULL remote_lead=%d D=%d\n", lead, d);
        q.cushion_rebuild = 0;
        // A full rebuild also ends the catch-up allowance; the achievable one further down leaves
        // it running.
        q.absurd_catchup_until_ms = 0;
    } else if (lead > need) {
        // A lead above need leaves the rebuild pending, so this branch only logs, at most once a
        // second.
        if (second) {
            g_qs_keep.cushion_logged = 1;
            g_qs_keep.cushion_log_ms = now;
            if (q.absurd_catchup_until_ms && now < q.absurd_catchup_until_ms)
                qs_log("qvo: cushion CATCHUP (absurd lead=%d > %d — invent allowed until catchup expires)\n", lead,
                       need);
            else
                qs_log("qvo: cushion KEEP (absurd lead=%d > %d — not a rebuilt cushion; refuse invent)\n", lead, need);
        }
    } else if (lead >= achievable && now - q.cushion_rebuild_since_ms >= kCushionAchHoldMs) {
        // The 400 ms count from the start of the rebuild, not from the moment the lead reached
        // this level.
        qs_log("qvo: cushion rebuilt ACH remote_lead=%d achievable=%d D=%d transit_est=%.2f held=%ums\n", lead,
               achievable, d, q.transit_have ? transit : -1.0, now - q.cushion_rebuild_since_ms);
        q.cushion_rebuild = 0;
    }
}

// Prints the runway and phase lines at most once a second, then empties the lead window.
// qvo_sched_pre_admit calls lead_step first, so the sample of the current call is already in the
// averages.
void per_second_lines(uint32_t now, uint32_t sim, uint32_t wire, const KNetSessionStats* st)
{
    QvoSchedState& q = g_qs;
    if (q.second_logged && now - q.second_last_ms < kSecondMs)
        return;
    q.second_logged = 1;
    q.second_last_ms = now;
    const int d = qs_delay();
    const uint32_t tip = st->highest_remote_tick;
    const uint32_t raw = qs_rtt();
    qs_log("qvo: runway sim=%u wire=%u remote_tip=%u D=%d P=%d pred_depth=%u remote_lead=%d runway_rem=%d cushion=%d "
           "rtt=%u rtt_raw=%u\n",
           sim, wire, tip, d, qs_prediction(), wire > tip ? wire - tip : 0, st->remote_lead, st->remote_lead,
           int(q.cushion_rebuild), qs_trusted_rtt(raw, d), raw);
    const int32_t avg = q.ts_lead_n ? int32_t(q.ts_lead_sum / int64_t(q.ts_lead_n)) : 0;
    qs_log("qvo: phase ctrl slot=%d sim=%u lead=%d lead_avg=%d lead_min=%d lead_max=%d debt_ms=%u debt_added=%u "
           "mispredict=%u mispredict_age_avg=%u mispredict_age_max=%u note_late=%u suppressed_rb=%u suppressed_off=%u "
           "D=%d\n",
           qs_local_seat(), sim, st->remote_lead, avg, q.ts_lead_min, q.ts_lead_max, q.ts_debt_ms, q.ts_debt_added_ms,
           q.ts_mispredict_count, q.ts_mispredict_count ? q.ts_mispredict_age_sum / q.ts_mispredict_count : 0,
           q.ts_mispredict_age_max, q.ts_note_late_applied, q.ts_note_late_suppressed_rb,
           q.ts_note_late_suppressed_off, d);
    // With the flag cleared, the next lead_step seeds both minimum and maximum from its own
    // sample; the zeros never act as samples.
    q.ts_lead_have = 0;
    q.ts_lead_min = q.ts_lead_max = 0;
    q.ts_lead_sum = 0;
    q.ts_lead_n = 0;
}

// Timesync pacing: pays the debt a few milliseconds per new wire tick. 1 while stalled.
int pacing_step(uint32_t now, uint32_t wire)
{
    QvoSchedState& q = g_qs;
    if (qs_gate(q.sb.episode_active) || !qs_timesync_active(now))
        return 0;
    // Debt is dropped while media is active, not kept for later, and a running stall ends with it.
    if (qs_gate(q.sb.media_active)) {
        q.ts_debt_ms = 0;
        q.ts_stall_until = 0;
        return 0;
    }
    // The same wire tick is offered again while it stalls, so the payment is tied to a change of
    // tick. Without this test each retry would shave again.
    if (!q.ts_have_wire || wire != q.ts_last_wire) {
        const uint32_t diff = now - q.ts_last_wire_ms;
        // Only directly consecutive ticks with a plausible gap feed the tick length; a skipped
        // tick or a long pause would distort it.
        if (q.ts_have_wire && wire == q.ts_last_wire + 1 && diff >= 1 && diff <= kQvoEmaWindowMs)
            q.ts_tick_ema_ms = ema_fold(q.ts_tick_ema_ms, diff, 7);
        q.ts_have_wire = 1;
        q.ts_last_wire = wire;
        q.ts_last_wire_ms = now;
        if (q.ts_debt_ms > 0) {
            // A debt of 14 ms is paid as 6, 6 and 2 over three ticks.
            const uint32_t shave = q.ts_debt_ms < kShaveMaxMs ? q.ts_debt_ms : kShaveMaxMs;
            q.ts_debt_ms -= shave;
            q.ts_stall_until = now + shave;
            // Logs the first payment and the one that clears the debt. Adding shave back shows the
            // debt as it stood before this payment.
            if (!q.ts_stall_logged || q.ts_debt_ms == 0)
                qs_log("qvo: timesync pacing (debt=%u ms tick=%u ms — shaving <=6 ms/tick)\n", q.ts_debt_ms + shave,
                       q.ts_tick_ema_ms);
            q.ts_stall_logged = q.ts_debt_ms != 0;
        }
    }
    // The signed difference keeps the comparison right when the millisecond clock wraps between
    // now and the end of the stall.
    if (int32_t(now - q.ts_stall_until) < 0) {
        qvo_sched_set_admit_stall("timesync_pace");
        return 1;
    }
    return 0;
}

// Records the remote lead and turns a lasting negative lead, where the local side is ahead, into
// pacing debt that pacing_step pays off. It runs only on calls that were neither held nor paced,
// so the streak counts those calls.
void lead_step(uint32_t now, int lead)
{
    QvoSchedState& q = g_qs;
    if (!q.ts_lead_have || lead < q.ts_lead_min)
        q.ts_lead_min = lead;
    if (!q.ts_lead_have || lead > q.ts_lead_max)
        q.ts_lead_max = lead;
    q.ts_lead_have = 1;
    q.ts_lead_sum += lead;
    ++q.ts_lead_n;
    const bool quiet = !qs_gate(q.sb.media_active) && !qs_gate(q.sb.episode_active) && !qs_gate(q.sb.tip_holding) &&
                       !qs_gate(q.sb.lockstep_no_invent);
    // One call that is not quiet or not behind zero restarts the streak, so brief dips add no
    // debt.
    if (!(qs_timesync_active(now) && quiet && lead < 0)) {
        q.ts_ahead_streak = 0;
        return;
    }
    ++q.ts_ahead_streak;
    if (q.ts_ahead_streak < kAheadStreakStart || (q.ts_ahead_streak - kAheadStreakStart) % kAheadStreakEvery != 0)
        return;
    const uint32_t ema = q.ts_tick_ema_ms;
    // The step is half a tick, kept within 4 to 12 ms: a 16 ms tick gives 8, a 6 ms tick gives 4.
    // Without a measured tick it is 8.
    uint32_t w = kDebtStepNoEma;
    if (ema > kDebtStepSlowEma)
        w = kDebtStepMax;
    else if (ema)
        w = ema / 2 < kDebtStepMin ? kDebtStepMin : ema / 2 > kDebtStepMax ? kDebtStepMax : ema / 2;
    // A 16 ms tick caps the debt at 48, so 45 + 8 becomes 48.
    const uint32_t cap = ema ? kDebtCapTicks * ema : kDebtCapNoEma;
    q.ts_debt_ms = q.ts_debt_ms + w > cap ? cap : q.ts_debt_ms + w;
    q.ts_debt_added_ms += w;
}

}  // namespace

// Clears the bound gate table along with the counters, so the gates must be bound again
// afterwards. g_qs_keep is left as it is.
void qvo_sched_reset_session()
{
    g_qs = QvoSchedState{};
}

void qvo_sched_bind(const QvoSchedHostGates* gates)
{
    // The reset has to come before the copy, or it would wipe the new gates. Null gates leave the
    // table empty.
    qvo_sched_reset_session();
    if (gates)
        g_qs.sb = *gates;
    qvo_settings();
}

// Copies the session's committed delay into the runtime's D cell. A value below 2 is ignored and D
// stays as it was.
void qvo_sched_sync_delay_from_session()
{
    // Being static, this limits the floor message to once per process, across session resets too.
    static bool floor_logged = false;
    if (!g_qs.sb.delay_cell)
        return;
    uint8_t v = knet_session_committed_delay(qs_session());
    if (v < kDelayUsableMin)
        return;
    if (v <= kDelayFloorHigh && g_qs.sb.delay_floor_cell && *g_qs.sb.delay_floor_cell && qvo_sched_real_delay_enabled()) {
        if (!floor_logged) {
            floor_logged = true;
            qs_log("qvo: delay floor %u → %u (rollback min D; lobby seed was undersized)\n", v, kDelayFloor);
        }
        v = kDelayFloor;
    }
    if (int(v) != *g_qs.sb.delay_cell) {
        qs_log("qvo: delay committed %d → %u (session)\n", *g_qs.sb.delay_cell, v);
        *g_qs.sb.delay_cell = v;
    }
}

// Runs the steps in a fixed order: tip timing, the runtime's hold, pacing, then the measuring
// steps. A stall in the hold or in pacing returns early and skips what follows. cushion_step comes
// last, so it sees a transit estimate refreshed by qs_auto_delay_step in the same call.
int qvo_sched_pre_admit(uint32_t sim, uint32_t wire, const KNetSessionStats* stats)
{
    if (!stats)
        return 0;
    QvoSchedState& q = g_qs;
    const uint32_t now = qs_now();
    const uint32_t tip = stats->highest_remote_tick;
    // Comes before the stall checks so that arrivals are timed even while the tick is held. A tip
    // that jumps several ticks counts as a single interval.
    if (!q.tip_have_advance || tip != q.tip_last_highest) {
        const uint32_t diff = now - q.tip_last_advance_ms;
        if (q.tip_have_advance && diff >= 1 && diff <= kQvoEmaWindowMs)
            q.tip_arrival_ema_ms = ema_fold(q.tip_arrival_ema_ms, diff, 3);
        q.tip_have_advance = 1;
        q.tip_last_highest = tip;
        q.tip_last_advance_ms = now;
    }
    const char* hold_tag = nullptr;
    if (q.sb.pre_admit_hold && q.sb.pre_admit_hold(q.sb.user, sim, wire, &hold_tag)) {
        // A hold that gives no tag, or an empty one, still gets a readable reason.
        qvo_sched_set_admit_stall(hold_tag && *hold_tag ? hold_tag : "pre_admit_hold");
        qs_cross_os_maybe_log(now, sim, stats);
        return 1;
    }
    if (pacing_step(now, wire))
        return 1;
    lead_step(now, stats->remote_lead);
    per_second_lines(now, sim, wire, stats);
    qs_cross_os_maybe_log(now, sim, stats);
    qs_auto_delay_step(now);
    qs_scorecard_step(now, sim, stats);
    cushion_step(now, stats->remote_lead);
    return 0;
}

// Called once a tick is admitted: drops the stall tag and closes a pcap freeze. The statistics
// line needs an invented row and is limited to one per 5 seconds.
void qvo_sched_post_admit(int invented)
{
    QvoSchedState& q = g_qs;
    const uint32_t now = qs_now();
    qvo_sched_clear_admit_stall();
    if (q.pcap_frozen) {
        q.pcap_frozen = 0;
        qs_log("qvo: pcap FREEZE exit (remote caught up / invent ok) D=%d enters=%u\n", qs_delay(), q.admit_pcap_enters);
    }
    if (invented && (!q.admit_stats_logged || now - q.admit_stats_last_log_ms >= kAdmitStatsEveryMs)) {
        q.admit_stats_logged = 1;
        q.admit_stats_last_log_ms = now;
        qs_log("qvo: admit stats invent_gap1=%u gap2=%u gap3+=%u gap1_grace=%u gap1_case_a=%u gap1_case_b=%u tip_ema=%u "
               "invent_runway_empty=%u invent_tip_stale=%u invent_gap1_legacy=%u cushion_wait=%u pcap_stalls=%u "
               "pcap_enters=%u freeze=%d D=%d P=%d cushion=%d mispredict=%u note_late=%u suppressed_rb=%u "
               "suppressed_off=%u debt_ms=%u debt_added=%u\n",
               q.admit_invent_gap1, q.admit_invent_gap2, q.admit_invent_gap3p, q.admit_gap1_grace, q.admit_gap1_case_a,
               q.admit_gap1_case_b, q.tip_arrival_ema_ms, q.admit_invent_runway_empty, q.admit_invent_tip_stale,
               q.admit_invent_gap1_legacy, q.admit_cushion_wait, q.admit_pcap_stalls, q.admit_pcap_enters,
               int(q.pcap_frozen), qs_delay(), qs_prediction(), int(q.cushion_rebuild), q.ts_mispredict_count,
               q.ts_note_late_applied, q.ts_note_late_suppressed_rb, q.ts_note_late_suppressed_off, q.ts_debt_ms,
               q.ts_debt_added_ms);
    }
}

// Adds pacing debt for a prediction that proved wrong, more the older it is. The count and age
// totals come before the checks, so they also cover mispredicts that add no debt.
void qvo_sched_note_mispredict(uint32_t age)
{
    QvoSchedState& q = g_qs;
    const uint32_t now = qs_now();
    ++q.ts_mispredict_count;
    q.ts_mispredict_age_sum += age;
    if (age > q.ts_mispredict_age_max)
        q.ts_mispredict_age_max = age;
    if (!qs_timesync_on())
        return;
    if (qs_gate(q.sb.episode_active) || qs_gate(q.sb.tip_holding) || qs_gate(q.sb.media_active)) {
        ++q.ts_note_late_suppressed_rb;
        return;
    }
    if (!qs_timesync_active(now)) {
        ++q.ts_note_late_suppressed_off;
        return;
    }
    const uint32_t ema = q.ts_tick_ema_ms;
    // A quarter more than one tick: 16 ms gives 20.
    uint32_t add = ema ? ema * 5 / 4 : kMispredictAddNoEma;
    const int d = qs_delay();
    // A D below 1 gets a grace of 2, which also keeps a negative D out of the unsigned cast.
    const uint32_t grace = d < 1 ? 2 : uint32_t(d);
    // Each tick of age past the grace adds a quarter more. With D=5, age 9 and a base of 20 this
    // gives 20 + 20 * 4 / 4 = 40.
    if (age > grace)
        add += add * (age - grace) / 4;
    const uint32_t cap = ema ? kDebtCapTicks * ema : kDebtCapNoEma;
    // Mispredicts that keep arriving with the debt already full show that slowing down does not
    // help. The 18th in a row clears the debt and sets the 10-second off period.
    if (q.ts_debt_ms >= cap) {
        if (++q.ts_pegged_streak >= kPeggedLimit) {
            q.ts_pegged_streak = 0;
            q.ts_debt_ms = 0;
            q.ts_off_until_ms = now + kTimesyncOffMs;
            qs_log("qvo: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit latency, not phase "
                   "skew)\n");
        }
        return;
    }
    // A mispredict that finds room below the cap breaks the run, so only an unbroken series
    // switches pacing off.
    q.ts_pegged_streak = 0;
    q.ts_debt_ms = q.ts_debt_ms + add > cap ? cap : q.ts_debt_ms + add;
    q.ts_debt_added_ms += add;
    ++q.ts_note_late_applied;
}

void qvo_sched_note_episode_boundary()
{
    g_qs.ts_pegged_streak = 0;
    // The start time is set only when no rebuild is pending, so repeated boundaries do not restart
    // the 400 ms wait in cushion_step.
    if (!g_qs.cushion_rebuild) {
        g_qs.cushion_rebuild = 1;
        g_qs.cushion_rebuild_since_ms = qs_now();
    }
}

// Each call sets the deadline afresh from now. cushion_step clears it early when the lead returns
// to the full range.
void qvo_sched_arm_absurd_invent_catchup()
{
    g_qs.absurd_catchup_until_ms = qs_now() + kAbsurdCatchupMs;
    qs_log("qvo: absurd invent catchup armed %u ms (baseline-abort realign — invent allowed despite absurd lead)\n",
           kAbsurdCatchupMs);
}

uint32_t qvo_sched_pacing_debt_ms() { return g_qs.ts_debt_ms; }
