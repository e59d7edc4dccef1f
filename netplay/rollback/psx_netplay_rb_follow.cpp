// A peer's BEGIN: an extension of the episode both sides run, a new episode this side follows (the
// same epoch, load, target and corrected seat, in the follower's role), or a stale or conflicting
// BEGIN answered with a NACK that tells the initiator this side's frontier. When both sides begin
// at once, the lower seat in the epoch id wins.
#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/state/psx_netplay_sched.h"

namespace {

// An epoch id holds the initiator's seat in its low three bits and a counter above them: epoch 43
// is counter 5, seat 3.
constexpr uint32_t kEpochSeatMask = 7;
// This is used as a divisor to get the counter out of an epoch id, not as a shift count.
constexpr uint32_t kEpochSeatBits = 8;
// A refusal repeated for the same epoch and load is logged once in 32 times.
constexpr uint32_t kRefuseLogEvery = 32;
constexpr uint8_t kFlagLight = 0x01;
constexpr uint8_t kFlagRereplay = 0x02;
constexpr uint8_t kFlagMediaKf = 0x04;
constexpr uint8_t kSyncFollowNack = 0;
// The most ticks a target may lie past its load for a media keyframe episode to be treated as a
// heal.
constexpr uint32_t kHealKfDepth = 4;

bool has_snap(uint32_t t) { return qvo_snap_ring_has(g_rbh.snaps, t) != 0; }

// The hold can only grow longer. Target 600 with a runway of 8 asks for 608; when the hold already
// reaches 608 or later, just the coalesce counter rises. Either way block_quiet is cleared.
void raise_hold_until(uint32_t target)
{
    const uint32_t until = target + knet_rb_get_tip_runway(g_rbh.rb);
    if (g_rbh.tip.until >= until)
        ++g_rbh.tip.coalesce_n;
    else
        g_rbh.tip.until = until;
    g_rbh.tip.block_quiet = 0;
}

// Returns true when the refusal is new and was logged; a NACK goes out unless one for the same
// epoch and load is already pending.
bool follow_refuse_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, uint8_t seat,
                        const char* reason)
{
    bool fresh = true;
    // The same epoch and load as the last refusal is a repeat, typically a BEGIN sent again, and
    // is counted rather than logged each time so that it cannot flood the log.
    if (g_rbh.follow_refuse_epoch == int64_t(epoch) && g_rbh.follow_refuse_load == load) {
        ++g_rbh.follow_refuse_count;
        if (g_rbh.follow_refuse_count % kRefuseLogEvery == 0)
            rb_log("corvane: rb follow REFUSED (+%u similar epoch=%u load=%u)%s%s\n", g_rbh.follow_refuse_count, epoch,
                   load, " — ", reason);
        fresh = false;
    } else {
        // A different pair closes the count of the previous one with a summary line before the
        // record is taken over.
        if (g_rbh.follow_refuse_count != 0)
            rb_log("corvane: rb follow REFUSED (+%u similar epoch=%u load=%u)\n", g_rbh.follow_refuse_count,
                   uint32_t(g_rbh.follow_refuse_epoch), g_rbh.follow_refuse_load);
        g_rbh.follow_refuse_epoch = epoch;
        g_rbh.follow_refuse_load = load;
        g_rbh.follow_refuse_count = 0;
        rb_log("corvane: rb follow REFUSED epoch=%u load=%u — %s\n", epoch, load, reason);
    }
    RbFollowNack& n = g_rbh.follow_nack;
    if (n.pending && n.epoch == epoch && n.load == load)
        return fresh;
    // The record is written before the send and its send counter raised after it. It stays pending
    // until begin_follower takes up an episode or another refusal replaces it, and that suppresses
    // a second NACK for the same pair from here.
    n = RbFollowNack{1, epoch, mismatch, load, target, seat, 0};
    send_follow_nack(epoch, mismatch, load, seat, fresh);
    ++n.sends;
    return fresh;
}

// The counterpart of follow_refuse_nack for refusals whose line is already formatted. It logs on
// every call, without the repeat counter, but follows the same rule for a pending NACK.
void refuse_logged(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, uint8_t seat, const char* line)
{
    RbFollowNack& n = g_rbh.follow_nack;
    rb_log("%s", line);
    if (n.pending && n.epoch == epoch && n.load == load)
        return;
    n = RbFollowNack{1, epoch, mismatch, load, target, seat, 0};
    send_follow_nack(epoch, mismatch, load, seat, true);
    ++n.sends;
}

// Extending a follow: a BEGIN of our own epoch and load with a later target or a replay-again request.
void follow_extension(uint32_t epoch, uint32_t mismatch, uint32_t target, uint8_t seat, uint8_t flags)
{
    KNetRb* rb = g_rbh.rb;
    // Read before the coordinator's target is extended, because the input ranges, the restart tick
    // and the log lines below are counted from the old target.
    const uint32_t old = knet_rb_get_target_tick(rb);
    const uint32_t live = rb_live_tick();
    const bool held = knet_rb_is_tip_holding(rb);
    // In FMV lockstep the target is not moved: a held tip is committed as it stands, and a running
    // episode keeps the target it has.
    if (rb_in_fmv_lockstep_window()) {
        if (held) {
            rb_log("corvane: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (tip-hold commit)\n", epoch,
                   old, target);
            finalize_tip_hold();
        } else {
            rb_log("corvane: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (keep target)\n", epoch, old,
                   target);
        }
        return;
    }
    // Even without the flag, a held tip that live play has already passed needs a replay, because
    // ticks after the old target have been run before these rows were sealed.
    const bool rereplay = (flags & kFlagRereplay) || (held && live > old);
    const bool grows = target > old;
    const int corr = knet_rb_get_corrected_slot(rb);
    const int local = int(rb_local_seat());
    if (grows) {
        // The episode cannot grow that far. A held tip first gets the replay it had put off, and
        // is committed here if there was none to flush. Without a hold the request is dropped and
        // the target stays.
        if (!knet_rb_can_extend_target(rb, target)) {
            if (held) {
                rb_log("corvane: rb tip-extend FOLLOW SPAN CAP epoch=%u %u→%u — tip-hold commit\n", epoch, old, target);
                if (!flush_tip_hold_deferred_rereplay())
                    finalize_tip_hold();
            }
            return;
        }
        // The POST of the old target is void. Held wire input is then promoted before the span
        // grows, so that the added rows can be real input instead of guesses: from 500 to 506 that
        // means ticks 501 to 506 and the mismatch tick.
        rb_clear_post_state();
        if (corr >= 0)
            host_prefresh_seal_range(corr, old + 1, target);
        // When the local seat is the corrected one, its range was refreshed just above.
        if (corr != local)
            host_prefresh_seal_range(local, old + 1, target);
        if (corr >= 0)
            host_prefresh_seal_range(corr, mismatch, mismatch);
        if (!knet_rb_extend_target(rb, target))
            return;
        if (corr >= 0) {
            knet_rb_resign_slot_range(rb, corr, old + 1, target);
            // The mismatch tick can lie in the part sealed earlier, outside the added ticks, so it
            // is signed again in a range of its own.
            knet_rb_resign_slot_range(rb, corr, mismatch, mismatch);
        }
    } else {
        // The span stays the same, but a replay with a corrected row gives another digest, so the
        // POST exchange starts over. Just the mismatch tick's row is refreshed.
        rb_clear_post_state();
        if (corr >= 0) {
            host_prefresh_seal_range(corr, mismatch, mismatch);
            knet_rb_resign_slot_range(rb, corr, mismatch, mismatch);
        }
    }
    export_local_seals();
    rb_log("corvane: rb tip-extend FOLLOW epoch=%u %u→%u slot=%d rereplay=%d\n", epoch, old, target, int(seat),
           int(rereplay));
    const uint32_t phase = knet_rb_get_phase(rb);
    RbTipHold& th = g_rbh.tip;
    if (rereplay) {
        if (grows && held) {
            // Several extensions during one hold merge into one later replay, which must start
            // from the earliest point. Held at 500, extended to 504 and then to 508, the start
            // stays 500.
            if (!g_rbh.tip_hold_rereplay_pending) {
                g_rbh.tip_hold_rereplay_pending = 1;
                g_rbh.tip_hold_rereplay_from = old;
            }
            // A mismatch of 0 stands for unknown and is not recorded; of the others the lowest is
            // kept, so the merged replay reaches back to the first wrong tick.
            if (mismatch != 0 && (th.rereplay_mismatch == 0 || mismatch < th.rereplay_mismatch))
                th.rereplay_mismatch = mismatch;
            rb_log("corvane: rb tip-extend FOLLOW rereplay DEFER epoch=%u from=%u tip=%u slot=%d\n", epoch,
                   g_rbh.tip_hold_rereplay_from, target, int(seat));
            raise_hold_until(target);
            return;
        }
        // Growth under a hold has returned above, so this branch runs when no tip is held. What
        // follows it handles a held tip that is replayed at an unchanged target.
        if (grows || !held) {
            // Outside replay and verify the restart is simply asked for at the first tick after
            // the old target.
            if (phase != KNET_RB_REPLAY && phase != KNET_RB_VERIFY) {
                schedule_episode_rereplay(old + 1);
            } else {
                // With old target 500 and mismatch 498, a growing target prefers 497 and an
                // unchanged one 498. An unknown mismatch gives 501.
                const uint32_t prefer = mismatch != 0 ? (grows && mismatch > 0 ? mismatch - 1 : mismatch) : old + 1;
                // A repair that is already replaying toward this same target goes on undisturbed;
                // restarting it for each repeated BEGIN could keep it from finishing.
                if (!grows && th.extend_rereplay && phase == KNET_RB_REPLAY) {
                    rb_log("corvane: rb tip-extend FOLLOW rereplay SKIP epoch=%u prefer_plus=%u tip=%u (already "
                           "repairing)\n",
                           epoch, prefer, target);
                } else {
                    th.extend_from_tick = old;
                    schedule_episode_rereplay(prefer);
                    rb_log("corvane: rb tip-extend FOLLOW rereplay epoch=%u %u→%u prefer_plus=%u (phase=%d)\n", epoch,
                           old, target, prefer, int(phase));
                }
            }
            // Lengthens the hold without touching coalesce_n or block_quiet, which
            // raise_hold_until would change.
            const uint32_t until = target + knet_rb_get_tip_runway(rb);
            if (th.until < until)
                th.until = until;
            return;
        }
        if (th.extend_rereplay && phase == KNET_RB_REPLAY) {
            rb_log("corvane: rb tip-extend FOLLOW flush-rereplay SKIP epoch=%u prefer_plus=%u tip=%u (already "
                   "repairing)\n",
                   epoch, mismatch, target);
        } else {
            // The replay scheduled next takes the place of the deferred one; left set, the flag
            // would ask for a second replay at the next flush.
            g_rbh.tip_hold_rereplay_pending = 0;
            schedule_episode_rereplay(mismatch != 0 ? mismatch : old + 1);
            rb_log("corvane: rb tip-extend FOLLOW flush-rereplay epoch=%u prefer_plus=%u tip=%u slot=%d\n", epoch,
                   mismatch, target, int(seat));
        }
        raise_hold_until(target);
        return;
    }
    // In verify the machine has already run through the old target, so the replay can go on at old
    // + 1 from the current state. A pending load or resume would throw that state away, so both
    // are cancelled and the snapshot is marked as applied.
    if (grows && phase == KNET_RB_VERIFY) {
        th.extend_from_tick = old;
        g_rbh.pending_load_valid = 0;
        th.extend_rereplay = 0;
        g_rbh.pending_resume_valid = 0;
        g_rbh.episode_snap_applied = 1;
        knet_rb_set_phase(rb, KNET_RB_REPLAY);
        knet_session_set_sim_tick(rb_session(), old + 1);
        // When a seat's row for the first added tick is still missing, needs_advance stays 0 and
        // the machine waits instead of running that tick on a guess.
        if (rb_arm_rows_ready(old + 1))
            arm_replay_tick(old + 1);
        else
            g_rbh.needs_advance = 0;
        rb_log("corvane: rb tip-extend FOLLOW Verify→Replay epoch=%u %u→%u first=%u (no snap)\n", epoch, old, target,
               old + 1);
        return;
    }
    // No replay was asked for, so a held tip just gets a longer hold.
    if (held)
        raise_hold_until(target);
}

// The agreed watermark is preferred. Without one, the tick the digest confirmation has resolved
// counts if it is also confirmed, else 0. The coordinator's own resolved tick can raise the result
// but not lower it.
uint32_t follower_frontier()
{
    QvoHashConfirm* hc = g_rbh.b.hc;
    uint32_t f = g_rbh.agreed_valid ? g_rbh.agreed_through : 0;
    if (!g_rbh.agreed_valid && hc) {
        const uint32_t x = qvo_hc_resolved_through(hc);
        f = x != 0 && qvo_hc_confirm_through(hc, x) ? x : 0;
    }
    const uint32_t c = knet_rb_resolved_through(g_rbh.rb);
    return f > c ? f : c;
}

// Empties the whole stash: rows of this epoch go to the coordinator and rows of other epochs are
// discarded. The episode must have begun and been sealed first, as begin_follower does.
void merge_stashed_rows(uint32_t epoch)
{
    for (RbSealStash& st : g_rbh.seal_stash) {
        if (!st.valid)
            continue;
        if (st.epoch == epoch) {
            knet_rb_apply_peer_seal_rows(g_rbh.rb, st.epoch, st.base, st.target, st.seat, st.first_row, st.rows,
                                         st.count);
            rb_log("corvane: rb seal_rows unstash epoch=%u slot=%u row_begin=%u n=%u\n", st.epoch, unsigned(st.seat),
                   st.first_row, st.count);
        }
        st = RbSealStash{};
    }
    g_rbh.seal_stash_logged = 0;
}

}  // namespace

void send_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint8_t seat, bool log)
{
    QvoSnapRing* r = g_rbh.snaps;
    QvoHashConfirm* hc = g_rbh.b.hc;
    const bool ring = r && qvo_snap_ring_count(r) != 0;
    const uint32_t oldest = ring ? qvo_snap_ring_oldest_tick(r) : 0;
    uint32_t frontier = 0;
    // A frontier is offered if the ring still reaches back to it. With the oldest snapshot at 400,
    // an agreed tick of 390 is passed over for the digest confirmation's tick, and 0 goes out when
    // neither qualifies. Without any snapshots the age test is dropped.
    if (g_rbh.agreed_valid && (!ring || g_rbh.agreed_through >= oldest)) {
        frontier = g_rbh.agreed_through;
    } else if (hc) {
        const uint32_t x = qvo_hc_resolved_through(hc);
        if (x != 0 && qvo_hc_confirm_through(hc, x) && (!ring || x >= oldest))
            frontier = x;
    }
    KNetSession* s = rb_session();
    if (!s)
        return;
    knet_session_send_rb_sync(s, epoch, mismatch, load, frontier, seat, kSyncFollowNack, 0);
    if (log)
        rb_log("corvane: rb follow NACK epoch=%u load=%u frontier=%u\n", epoch, load, frontier);
}

// Does nothing while an episode is active, so the stash survives until the coordinator is idle.
void apply_stashed_begin()
{
    RbBeginStash& st = g_rbh.begin_stash;
    if (!st.valid || knet_rb_is_active(g_rbh.rb))
        return;
    // The stashed episode was committed in the meantime, and beginning it now would run the same
    // epoch twice.
    if (int64_t(st.epoch) == g_rbh.last_commit_epoch) {
        st = RbBeginStash{};
        return;
    }
    // Copied and cleared before the call, because begin_follower can itself drop or refill the
    // stash.
    const RbBeginStash b = st;
    st = RbBeginStash{};
    rb_log("corvane: rb BEGIN unstash epoch=%u load=%u target=%u\n", b.epoch, b.load, b.target);
    begin_follower(b.epoch, b.mismatch, b.load, b.target, b.seat, b.flags);
}

// Works through the cases in order: an extension, a held tip that gives way, the tie-break, the
// stash, the refusals, and last the start of the episode. The refusals come before
// knet_rb_begin_episode, so a refused BEGIN starts nothing.
void begin_follower(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, uint8_t seat, uint8_t flags)
{
    KNetRb* rb = g_rbh.rb;
    if (!rb)
        return;
    const bool active = knet_rb_is_active(rb);
    // The same epoch and load with a later target, or with an equal target and the replay-again
    // flag, extends the running episode. An equal target without the flag is a duplicate and is
    // dropped further down.
    if (active && epoch == knet_rb_get_epoch_id(rb) && load == knet_rb_get_load_tick(rb) &&
        (target > knet_rb_get_target_tick(rb) ||
         ((flags & kFlagRereplay) && target >= knet_rb_get_target_tick(rb)))) {
        follow_extension(epoch, mismatch, target, seat, flags);
        return;
    }
    // A held tip gives way to a new epoch. It is finalized first, and the checks below ask the
    // coordinator again whether an episode is active.
    if (knet_rb_is_tip_holding(rb) && epoch != knet_rb_get_epoch_id(rb)) {
        rb_log("corvane: rb tip-hold yield FOLLOW new epoch=%u (was epoch=%u) — tip-hold commit\n", epoch,
               knet_rb_get_epoch_id(rb));
        finalize_tip_hold();
    }
    // A late copy of a BEGIN whose episode was already committed says nothing about who began first.
    if (knet_rb_is_active(rb) && !knet_rb_is_from_peer_notify(rb) && knet_rb_get_epoch_id(rb) != epoch &&
        int64_t(epoch) != g_rbh.last_commit_epoch) {
        const uint32_t ours = knet_rb_get_epoch_id(rb);
        const uint32_t our_seat = ours & kEpochSeatMask, peer_seat = epoch & kEpochSeatMask;
        const uint32_t phase = knet_rb_get_phase(rb);
        // The seat decides, not the counter: epoch 41 (seat 1) beats epoch 50 (seat 2). This side
        // yields while it is sealing or awaiting a baseline; in a later phase the peer's BEGIN
        // goes to the stash instead.
        if (peer_seat < our_seat && (phase == KNET_RB_SEAL || phase == KNET_RB_BASELINE)) {
            rb_log("corvane: rb tie-break YIELD our epoch=%u to peer epoch=%u (slot %u beats %u%s)\n", ours, epoch,
                   peer_seat, our_seat, g_rbh.episode_snap_applied ? "; post-snap" : "");
            rb_abort_with_class(0, 0, "tie-break yield (dual initiation)");
            // Lifted after the abort, so that losing a tie does not hold back the next rewind.
            g_rbh.rewind_cooldown_until = 0;
            g_rbh.promote_sweep = 0;
            rb_log("corvane: rb rewind cooldown cleared (%s)\n", "tie-break yield");
        } else if (our_seat < peer_seat) {
            // The same pair of epochs was already reported, so repeats are counted, and the total
            // is logged when a different pair comes up.
            if (g_rbh.tiebreak_epoch_ours == int64_t(ours) && g_rbh.tiebreak_epoch_peer == int64_t(epoch)) {
                ++g_rbh.tiebreak_suppressed;
                return;
            }
            if (g_rbh.tiebreak_suppressed != 0)
                rb_log("corvane: rb tie-break WIN (suppressed %u repeats)\n", g_rbh.tiebreak_suppressed);
            g_rbh.tiebreak_suppressed = 0;
            // The winner drops the BEGIN without a NACK, since the peer applies the same seat rule
            // when our BEGIN reaches it.
            g_rbh.tiebreak_epoch_ours = ours;
            g_rbh.tiebreak_epoch_peer = epoch;
            rb_log("corvane: rb tie-break WIN our epoch=%u over peer epoch=%u (slot %u beats %u) — drop\n", ours, epoch,
                   our_seat, peer_seat);
            return;
        }
    }
    if (knet_rb_is_active(rb)) {
        // Another copy of the running epoch or of the last committed one carries nothing new, so
        // it must not displace a stashed BEGIN.
        if (epoch == knet_rb_get_epoch_id(rb) || int64_t(epoch) == g_rbh.last_commit_epoch)
            return;
        RbBeginStash& st = g_rbh.begin_stash;
        const bool same = st.valid && st.epoch == epoch;
        // There is one stash slot and the latest BEGIN takes it. The logged mark is carried over
        // for the same epoch, so resent copies stay quiet.
        st = RbBeginStash{1, epoch, mismatch, load, target, seat, flags, uint8_t(same ? st.logged : 0)};
        if (!st.logged) {
            st.logged = 1;
            rb_log("corvane: rb BEGIN stashed epoch=%u load=%u target=%u (local episode still active — apply when "
                   "idle)\n",
                   epoch, load, target);
        }
        return;
    }
    if (int64_t(epoch) == g_rbh.last_commit_epoch) {
        follow_refuse_nack(epoch, mismatch, load, target, seat, "already committed (zombie epoch)");
        return;
    }
    // Loading below the agreed tick would undo ticks both sides have settled; a load exactly at it
    // is still accepted.
    if (g_rbh.agreed_valid && load < g_rbh.agreed_through) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "behind agreed tip=%u (zombie load)", g_rbh.agreed_through);
        follow_refuse_nack(epoch, mismatch, load, target, seat, reason);
        return;
    }
    const bool kf_on = rb_media_kf_on();
    const bool want = rb_want_heal_kf(mismatch, load);
    const bool media_episode = (flags & kFlagMediaKf) != 0;
    char line[192];
    if (!media_episode) {
        // An episode without the media flag is refused in lockstep, unless this side also sees a
        // heal that wants a keyframe and has keyframes switched on.
        if (rb_in_fmv_lockstep_window() && !(want && kf_on)) {
            std::snprintf(line, sizeof line, "corvane: rb follow REFUSED epoch=%u load=%u — FMV lockstep%s\n", epoch,
                          load, g_rbh.fmv_unmatched_desync ? " [DESYNC hold]" : "");
            refuse_logged(epoch, mismatch, load, target, seat, line);
            return;
        }
        // The span touches media that would need a keyframe, and this side has keyframes switched
        // off.
        if (want && !kf_on) {
            std::snprintf(line, sizeof line,
                          "corvane: rb follow REFUSED epoch=%u load=%u mismatch=%u — FMV media-range (lo=%u hi=%u "
                          "settle_until=%u)\n",
                          epoch, load, mismatch, g_rbh.media.media_lo, g_rbh.media.media_hi, g_rbh.fmv_settle_until);
            refuse_logged(epoch, mismatch, load, target, seat, line);
            return;
        }
    } else if (!kf_on) {
        if (rb_in_fmv_lockstep_window())
            std::snprintf(line, sizeof line, "corvane: rb follow REFUSED epoch=%u load=%u — FMV lockstep%s\n", epoch,
                          load, g_rbh.fmv_unmatched_desync ? " [DESYNC hold]" : "");
        else
            std::snprintf(line, sizeof line,
                          "corvane: rb follow REFUSED epoch=%u — MEDIA-KF disabled but peer requested media episode\n",
                          epoch);
        refuse_logged(epoch, mismatch, load, target, seat, line);
        return;
    }
    // A follower runs a media keyframe episode only when the initiator's BEGIN says so: its own
    // view of the media, taken some ticks later, may differ, and then one side would wait for a
    // keyframe the other never sends (or sends one nobody installs).
    const bool kf_episode = kf_on && media_episode;
    const uint32_t live = rb_live_tick();
    if (!rb_replay_rows_held(load, live)) {
        std::snprintf(line, sizeof line,
                      "corvane: rb follow REFUSED epoch=%u load=%u — its inputs are no longer held (live=%u)\n", epoch,
                      load, live);
        refuse_logged(epoch, mismatch, load, target, seat, line);
        return;
    }
    if (!has_snap(load)) {
        // Two cases can go on without a snapshot of the load tick: a load at the agreed tick while
        // ownership_skip_snap is set, and a media episode, whose keyframe supplies the state.
        const bool skip = (g_rbh.ownership_skip_snap && g_rbh.agreed_valid && load == g_rbh.agreed_through) ||
                          kf_episode;
        if (!skip) {
            std::snprintf(line, sizeof line, "corvane: rb follow REFUSED epoch=%u load=%u — snap missing (ring count=%u newest=%u)\n",
                          epoch, load, qvo_snap_ring_count(g_rbh.snaps), qvo_snap_ring_newest_tick(g_rbh.snaps));
            refuse_logged(epoch, mismatch, load, target, seat, line);
            return;
        }
        rb_log("corvane: rb follow skip-snap load=%u (ownership chain tip)\n", load);
    }
    // The confirmation and the agreed watermark are brought up to date before the frontier is
    // read; otherwise a load that was confirmed just now could be refused as lying past it.
    if (g_rbh.b.hc)
        qvo_hc_heal_stale_gap(g_rbh.b.hc);
    heal_agreed_watermark_if_aged_out();
    advance_agreed_watermark_from_hc();
    const uint32_t frontier = follower_frontier();
    // A frontier older than the oldest snapshot is too stale to judge the load by, so the test is
    // skipped then, as it is with an empty ring.
    const bool checked = g_rbh.snaps && qvo_snap_ring_count(g_rbh.snaps) != 0 &&
                         frontier >= qvo_snap_ring_oldest_tick(g_rbh.snaps);
    if (checked && load > frontier) {
        if (kf_episode) {
            rb_log("corvane: rb follow MEDIA-KF allow load=%u past frontier=%u (keyframe reconciles)\n", load, frontier);
        } else {
            char reason[64];
            std::snprintf(reason, sizeof reason, "past frontier=%u (unconfirmed tip)", frontier);
            std::snprintf(line, sizeof line, "corvane: rb follow REFUSED epoch=%u load=%u — %s\n", epoch, load, reason);
            refuse_logged(epoch, mismatch, load, target, seat, line);
            return;
        }
    }
    KNetRbEpisodeEvent ev{};
    ev.epoch_id = epoch;
    ev.mismatch_tick = mismatch;
    ev.load_tick = load;
    ev.target_tick = target;
    ev.corrected_slot = seat;
    ev.local_begin = 0;
    // Marks this side as the follower, which also keeps the episode out of the tie-break above.
    ev.from_peer_notify = 1;
    ev.corr_flags = (flags & kFlagLight) ? kKNetRbLightTip : 0;
    knet_rb_begin_episode(rb, &ev);
    // Keeps the local epoch counter from falling behind the peer's: following epoch 43 raises a
    // counter of 3 to 5, and a higher one stays.
    if (g_rbh.epoch < epoch / kEpochSeatBits)
        g_rbh.epoch = epoch / kEpochSeatBits;
    ++g_rbh.episode_count;
    psx_netplay_timesync_on_episode_boundary();
    clear_episode_wire_state();
    RbMedia& md = g_rbh.media;
    // Cleared first, so the heal mark of an earlier episode cannot carry over into one that does
    // not qualify.
    md.heal_kf = 0;
    if (kf_episode) {
        rb_media_kf_become();
        // Load 500, mismatch 501 and target 503 qualify if the heal is eligible. A target of 505
        // is too far from the load, and a mismatch at 500 does not lie after it.
        if (load <= target && target <= load + kHealKfDepth && load < mismatch && rb_post_fmv_heal_eligible()) {
            md.heal_kf = 1;
            md.heal_fork_tick = mismatch;
        }
    }
    // What an earlier episode left behind is reset before sealing; a surviving resume or advance
    // request could run the guest before this episode's state is in place.
    g_rbh.replay_catchup_cap = target;
    g_rbh.episode_snap_applied = 0;
    g_rbh.pending_resume_valid = 0;
    g_rbh.empty_span_verify_pending = 0;
    g_rbh.needs_advance = 0;
    g_rbh.seal_export_logged = 0;
    g_rbh.follow_nack.pending = 0;
    drop_stashed_begin_of(epoch);
    // The span has to be sealed before this side's rows are exported and the stashed peer rows are
    // merged into it.
    knet_rb_seal_inputs(rb, load, target);
    g_rbh.wire.seal_wait_ms = rb_now_ms();
    export_local_seals();
    rb_log("corvane: rb follow epoch=%u mismatch=%u load=%u target=%u media_kf=%d (snaps=%u local_slot=%d)\n", epoch,
           mismatch, load, target, int(md.kf_episode), qvo_snap_ring_count(g_rbh.snaps), int(rb_local_seat()));
    merge_stashed_rows(epoch);
    // Peer rows that arrived ahead of the BEGIN may already complete the seal, and then the
    // episode moves straight on to the baseline. Otherwise a baseline that came early is handed
    // over now.
    if (knet_rb_get_phase(rb) == KNET_RB_SEAL && knet_rb_all_peer_seal_rows_complete(rb))
        enter_awaiting_baseline();
    else if (g_rbh.baseline_stash.valid)
        apply_stashed_baseline();
}
