// The tip hold: after a matched verify the episode stays open while the guest runs live, so that a
// further mispredict close behind the tip extends the same episode instead of starting a new one.
// The hold ends with a commit once the inputs at the tip have settled or a time cap is reached.
#include "netplay/knet/knet_session.h"
#include "netplay/psx_netplay.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/state/psx_netplay_digest.h"
#include "netplay/state/psx_netplay_pad_convert.h"
#include "netplay/state/psx_netplay_sched.h"
#include "netplay/state/psx_netplay_snap.h"
#include "runtime/core/cpu_state.h"

namespace {

constexpr int kResolvedBurst = 8;
constexpr int kCommitRepeats = 3;
constexpr uint8_t kSyncBegin = 1;
constexpr uint8_t kSyncCommit = 3;
constexpr uint8_t kFlagLight = 0x01;
constexpr uint8_t kFlagRereplay = 0x02;
constexpr uint32_t kRttFloorMs = 4;
constexpr int64_t kRttSampleMaxMs = 2000;
// Appears only in the log text. The real limit is whatever knet_rb_can_extend_target accepts, so
// changing this number changes no behaviour.
constexpr uint32_t kSpanCapTicks = 64;
// Distance from the seal base to the last tick, so the inclusive span is 64 ticks.
constexpr uint32_t kAbsorbSpan = 63;
constexpr uint32_t kAbsorbAhead = 24;
// Pad bits are active low: all ones means no button is down, and a cleared bit is a held button.
constexpr uint16_t kReleased = 0xFFFF;
constexpr uint32_t kButtonBytes = 2;
// Exit decision.
constexpr int64_t kMinHoldMs = 250;
constexpr int64_t kAbsoluteMs = 2000;
constexpr int64_t kRemoteHeldMs = 500;
constexpr int64_t kDeferPeerMs = 400;
constexpr int64_t kThrashMs = 100;
constexpr uint32_t kThrashCoalesce = 2;
constexpr uint32_t kPeerAheadNear = 8;
constexpr uint32_t kPeerAheadFar = 24;
// Counted in ticks, unlike the neighbouring millisecond caps, and only shown in the RACE log line.
// The comparison itself uses kPeerAheadFar.
constexpr uint32_t kRaceCapTicks = 24;
constexpr int64_t kQuietShortMs = 100;
constexpr int64_t kQuietLongMs = 150;
constexpr uint32_t kQuietShortRunway = 6;
constexpr uint32_t kQuietLongRunway = 9;
constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kTicksPerSecond = 60;

int other_seat_of_local() { return rb_local_seat() == 0 ? 1 : 0; }

bool peer_committed_at(uint32_t* tick)
{
    KNetRb* rb = g_rbh.rb;
    // A commit counts only if it carries the current epoch, so one left from an earlier episode is
    // ignored. Tick 0 means no commit, and *tick is then left unwritten.
    if (g_rbh.peer_commit_epoch != int64_t(knet_rb_get_epoch_id(rb)) || g_rbh.peer_commit_tick == 0)
        return false;
    *tick = g_rbh.peer_commit_tick;
    return true;
}

void send_begin(uint32_t mismatch, uint32_t target, uint8_t flags)
{
    KNetRb* rb = g_rbh.rb;
    // Only the side that opened the episode announces changes to it. A follower returns here, so
    // callers may call this without checking their role.
    if (knet_rb_is_from_peer_notify(rb))
        return;
    const int corr = knet_rb_get_corrected_slot(rb);
    knet_session_send_rb_sync(rb_session(), knet_rb_get_epoch_id(rb), mismatch, knet_rb_get_load_tick(rb), target,
                              uint8_t(corr < 0 ? 0 : corr), kSyncBegin, flags);
}

void raise_until(uint32_t target)
{
    // The deadline only moves forward: with a runway of 6, target 108 raises it to 114, and a
    // later call for 105 leaves it there.
    const uint32_t until = target + knet_rb_get_tip_runway(g_rbh.rb);
    if (g_rbh.tip.until < until)
        g_rbh.tip.until = until;
}

uint16_t remote_buttons_at(int seat, uint32_t t)
{
    QvoInputRow row;
    // The recorded history row wins over the wire. If neither has the tick, the peek's -1 narrows
    // to 0xFFFF, which equals kReleased, so an unknown input counts as no button held.
    if (g_rbh.b.history && qvo_ih_get(g_rbh.b.history, seat, t, &row) && row.valid)
        return row.buttons;
    return uint16_t(tip_hold_peek_buttons(seat, t));
}

void log_cap(const char* name, int64_t cap, uint32_t through, bool held, bool pending, bool held_local,
             bool held_remote, uint32_t remote_tip, uint32_t sim)
{
    rb_log("corvane: rb tip-hold %s CAP %u — commit through=%u held=%d pending=%d held_local=%d held_remote=%d "
           "remote_tip=%u sim=%u\n",
           name, unsigned(cap), through, int(held), int(pending), int(held_local), int(held_remote), remote_tip, sim);
}

}  // namespace

int tip_hold_peek_buttons(int seat, uint32_t t)
{
    KNetSession* s = rb_session();
    if (!s)
        return -1;
    KNetInputFrame f{};
    // Inputs are stored under wire ticks, so the simulation tick has to be mapped before the
    // lookup.
    const uint32_t wire = np_sched_wire_for_sim(t);
    const int found = uint32_t(seat) == rb_local_seat() ? knet_session_peek_input(s, seat, wire, &f)
                                                        : knet_session_peek_remote_input(s, seat, wire, &f);
    // A frame too short to hold both button bytes is treated like a missing one. The -1 lies
    // outside the 0 to 65535 range of real values, so callers must test the sign before narrowing.
    if (!found || f.length < kButtonBytes)
        return -1;
    // Low byte first: payload bytes FE FF give 0xFFFE, one button held.
    return int(uint16_t(f.payload[0] | f.payload[1] << 8));
}

void psx_netplay_rb_tip_hold_block_quiet(int on)
{
    // The flag has meaning only inside a hold. Switching it on also restarts the quiet period, and
    // tip_hold_exit_decision drops it once nothing is held and no change is pending.
    if (!rb_running() || !knet_rb_is_tip_holding(g_rbh.rb))
        return;
    g_rbh.tip.block_quiet = on ? 1 : 0;
    if (on)
        g_rbh.tip.quiet_t0_ms = rb_now_ms();
}

// Reports whether a remote seat that holds something at the tip is already known to change its
// buttons within the runway. Any change counts, not just a full release. With through=100 and
// runway=6, 0xFFFE at ticks 100 to 102 and 0xFFFF at 103 gives true.
bool tip_hold_wire_pending_release(uint32_t through)
{
    const uint32_t runway = knet_rb_get_tip_runway(g_rbh.rb);
    KNetSession* s = rb_session();
    if (!g_rbh.rb || runway == 0 || through == 0 || !s)
        return false;
    for (int seat = 0; seat < rb_players(); ++seat) {
        if (uint32_t(seat) == rb_local_seat())
            continue;
        const uint16_t at = remote_buttons_at(seat, through);
        if (at == kReleased)
            continue;
        for (uint32_t t = through + 1; t <= through + runway; ++t) {
            const int b = tip_hold_peek_buttons(seat, t);
            // The scan stops at the first gap, since a change beyond an unknown tick says nothing
            // certain about the ticks between. The next seat is still examined.
            if (b < 0)
                break;
            if (uint16_t(b) != at)
                return true;
        }
    }
    return false;
}

// Turns a matched verify at tick t into a hold: records t as agreed, tells the peer, sets the
// deadline, resets what an earlier hold collected and makes sure a pin for t exists. The catch-up
// cap and the chain counters are cleared even if the coordinator then refuses to enter.
void enter_tip_hold(uint32_t t)
{
    KNetRb* rb = g_rbh.rb;
    g_rbh.replay_catchup_cap = 0;
    g_rbh.ownership_chain_hops = 0;
    g_rbh.ownership_chain_origin_tip = 0;
    if (!knet_rb_enter_tip_hold(rb))
        return;
    psx_netplay_timesync_on_episode_boundary();
    rb_set_agreed(t, knet_rb_get_load_tick(rb));
    if (g_rbh.b.hc)
        qvo_hc_prime_after(g_rbh.b.hc, t);
    knet_rb_set_peer_convergence(rb, t);
    RbWireState& w = g_rbh.wire;
    const uint32_t runway = knet_rb_get_tip_runway(rb);
    uint32_t until = t + runway;
    if (KNetSession* s = rb_session()) {
        // The resolved tick and our POST go out in a burst, so the loss of some copies does not
        // leave the peer waiting in verify. This has to precede rb_clear_post_state further down,
        // because the POST is built from those fields.
        for (int i = 0; i < kResolvedBurst; ++i) {
            knet_session_send_rb_resolved(s, t);
            if (w.local_post_sent)
                knet_session_send_rb_post(s, knet_rb_get_epoch_id(rb), w.post_target ? w.post_target : t,
                                          w.local_post_core, w.post_av, 1);
        }
        if (g_rbh.local_advertised_through < t)
            g_rbh.local_advertised_through = t;
        const int64_t now = rb_now_ms();
        g_rbh.peer_resolved_hb_last_ms = now ? now : 1;
        const uint32_t live = rb_live_tick();
        // The runway counts from whichever is later, the tip or the live tick. With t=100,
        // live=104 and runway=6 the deadline is 110; counting from the tip would leave only two
        // live ticks.
        until = (t > live ? t : live) + runway;
    }
    RbTipHold& th = g_rbh.tip;
    th.until = until;
    th.quiet_t0_ms = 0;
    th.block_quiet = 0;
    th.coalesce_n = 0;
    g_rbh.tip_hold_rereplay_pending = 0;
    g_rbh.tip_hold_rereplay_from = 0;
    th.rereplay_mismatch = 0;
    const int64_t now = rb_now_ms();
    // Zero marks an unset time, and tip_hold_exit_decision skips its time caps when it sees it. A
    // clock that reads 0 is therefore stored as 1.
    th.enter_ms = now ? now : 1;
    g_rbh.needs_advance = 0;
    // Verify may already have pinned this very tick, and that pin is kept. Otherwise the state is
    // taken from the CPU now, before live play moves on. A failed pin is only logged and the hold
    // goes on.
    if (rb_pin_holds(t)) {
        if (g_rbh.auth_snap_through < t)
            g_rbh.auth_snap_through = t;
        rb_log("corvane: rb tip-hold keep verify pin tip=%u bytes=%zu\n", t, g_rbh.pin_size);
    } else if (!pin_baseline_from_cpu(t)) {
        rb_log("corvane: rb tip-hold pin FAILED tip=%u — flush may SNAP-STALE\n", t);
    }
    // The wait for the peer's POST serves as a round-trip sample only while the estimate is below
    // the floor, so it seeds the value and does not average into it. Samples outside 4 to 2000 ms
    // are dropped: 60 ms is taken, 3 ms is not.
    if (w.local_post_sent && w.verify_wait_ms && g_rbh.rb_rtt_ema_ms < kRttFloorMs) {
        const int64_t sample = now - w.verify_wait_ms;
        if (sample >= int64_t(kRttFloorMs) && sample <= kRttSampleMaxMs)
            g_rbh.rb_rtt_ema_ms = uint32_t(sample);
    }
    rb_clear_post_state();
    th.extend_prime_tick = 0;
    rb_log("corvane: rb tip-hold through=%u until=%u invent_slack=%u\n", t, until,
           unsigned(knet_rb_get_tip_seal_slack(rb)));
}

// Returns the coordinator and the host's episode fields to idle after a commit. The failure
// streaks go too, so the next failure starts counting afresh. Anything still needed from the
// episode, such as its epoch or target, must be read before this call.
void rb_commit_reset()
{
    knet_rb_session_reset(g_rbh.rb);
    rb_clear_tip_state();
    g_rbh.needs_advance = 0;
    g_rbh.episode_snap_applied = 0;
    g_rbh.empty_span_verify_pending = 0;
    g_rbh.baseline_matched = 0;
    clear_episode_wire_state();
    g_rbh.bl_mismatch_streak = 0;
    g_rbh.fork_streak = 0;
    g_rbh.fork_streak_tick = 0;
    g_rbh.resim_diverge_tick = 0;
    g_rbh.resim_diverge_streak = 0;
    g_rbh.bl_fork_cap = 0;
    g_rbh.peer_nack_floor = 0;
    g_rbh.media.kf_episode = g_rbh.media.kf_ready = g_rbh.media.kf_sending = g_rbh.media.kf_host_armed = 0;
}

// Ends the hold with a commit and does not run a deferred re-replay. Callers that want the
// re-replay to happen first go through tip_hold_commit.
void finalize_tip_hold()
{
    KNetRb* rb = g_rbh.rb;
    if (!knet_rb_is_tip_holding(rb))
        return;
    uint32_t through = knet_rb_get_target_tick(rb);
    const uint32_t f = g_rbh.tip_hold_rereplay_from;
    // Ticks past the deferral point were never replayed with corrected inputs, so they must not be
    // declared agreed. If a hold at 100 was extended to 108 with the re-replay still pending, the
    // commit is made at 100.
    if (g_rbh.tip_hold_rereplay_pending && f > 0 && f < through) {
        rb_log("corvane: rb tip-hold commit clamp %u→%u (deferred extension dropped)\n", through, f);
        through = f;
    }
    rb_set_agreed(through, through);
    if (g_rbh.b.hc)
        qvo_hc_prime_after(g_rbh.b.hc, through);
    advertise_agreed_resolved(through);
    rb_log("corvane: rb episode commit through=%u (tip-hold)\n", through);
    // Taken before rb_commit_reset, which resets the coordinator that supplies it.
    const uint32_t epoch = knet_rb_get_epoch_id(rb);
    g_rbh.last_commit_epoch = epoch;
    drop_stashed_begin_of(epoch);
    // A commit at tick 0 is not sent, because the receiving side reads 0 as no commit.
    if (through != 0)
        for (int i = 0; i < kCommitRepeats; ++i)
            knet_session_send_rb_sync(rb_session(), epoch, 0, through, 0, 0, kSyncCommit, 0);
    rb_commit_reset();
    rb_free_pin();
    const int64_t now = rb_now_ms();
    // Written after rb_commit_reset, which clears the tip state, so that the holdoff measures from
    // this commit.
    g_rbh.tip.holdoff_t0_ms = now ? now : 1;
    g_rbh.tip.holdoff_through = through;
    psx_netplay_timesync_on_episode_boundary();
}

void tip_hold_commit()
{
    // Despite its name this may leave the episode open: if a re-replay was deferred, the flush
    // schedules it and the episode runs on. Only with nothing deferred is the hold finalized.
    if (!flush_tip_hold_deferred_rereplay() && knet_rb_is_tip_holding(g_rbh.rb))
        finalize_tip_hold();
}

// Tries to take a mispredict at tick m into the open episode. It returns 1 when the matter is
// settled here, by extending, deferring or ending the episode, and 0 when the caller has to deal
// with it. A 0 does not mean nothing changed: the span cap path commits or flushes first and then
// returns 0.
int psx_netplay_rb_tip_extend(uint32_t m, int seat)
{
    KNetRb* rb = g_rbh.rb;
    if (!rb_running() || !knet_rb_is_active(rb))
        return 0;
    const uint32_t phase = knet_rb_get_phase(rb);
    if (phase < KNET_RB_SEAL || phase > KNET_RB_TIP_HOLD)
        return 0;
    const uint32_t tip = knet_rb_get_target_tick(rb);
    const uint32_t load = knet_rb_get_load_tick(rb);
    const uint32_t live = rb_live_tick();
    const bool held = phase == KNET_RB_TIP_HOLD;
    RbTipHold& th = g_rbh.tip;
    // Targets are not raised through media lockstep. A hold is closed on the spot and counts as
    // handled; an earlier phase keeps its present target and the mispredict is refused.
    if (rb_in_fmv_lockstep_window()) {
        if (held) {
            rb_log("corvane: rb tip-extend REFUSED mismatch=%u — FMV lockstep (tip-hold commit)\n", m);
            tip_hold_commit();
            return 1;
        }
        rb_log("corvane: rb tip-extend REFUSED mismatch=%u — FMV lockstep (keep target=%u; no raise through media)\n", m,
               tip);
        return 0;
    }
    // The episode restarts from its load tick, so a mismatch before that is out of its reach.
    if (m < load)
        return 0;
    const int corr = knet_rb_get_corrected_slot(rb);
    // An episode corrects one slot, so a mispredict of another seat is refused. A negative value
    // on either side means unspecified and passes.
    if (seat >= 0 && corr >= 0 && seat != corr)
        return 0;
    uint32_t c = 0;
    // The peer has already left at or below our tip and would not take part in an extension. The
    // episode is wound down instead.
    if (peer_committed_at(&c) && c <= tip) {
        rb_log("corvane: rb tip-extend REFUSED mismatch=%u — peer COMMIT epoch=%u tick=%u (tip=%u)\n", m,
               knet_rb_get_epoch_id(rb), c, tip);
        // maybe_abandon_tip_extend acts on a commit below the tip only if an extension is marked.
        // Marking the tip itself lets it end this hold at the peer's tick.
        if (held && th.extend_from_tick == 0 && !g_rbh.tip_hold_rereplay_pending)
            th.extend_from_tick = tip;
        if (phase < KNET_RB_REPLAY)
            return 0;
        maybe_abandon_tip_extend();
        return 1;
    }
    // The new target is the largest of the tip, m and the live tick, because the guest may have
    // run past the mismatch. With tip=100, m=102 and live=104 it becomes 104.
    uint32_t target = tip;
    if (m > target)
        target = m;
    if (live > target)
        target = live;
    const bool grows = target > tip;
    bool rereplay = false;
    if (held) {
        // In a hold this is true exactly when the target grows: ticks past the tip were played
        // live and must be replayed. With tip=100, m=98 and live=100 it is false, and only the
        // seals and the deadline are refreshed.
        rereplay = tip < (m > live ? m : live);
        if (grows && !knet_rb_can_extend_target(rb, target)) {
            rb_log("corvane: rb tip-extend SPAN CAP epoch=%u %u→%u (seal span would exceed %u) — tip-hold commit\n",
                   knet_rb_get_epoch_id(rb), tip, target, kSpanCapTicks);
            tip_hold_commit();
            return 0;
        }
        rb_clear_post_state();
        // If a re-replay is already deferred, the mark stays at the first unverified point and not
        // at the raised tip, so repeated extensions do not hide it.
        if (grows)
            th.extend_from_tick = g_rbh.tip_hold_rereplay_pending ? g_rbh.tip_hold_rereplay_from : tip;
    } else if (phase == KNET_RB_VERIFY) {
        // At or before the tip, the replay already consumed the wrong input and must run again.
        // Past the tip, the replayed state still stands and only more ticks are needed.
        rereplay = tip >= m;
        if (grows && !knet_rb_can_extend_target(rb, target))
            return 0;
        if (grows)
            th.extend_from_tick = tip;
        rb_clear_post_state();
    } else {
        // During the seal and baseline handshake replay has not begun, so corrected rows are
        // enough and no second replay is needed.
        rereplay = phase == KNET_RB_REPLAY && m < live;
        if (grows && !knet_rb_can_extend_target(rb, target))
            return 0;
    }
    const uint32_t top = target > m ? target : m;
    // Seal rows for the corrected seat and the local seat are refreshed before signing and export,
    // so that what goes out reflects current inputs. The test below avoids refreshing the same
    // seat twice.
    if (seat >= 0)
        host_prefresh_seal_range(seat, m, top);
    if (int(rb_local_seat()) != seat)
        host_prefresh_seal_range(int(rb_local_seat()), m, top);
    knet_rb_resign_slot_range(rb, seat, m, m);
    export_local_seals();
    const uint8_t light = knet_rb_recommend_light_tip(rb) ? kFlagLight : 0;
    const uint32_t epoch = knet_rb_get_epoch_id(rb);
    if (grows) {
        if (!knet_rb_extend_target(rb, target))
            return 0;
        // Only the ticks added behind the old tip are signed here; tick m was signed above. This
        // has to follow the extension, which makes those ticks part of the span.
        knet_rb_resign_slot_range(rb, seat, tip + 1, target);
        send_begin(rereplay ? m : knet_rb_get_mismatch_tick(rb), target,
                   uint8_t((rereplay ? kFlagRereplay : 0) | light));
        export_local_seals();
        rb_log("corvane: rb tip-extend epoch=%u %u→%u mismatch=%u slot=%d (light=%u rereplay=%d)\n", epoch, tip, target,
               m, seat, unsigned(light), int(rereplay));
        if (!rereplay) {
            // The machine already stands at the old tip with a valid state, so pending loads are
            // dropped and replay resumes at tip + 1 with no snapshot. If the rows for that tick
            // are not ready, it is left unarmed.
            if (phase == KNET_RB_VERIFY) {
                g_rbh.pending_load_valid = 0;
                g_rbh.pending_resume_valid = 0;
                g_rbh.episode_snap_applied = 1;
                knet_rb_set_phase(rb, KNET_RB_REPLAY);
                knet_session_set_sim_tick(rb_session(), tip + 1);
                if (rb_arm_rows_ready(tip + 1))
                    arm_replay_tick(tip + 1);
                rb_log("corvane: rb tip-extend Verify→Replay raise-only epoch=%u %u→%u first=%u (no snap)\n", epoch,
                       tip, target, tip + 1);
            } else if (held) {
                raise_until(target);
                ++th.coalesce_n;
            }
            th.block_quiet = 0;
            return 1;
        }
    } else if (!rereplay) {
        if (phase == KNET_RB_SEAL || phase == KNET_RB_BASELINE)
            rb_log("corvane: rb tip-extend defer-rereplay epoch=%u mismatch=%u target=%u (handshake phase=%d)\n", epoch,
                   m, tip, int(phase));
        // The correction lies inside a target that needs no replay, so a hold merely gets more
        // time. The count still matters: two or more make the exit decision use its shorter thrash
        // cap.
        if (held) {
            raise_until(target);
            ++th.coalesce_n;
        }
        th.block_quiet = 0;
        return 1;
    } else {
        // The target stays put, yet the episode has to run again. The BEGIN carries the re-replay
        // flag so that the peer can tell this from a plain retransmission.
        knet_rb_extend_target(rb, tip);
        send_begin(m, tip, uint8_t(kFlagRereplay | light));
        export_local_seals();
        rb_log("corvane: rb tip-extend same-target rereplay epoch=%u mismatch=%u tip=%u slot=%d\n", epoch, m, tip, seat);
    }
    if (held) {
        // Replay is put off so that several corrections share one pass. The starting point is
        // fixed by the first, and the mismatch keeps the minimum: after m=103 from tip 100 raised
        // the target to 104, m=102 with live=106 leaves from=100 and lowers the mismatch to 102.
        if (!g_rbh.tip_hold_rereplay_pending) {
            g_rbh.tip_hold_rereplay_pending = 1;
            g_rbh.tip_hold_rereplay_from = tip;
        }
        if (th.rereplay_mismatch == 0 || m < th.rereplay_mismatch)
            th.rereplay_mismatch = m;
        raise_until(target);
        ++th.coalesce_n;
        rb_log("corvane: rb tip-extend rereplay DEFER epoch=%u mismatch=%u from=%u tip=%u slot=%d coalesce_n=%u\n",
               epoch, m, g_rbh.tip_hold_rereplay_from, target, seat, th.coalesce_n);
    } else {
        // Outside a hold there is nothing to collect for, so the second replay is scheduled at
        // once.
        schedule_episode_rereplay(m);
        raise_until(target);
        th.quiet_t0_ms = rb_now_ms();
        rb_log("corvane: rb tip-extend rereplay epoch=%u mismatch=%u prior_tip=%u slot=%d until=%u\n", epoch, m, tip,
               seat, th.until);
    }
    th.block_quiet = 0;
    return 1;
}

// Turns the corrections collected during the hold into one scheduled re-replay. Returns 1 when it
// did, which keeps tip_hold_commit from finalizing, and 0 when nothing was pending.
int flush_tip_hold_deferred_rereplay()
{
    KNetRb* rb = g_rbh.rb;
    if (!g_rbh.tip_hold_rereplay_pending)
        return 0;
    RbTipHold& th = g_rbh.tip;
    uint32_t target = knet_rb_get_target_tick(rb);
    // Inputs already confirmed beyond the target are taken in first, so the coming replay covers
    // them too. The reach is the least of the frontier, seal base + 63 and target + 24: with
    // base=60, target=100 and frontier=130 it ends at 123.
    const uint32_t f = psx_netplay_rb_confirmed_frontier(target + 1);
    if (f > target) {
        uint32_t e = knet_rb_get_seal_base_tick(rb) + kAbsorbSpan;
        if (f < e)
            e = f;
        if (target + kAbsorbAhead < e)
            e = target + kAbsorbAhead;
        if (e > target && knet_rb_can_extend_target(rb, e)) {
            const int corr = knet_rb_get_corrected_slot(rb);
            // With no corrected slot recorded, the seat opposite the local one is used.
            const int seat = corr >= 0 ? corr : other_seat_of_local();
            host_prefresh_seal_range(seat, target + 1, e);
            host_prefresh_seal_range(int(rb_local_seat()), target + 1, e);
            knet_rb_extend_target(rb, e);
            knet_rb_resign_slot_range(rb, seat, target + 1, e);
            export_local_seals();
            rb_log("corvane: rb tip-hold absorb frontier %u→%u before flush (frontier=%u)\n", target, e, f);
            raise_until(e);
            target = e;
        }
    }
    const uint32_t from = g_rbh.tip_hold_rereplay_from ? g_rbh.tip_hold_rereplay_from : target;
    const uint32_t pm = th.rereplay_mismatch;
    // Replay starts as late as the sealed rows allow. The recorded mismatch is the candidate, and
    // the scan moves it back to the first tick where a remote seat's row differs from its row at
    // from. With from=100, mismatch=105 and a change at 103, the result is 103.
    uint32_t first_bad = from + 1;
    if (pm > from && pm <= target) {
        first_bad = pm;
        for (int s = 0; s < rb_players(); ++s) {
            if (uint32_t(s) == rb_local_seat())
                continue;
            QvoInputRow base;
            // Without a row at from there is nothing to compare with, so the earliest possible
            // start is used.
            if (!knet_rb_get_sealed_frame(rb, s, from, &base)) {
                first_bad = from + 1;
                break;
            }
            // The bound is the current first_bad, so each further seat can only move the start
            // earlier.
            for (uint32_t t = from + 1; t < first_bad; ++t) {
                QvoInputRow r;
                if (knet_rb_get_sealed_frame(rb, s, t, &r) && (r.buttons != base.buttons || r.analog != base.analog)) {
                    first_bad = t;
                    break;
                }
            }
        }
    }
    const uint32_t live = rb_live_tick();
    int parked = 1;
    uint32_t start = from + 1;
    // If live play has not passed from, or the audit record stands exactly there, replay begins
    // right behind it at from + 1. Otherwise the later first_bad is used.
    if (from < live && !(g_rbh.audit_valid && g_rbh.audit_sim == from)) {
        parked = 0;
        start = first_bad;
    }
    rb_log("corvane: rb tip-hold deferred rereplay flush from=%u first_bad=%u tip=%u coalesce_n=%u parked=%d "
           "prefer_plus=%u\n",
           from, first_bad, target, th.coalesce_n, parked, start);
    // Cleared before scheduling, otherwise a later finalize would still clamp its commit to this
    // point. The value lives on in extend_from_tick, which the abandon check reads.
    g_rbh.tip_hold_rereplay_pending = 0;
    g_rbh.tip_hold_rereplay_from = 0;
    th.extend_from_tick = from;
    send_begin(start, target, uint8_t(kFlagRereplay | (knet_rb_recommend_light_tip(rb) ? kFlagLight : 0)));
    schedule_episode_rereplay(start);
    raise_until(target);
    th.quiet_t0_ms = rb_now_ms();
    return 1;
}

// Ends an episode that was extended after the peer had committed and left it. Returns 1 if the
// episode was finished here and 0 if it should carry on. During a hold it also finalizes or
// flushes when the peer's commit reaches the target.
int maybe_abandon_tip_extend()
{
    KNetRb* rb = g_rbh.rb;
    if (!knet_rb_is_active(rb))
        return 0;
    const uint32_t phase = knet_rb_get_phase(rb);
    if (phase < KNET_RB_REPLAY || phase > KNET_RB_TIP_HOLD)
        return 0;
    const bool held = phase == KNET_RB_TIP_HOLD;
    RbTipHold& th = g_rbh.tip;
    const RbWireState& w = g_rbh.wire;
    // A hold whose extension is still deferred has no mark yet, so the deferral point stands in
    // for it.
    uint32_t x = th.extend_from_tick;
    if (held && x == 0 && g_rbh.tip_hold_rereplay_pending)
        x = g_rbh.tip_hold_rereplay_from;
    if (!held && x == 0)
        return 0;
    if (phase == KNET_RB_VERIFY && !(w.local_post_sent && w.post_target))
        return 0;
    uint32_t c = 0;
    if (!peer_committed_at(&c))
        return 0;
    const uint32_t target = knet_rb_get_target_tick(rb);
    // A commit that covers the target we posted is the normal answer to our verify, not a
    // departure below it.
    if (phase == KNET_RB_VERIFY && c >= w.post_target)
        return 0;
    // With no extension in play, a commit at or past our target means both sides are done. One
    // below it is left alone here.
    if (held && x == 0) {
        if (c >= target) {
            rb_log("corvane: rb tip-hold peer COMMIT epoch=%u tick=%u — finalize (peer left episode)\n",
                   knet_rb_get_epoch_id(rb), c);
            tip_hold_commit();
            return 1;
        }
        return 0;
    }
    if (c > target)
        return 0;
    // The peer left the episode at c and sends no rows past it: an extension marked past c (the
    // mark moves with each extension, and the commit may arrive only after a later one) could only
    // stall, so it ends at c as one marked below c does.
    if (!(c < target || c == x || held))
        return 0;
    // Ending at c needs a state to return to. If the ring lacks c, a pin at or below c is used,
    // then the newest older snapshot: with c=100 and snapshots at 92 and 96, s becomes 96. A
    // result of 0 means none was found and the episode goes on.
    uint32_t s = c;
    if (!qvo_snap_ring_has(g_rbh.snaps, c)) {
        if (g_rbh.pin_valid && g_rbh.pin_tick >= 1 && g_rbh.pin_tick <= c) {
            s = g_rbh.pin_tick;
        } else {
            s = 0;
            for (uint32_t t = c; t > 0; --t)
                if (qvo_snap_ring_has(g_rbh.snaps, t - 1)) {
                    s = t - 1;
                    break;
                }
            if (s == 0)
                return 0;
        }
        rb_log("corvane: rb tip-extend abandon snap fallback commit=%u → snap=%u\n", c, s);
    }
    const uint32_t epoch = knet_rb_get_epoch_id(rb);
    if (held) {
        rb_log("corvane: rb tip-extend ABANDON (TipHold) — peer COMMIT epoch=%u tick=%u (extend_from=%u tip=%u) — "
               "finalize\n",
               epoch, c, x, target);
        // Posing s as a deferral point makes the clamp in finalize_tip_hold commit there. It has
        // to be called directly, since tip_hold_commit would take the pending flag as a re-replay
        // to run.
        g_rbh.tip_hold_rereplay_pending = 1;
        g_rbh.tip_hold_rereplay_from = s;
        th.block_quiet = 0;
        finalize_tip_hold();
        return 1;
    }
    rb_log("corvane: rb tip-extend ABANDON — peer COMMIT epoch=%u tick=%u (extend_from=%u post_target=%u) — commit "
           "there\n",
           epoch, c, x, w.post_target);
    rb_set_agreed(s, s);
    if (g_rbh.b.hc)
        qvo_hc_prime_after(g_rbh.b.hc, s);
    advertise_agreed_resolved(s);
    // Outside a hold the machine may already be past s, so the episode is aborted under class 0,
    // whose table cooldown is 0, and live play is realigned to s.
    rb_abort_with_class(0, s, "tip-extend abandon (peer committed below extension)");
    schedule_live_realign(s, "tip-extend abandon");
    // Done after the abort, so that no rewind cooldown is in force afterwards. Unlike
    // rb_set_cooldown with 0 ticks, this also withdraws a requested promote sweep.
    g_rbh.rewind_cooldown_until = 0;
    g_rbh.promote_sweep = 0;
    rb_log("corvane: rb rewind cooldown cleared (%s)\n", "tip-extend abandon");
    psx_netplay_hc_fork_recovery_restart();
    return 1;
}

// Decides whether the hold should end now. Time caps come first, then the tick deadline, and last
// a quiet period that restarts while anything is unsettled. Each exit goes through
// tip_hold_commit, so it may start a deferred re-replay instead of closing the episode.
void tip_hold_exit_decision()
{
    KNetRb* rb = g_rbh.rb;
    KNetSession* s = rb_session();
    if (!s || !knet_rb_is_tip_holding(rb))
        return;
    RbTipHold& th = g_rbh.tip;
    const uint32_t sim = rb_live_tick();
    const uint32_t through = knet_rb_get_target_tick(rb);
    const int32_t slack = knet_rb_get_tip_seal_slack(rb);
    const uint32_t runway = knet_rb_get_tip_runway(rb);
    const int64_t now = rb_now_ms();
    const int64_t elapsed = th.enter_ms ? now - th.enter_ms : 0;
    uint16_t local_buttons = kReleased;
    // The local seat is judged by the live pad, remote seats by their buttons at the tip. A remote
    // input that is not known counts as released.
    const bool held_local = psx_netplay_live_pad_buttons(&local_buttons) && local_buttons != kReleased;
    bool held_remote = false;
    for (int seat = 0; seat < rb_players(); ++seat)
        if (uint32_t(seat) != rb_local_seat() && remote_buttons_at(seat, through) != kReleased)
            held_remote = true;
    const bool held = held_local || held_remote;
    const bool pending = tip_hold_wire_pending_release(through);
    KNetSessionStats st{};
    knet_session_get_stats(s, &st);
    const uint32_t remote_tip = st.highest_remote_tick;
    const bool ahead = remote_tip > through;
    // The block lasts only as long as there is a held button or a pending change to wait for.
    if (!held && !pending)
        th.block_quiet = 0;
    const bool block = th.block_quiet != 0;
    // A button held only by a remote seat gets 500 ms; if the local player holds one too, the hold
    // may last 2000 ms.
    int64_t cap = held_remote && !held_local ? kRemoteHeldMs : kAbsoluteMs;
    // The number passed here is only printed; the caller has already made the comparison.
    auto commit_cap = [&](const char* name, int64_t shown) {
        log_cap(name, shown, through, held, pending, held_local, held_remote, remote_tip, sim);
        tip_hold_commit();
    };
    auto safety_deferred = [&] {
        if (th.safety_logged_through != through) {
            th.safety_logged_through = through;
            rb_log("corvane: rb tip-hold SAFETY deferred (digital held) through=%u elapsed=%u ms held_local=%d "
                   "held_remote=%d remote_tip=%u\n",
                   through, unsigned(elapsed), int(held_local), int(held_remote), remote_tip);
        }
        // Putting off a cap also restarts the quiet period, so the hold cannot end on quiet time
        // gathered while a button was down.
        th.quiet_t0_ms = now;
    };
    bool to_quiet = false;
    if (th.enter_ms != 0) {
        if (!held && !pending && !block && !ahead) {
            // With everything idle, a hold with fewer than two corrections ends after 250 ms. From
            // two on it ends at 100 ms or once the deadline passes, which starts the collected
            // re-replay sooner.
            if (th.coalesce_n < kThrashCoalesce) {
                if (elapsed >= kMinHoldMs) {
                    if (elapsed < kAbsoluteMs)
                        commit_cap("SAFETY", kMinHoldMs);
                    else
                        commit_cap("ABSOLUTE", kAbsoluteMs);
                    return;
                }
            } else {
                if (elapsed >= kThrashMs) {
                    rb_log("corvane: rb tip-hold THRASH CAP %u ms (coalesce_n=%u) — commit through=%u\n",
                           unsigned(kThrashMs), th.coalesce_n, through);
                    tip_hold_commit();
                    return;
                }
                if (th.until != 0 && th.until < sim) {
                    tip_hold_commit();
                    return;
                }
                to_quiet = true;
            }
        } else if (elapsed >= kMinHoldMs) {
            if (ahead) {
                // Eight or more ticks of remote lead replace the cap with 400 ms, even if it was
                // 500 or 2000 because of a held button.
                if (remote_tip >= through + kPeerAheadNear)
                    cap = kDeferPeerMs;
                // More than 24 ticks ahead ends the hold right after the 250 ms minimum, except
                // that a deferred re-replay may collect until 400 ms. With through=100,
                // remote_tip=130 and 260 ms elapsed, it commits if nothing is deferred and waits
                // otherwise.
                if (remote_tip > through + kPeerAheadFar) {
                    if (g_rbh.tip_hold_rereplay_pending && elapsed < kDeferPeerMs && elapsed < cap) {
                        if (th.race_logged_through != through) {
                            th.race_logged_through = through;
                            rb_log("corvane: rb tip-hold RACE deferred (rereplay pending) through=%u elapsed=%u ms "
                                   "remote_tip=%u — wait coalesce (cap %u ms)\n",
                                   through, unsigned(elapsed), remote_tip, unsigned(kDeferPeerMs));
                        }
                    } else if (elapsed >= kDeferPeerMs) {
                        if (elapsed < kAbsoluteMs)
                            commit_cap("DEFER-PEER", kDeferPeerMs);
                        else
                            commit_cap("PEER-AHEAD", kAbsoluteMs);
                        return;
                    } else {
                        commit_cap("RACE", kRaceCapTicks);
                        return;
                    }
                } else if (elapsed >= cap || elapsed >= kDeferPeerMs) {
                    // Reached with a small lead, where the held-button cap still applies. With
                    // only a remote button held and a lead of 3 ticks, 420 ms is put off and 510
                    // ms commits.
                    if (held && elapsed < cap) {
                        safety_deferred();
                    } else if (elapsed < kAbsoluteMs) {
                        commit_cap("DEFER-PEER", kDeferPeerMs);
                        return;
                    } else if (cap == kAbsoluteMs) {
                        commit_cap("ABSOLUTE", kAbsoluteMs);
                        return;
                    } else {
                        commit_cap(remote_tip < through + kPeerAheadNear ? "REMOTE-HELD" : "PEER-AHEAD", kAbsoluteMs);
                        return;
                    }
                } else if (th.defer_logged_through != through) {
                    th.defer_logged_through = through;
                    if (g_rbh.tip_hold_rereplay_pending)
                        rb_log("corvane: rb tip-hold DEFER-PEER wait through=%u elapsed=%u ms remote_tip=%u — flush "
                               "after %u ms coalesce\n",
                               through, unsigned(elapsed), remote_tip, unsigned(kDeferPeerMs));
                    else
                        rb_log("corvane: rb tip-hold DEFER-PEER wait through=%u elapsed=%u ms remote_tip=%u — flush "
                               "after %u ms (bare peer-ahead; no ABSOLUTE 2000)\n",
                               through, unsigned(elapsed), remote_tip, unsigned(kDeferPeerMs));
                }
            } else if (held && elapsed < cap) {
                // The remote is not ahead and a button is still down, so the hold waits for the
                // release or for its cap.
                safety_deferred();
            } else if (cap == kRemoteHeldMs && held && elapsed >= cap) {
                commit_cap("REMOTE-HELD", kRemoteHeldMs);
                return;
            } else if (elapsed >= kAbsoluteMs) {
                commit_cap("ABSOLUTE", kAbsoluteMs);
                return;
            } else {
                commit_cap("SAFETY", kMinHoldMs);
                return;
            }
        }
    }
    // The tick deadline also works within the first 250 ms, before most caps apply, but not while
    // a button is held or the remote is ahead.
    if (!to_quiet && th.until != 0 && th.until < sim && !held && !ahead) {
        tip_hold_commit();
        return;
    }
    const bool quiet_blocked = pending || (!pending && block);
    // Quiet time counts only from the moment live play has reached the tip plus slack with nothing
    // held, pending or ahead. Any of these restarts the clock.
    if (int64_t(sim) < int64_t(through) + slack || held || ahead || quiet_blocked) {
        th.quiet_t0_ms = now;
        return;
    }
    if (th.quiet_t0_ms == 0)
        th.quiet_t0_ms = now;
    // Without a runway there is no quiet exit; only the caps and the deadline above can end the
    // hold.
    if (runway == 0)
        return;
    // The period follows the runway at 60 ticks a second between fixed ends: 5 ticks give 100 ms,
    // 6 give 100, 8 give 133, 9 give 150, and anything longer stays at 150.
    const int64_t quiet = runway < kQuietShortRunway   ? kQuietShortMs
                          : runway <= kQuietLongRunway ? int64_t(runway) * kMsPerSecond / kTicksPerSecond
                                                       : kQuietLongMs;
    if (now - th.quiet_t0_ms >= quiet)
        tip_hold_commit();
}
