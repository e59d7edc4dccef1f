// The rollback host's live side: the dispatcher of the rollback messages the session has queued,
// the phase time-outs, the episode admission, the replay watchdog and the boot digest gate.
#include <cstring>

#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/state/psx_netplay_sched.h"

namespace {

// The three numbers of a sync message change meaning with the kind: a commit carries its tick in
// the second, a refusal its load and frontier in the second and third, and an abort its class and
// realign tick in the first and second.
enum SyncKind : uint8_t { kSyncFollowNack = 0, kSyncBegin = 1, kSyncAbort = 2, kSyncCommit = 3 };

// The time-outs are tested with a strict "greater than" on whole milliseconds, so 3999 fires once
// 4000 ms have passed.
constexpr int64_t kSealTimeoutMs = 3999;
constexpr int64_t kReplayStallMs = 4999;
constexpr int64_t kVerifyTimeoutMs = 3999;
constexpr int64_t kBaselineTimeoutMs = 3999;
constexpr int64_t kRttSampleMaxMs = 2000;
constexpr int64_t kBootRexmitMs = 100;
constexpr int64_t kAdvertiseEveryMs = 99;
constexpr uint32_t kFollowNackSends = 24;
constexpr uint32_t kPeerAheadDepth = 4;
constexpr uint32_t kShallowDemote = 8;
constexpr uint8_t kWaitLocalLogged = 1;
constexpr uint8_t kWaitPeerLogged = 2;

// Seal rows of an episode not begun yet: records 0 to 6 fill first, record 7 takes the overflow.
void stash_seal_rows(uint32_t epoch, uint32_t base, uint32_t target, uint8_t seat, uint32_t first,
                     const KNetSealedRow* rows, int count)
{
    // The last record is the default when the search below finds nothing free, so a further
    // message overwrites it while the first seven keep their rows.
    RbSealStash* slot = &g_rbh.seal_stash[kRbSealStashRecords - 1];
    for (uint32_t i = 0; i + 1 < kRbSealStashRecords; ++i)
        if (!g_rbh.seal_stash[i].valid) {
            slot = &g_rbh.seal_stash[i];
            break;
        }
    // The count comes from a message, so it is bounded at both ends before it drives the copy: a
    // negative count gives no rows and a large one stops at the array size.
    const uint32_t n = count < 0 ? 0 : uint32_t(count) > kRbSealRowsPerMessage ? kRbSealRowsPerMessage : uint32_t(count);
    *slot = RbSealStash{1, epoch, base, target, seat, first, {}, n};
    for (uint32_t k = 0; k < n; ++k)
        slot->rows[k] = QvoInputRow{rows[k].tick, rows[k].buttons, rows[k].word2, rows[k].predicted, rows[k].valid,
                                    rows[k].extra_flag};
    if (!g_rbh.seal_stash_logged) {
        g_rbh.seal_stash_logged = 1;
        rb_log("corvane: rb seal_rows stashed epoch=%u slot=%u row_begin=%u n=%u (episode not active yet)\n", epoch,
               unsigned(seat), first, n);
    }
}

void take_seal_rows(KNetSession* s)
{
    uint32_t epoch = 0, base = 0, target = 0, first = 0;
    uint8_t seat = 0;
    KNetSealedRow rows[kRbSealRowsPerMessage];
    int count = 0;
    while (knet_session_take_rb_seal_rows(s, &epoch, &base, &target, &seat, &first, rows, &count)) {
        KNetRb* rb = g_rbh.rb;
        if (knet_rb_is_active(rb) && knet_rb_get_epoch_id(rb) == epoch) {
            QvoInputRow in[kRbSealRowsPerMessage];
            const int n = count < 0 ? 0 : count > int(kRbSealRowsPerMessage) ? int(kRbSealRowsPerMessage) : count;
            for (int k = 0; k < n; ++k)
                in[k] = QvoInputRow{rows[k].tick, rows[k].buttons, rows[k].word2, rows[k].predicted, rows[k].valid,
                                    rows[k].extra_flag};
            knet_rb_apply_peer_seal_rows(rb, epoch, base, target, seat, first, in, uint32_t(n));
            // Tested after each message, so the episode leaves the seal phase on the message that
            // completes the rows. The phase check keeps late duplicates from entering the baseline
            // phase again.
            if (knet_rb_get_phase(rb) == KNET_RB_SEAL && knet_rb_all_peer_seal_rows_complete(rb))
                enter_awaiting_baseline();
        } else {
            stash_seal_rows(epoch, base, target, seat, first, rows, count);
        }
    }
}

// Unlike the seal rows there is a single stash record: a later baseline for an epoch that is not
// active replaces the earlier one. The baseline phase step picks it up.
void take_baselines(KNetSession* s)
{
    RbBaselineStash b{};
    while (knet_session_take_rb_baseline(s, &b.epoch, &b.load, &b.core, &b.flags, &b.av, &b.extra)) {
        KNetRb* rb = g_rbh.rb;
        if (knet_rb_is_active(rb) && knet_rb_get_epoch_id(rb) == b.epoch) {
            accept_peer_baseline(b.epoch, b.load, b.core, b.flags, b.av, b.extra);
            continue;
        }
        b.valid = 1;
        g_rbh.baseline_stash = b;
        if (!g_rbh.baseline_stash_logged) {
            g_rbh.baseline_stash_logged = 1;
            rb_log("corvane: rb baseline stashed epoch=%u load=%u dig=%08x (episode not active yet)\n", b.epoch, b.load,
                   b.core);
        }
    }
}

// A post outside the verify phase of the same epoch is dropped, not stashed. This relies on the
// sender repeating its post on each pump while it still waits for ours.
void take_posts(KNetSession* s)
{
    uint32_t epoch = 0, tip = 0, core = 0, av = 0;
    uint8_t resend = 0;
    while (knet_session_take_rb_post(s, &epoch, &tip, &core, &av, &resend)) {
        KNetRb* rb = g_rbh.rb;
        if (!knet_rb_is_active(rb) || knet_rb_get_epoch_id(rb) != epoch || knet_rb_get_phase(rb) != KNET_RB_VERIFY)
            continue;
        RbWireState& w = g_rbh.wire;
        const uint32_t target = knet_rb_get_target_tick(rb);
        // Both sides must have verified the same last tick. After an extension the target has
        // moved, so a post for the earlier tip says nothing about the present one.
        if (tip != target) {
            if (!w.post_ignore_logged || w.post_ignore_logged_target != target) {
                w.post_ignore_logged = 1;
                w.post_ignore_logged_target = target;
                rb_log("corvane: rb post ignore stale tip=%u (episode tip=%u dig_m=%08x)\n", tip, target, core);
            }
            continue;
        }
        w.peer_post_ok = 1;
        w.peer_post_core = core;
        w.peer_post_av = av;
        // The peer's digests are already recorded at this point, but without a local post there is
        // nothing to compare them with yet.
        if (!w.local_post_sent)
            continue;
        const int64_t sample = rb_now_ms() - w.verify_wait_ms;
        // The old average weighs three to one: 40 ms and a sample of 80 give (80 + 120) / 4 = 50.
        // The first sample is taken as it is, and negative samples or ones above 2000 ms are left
        // out.
        if (w.verify_wait_ms && sample >= 0 && sample <= kRttSampleMaxMs)
            g_rbh.rb_rtt_ema_ms = g_rbh.rb_rtt_ema_ms ? uint32_t((sample + 3 * g_rbh.rb_rtt_ema_ms) / 4) : uint32_t(sample);
        // Both digests have to agree before ownership decides what comes next. On a difference the
        // core digest is named first, so the av reason appears only when the cores match.
        if (core == w.local_post_core && av == w.post_av) {
            ownership_on_post_match(target);
            continue;
        }
        char reason[96];
        if (core != w.local_post_core)
            std::snprintf(reason, sizeof reason, "post core diverge local=%08x peer=%08x", w.local_post_core, core);
        else
            std::snprintf(reason, sizeof reason, "post av diverge local=%08x peer=%08x", w.post_av, av);
        knet_rb_on_post_diverge(rb);
        abort_episode_realign(reason);
    }
}

void set_cooldown_ticks(uint32_t ticks, const char* why)
{
    // Zero is a request to clear, not a cooldown of no length: it also resets the promote sweep.
    if (ticks == 0) {
        g_rbh.rewind_cooldown_until = 0;
        g_rbh.promote_sweep = 0;
        rb_log("corvane: rb rewind cooldown cleared (%s)\n", why);
        return;
    }
    rb_set_cooldown(ticks, why);
}

// A peer's ABORT: a repeat of the last taken epoch is ignored; our episode of that epoch ends
// without an echo and realigns where the peer did; the class sets the rewind cooldown.
void peer_abort(uint32_t epoch, uint32_t cls, uint32_t realign)
{
    if (int64_t(epoch) == g_rbh.peer_abort_last_epoch)
        return;
    g_rbh.peer_abort_last_epoch = epoch;
    char reason[64];
    KNetRb* rb = g_rbh.rb;
    if (knet_rb_is_active(rb) && knet_rb_get_epoch_id(rb) == epoch) {
        std::snprintf(reason, sizeof reason, "peer abort epoch=%u class=%u", epoch, cls);
        uint32_t tip = 0;
        // The tip and the applied flag are read while the episode still exists, because the abort
        // below ends it.
        const bool have_tip = pick_realign_tip(&tip);
        const bool applied = g_rbh.episode_snap_applied != 0;
        // Raised only around the abort, so that this abort is not echoed to the peer and later
        // local aborts are still sent.
        g_rbh.abort_from_peer = 1;
        abort_episode(reason);
        g_rbh.abort_from_peer = 0;
        // The peer's realign tick has priority. Our own tip serves only if that was not honoured
        // and a snapshot had been loaded, since otherwise the machine was never moved from live
        // play.
        if (!honor_peer_abort_realign(realign, applied, reason) && applied && have_tip)
            schedule_live_realign(tip, reason);
        if (cls == 0) {
            g_rbh.bl_mismatch_streak = 0;
            set_cooldown_ticks(0, reason);
            return;
        }
        // A class 2 abort on an empty streak jumps straight to 2; anything else adds one. Class 0
        // has already returned with the streak cleared.
        g_rbh.bl_mismatch_streak = cls == 2 && g_rbh.bl_mismatch_streak == 0 ? 2 : g_rbh.bl_mismatch_streak + 1;
        set_cooldown_ticks(rb_cooldown_for_class(cls), reason);
        return;
    }
    std::snprintf(reason, sizeof reason, "peer abort (idle) epoch=%u class=%u", epoch, cls);
    // With no matching episode there is nothing to abort, but a realign may still be honoured.
    // Failing that, only classes 2 and 3 set a cooldown, so an idle class 0 or 1 changes nothing
    // further.
    if (realign != 0 && honor_peer_abort_realign(realign, false, reason)) {
        if (cls == 0)
            g_rbh.bl_mismatch_streak = 0;
        set_cooldown_ticks(rb_cooldown_for_class(cls), reason);
        return;
    }
    if (cls == 2 || cls == 3)
        set_cooldown_ticks(rb_cooldown_for_class(cls), reason);
}

bool has_snap(uint32_t t) { return qvo_snap_ring_has(g_rbh.snaps, t) != 0; }

// A result of 0 is ambiguous: tick 0 may have a snapshot, or none was found. Callers therefore
// test for 0 or ask for the snapshot again.
uint32_t newest_snap_at_or_below(uint32_t t)
{
    for (uint32_t i = t;; --i) {
        if (has_snap(i))
            return i;
        // The end is tested inside the loop because the unsigned counter would wrap below 0 and go
        // on.
        if (i == 0)
            return 0;
    }
}

// The last closed run of ticks after `from` for which the other seat's remote input is missing.
bool wire_hole(uint32_t from, uint32_t live, uint32_t* lo, uint32_t* hi)
{
    if (rb_players() < 2)
        return false;
    const int seat = rb_other_seat();
    KNetSession* s = rb_session();
    bool found = false, in_hole = false;
    uint32_t start = 0;
    for (uint32_t t = from; t <= live; ++t) {
        KNetInputFrame f{};
        const bool have = knet_session_peek_remote_input(s, seat, np_sched_wire_for_sim(t), &f) != 0;
        if (!have && !in_hole) {
            in_hole = true;
            start = t;
        } else if (have && in_hole) {
            // A later hole overwrites an earlier one. With ticks 5, 6 and 9 missing, and 12
            // missing up to live, the result is 9 to 9: the hole still open at the live tick is
            // not reported, as its input may simply not have arrived yet.
            in_hole = false;
            found = true;
            *lo = start;
            *hi = t - 1;
        }
    }
    return found;
}

// A peer's refusal to follow our episode: the peer is ahead of our load, or behind it (demote).
void follow_nack(uint32_t epoch, uint32_t l, uint32_t f)
{
    KNetRb* rb = g_rbh.rb;
    // Only the side that opened the episode may act on a refusal, and only for the epoch now
    // active; late copies end here.
    if (!knet_rb_is_active(rb) || knet_rb_get_epoch_id(rb) != epoch || knet_rb_is_from_peer_notify(rb))
        return;
    const uint32_t live = rb_live_tick();
    const bool applied = g_rbh.episode_snap_applied != 0;
    char reason[96];
    // A frontier at or past our load tick means that the peer has already moved beyond it, so the
    // answer is to catch up and not to go further back.
    if (l != 0 && f >= l) {
        const int seat = rb_players() < 2 ? int(rb_local_seat()) : rb_other_seat();
        if (g_rbh.peer_nack_floor < l) {
            g_rbh.peer_nack_floor = l;
            rb_log("corvane: rb peer NACK floor=%u (peer frontier=%u ahead — zombie/evicted)\n", l, f);
        }
        apply_peer_resolved(f);
        // The agreement is only raised here. One that already reaches the peer's frontier keeps
        // its own span.
        if (!g_rbh.agreed_valid || g_rbh.agreed_through < f)
            rb_set_agreed(f, f);
        advertise_agreed_resolved(f);
        std::snprintf(reason, sizeof reason, "peer follow NACK load=%u (peer tip=%u ahead)", l, f);
        rb_abort_with_class(1, 0, reason);
        // If the refused episode had loaded its snapshot, the machine is no longer at the live
        // state and needs a realign. If not, live play goes on untouched.
        if (applied) {
            const uint32_t n = newest_snap_at_or_below(f);
            if (n != 0) {
                rb_log("corvane: rb NACK peer-ahead realign load=%u → %u (frontier=%u)\n", l, n, f);
                schedule_live_realign(n, reason);
            }
        } else {
            rb_log("corvane: rb NACK keep-live peer-ahead load=%u frontier=%u live=%u (no rewind)\n", l, f, live);
        }
        set_cooldown_ticks(0, reason);
        psx_netplay_hc_fork_recovery_clear();
        // Must be set before the rewind is requested, and is withdrawn if that is refused, so that
        // it cannot steer a later episode. The mismatch is the later of live and frontier + 1:
        // frontier 50 with live 60 gives 60, with live 40 gives 51.
        g_rbh.peer_ahead_force_load = f;
        const uint32_t mismatch = live > f + 1 ? live : f + 1;
        rb_log("corvane: rb peer-ahead light reopen mismatch=%u load=%u depth≤%u\n", mismatch, f, kPeerAheadDepth);
        if (!psx_netplay_rb_begin_rewind(mismatch, seat)) {
            g_rbh.peer_ahead_force_load = 0;
            g_rbh.peer_ahead_light_episode = 0;
            rb_log("corvane: rb peer-ahead light reopen deferred (begin refused)\n");
        }
        return;
    }
    // The demote tick lies below the refused load: load 90 with frontier 80 gives 80, and with no
    // frontier gives 89. It then moves down to the nearest stored snapshot, if there is one.
    uint32_t d = l == 0 ? 0 : (f > 0 && f <= l - 1 ? f : l - 1);
    if (d != 0) {
        const uint32_t n = newest_snap_at_or_below(d);
        if (has_snap(n))
            d = n;
    }
    std::snprintf(reason, sizeof reason, "peer follow NACK load=%u", l);
    // Depth matters only when no snapshot was loaded and live is past the load. With live at 100,
    // a demote to 92 is still shallow and one to 91 is deep. A zero demote tick, or one not below
    // live, also comes this way.
    const bool shallow = applied || l >= live || d == 0 || d >= live || live - d <= kShallowDemote;
    if (shallow) {
        if (g_rbh.agreed_valid && g_rbh.agreed_through >= l)
            rb_set_agreed(d, g_rbh.agreed_span_lo < d ? g_rbh.agreed_span_lo : d);
        knet_rb_demote_resolved_through(rb, d);
        if (g_rbh.b.hc)
            qvo_hc_prime_after(g_rbh.b.hc, d);
        // A pin at or after the refused load belongs to ticks that are no longer agreed, so it
        // must not serve as a baseline again.
        if (g_rbh.pin_valid && g_rbh.pin_tick >= l)
            rb_free_pin();
        g_rbh.baseline_matched = 0;
        uint32_t cooldown = 0;
        bool scheduled = false;
        if (d != 0 && has_snap(d) && (applied || l < live)) {
            uint32_t r = d, cls = 0, lo = 0, hi = 0;
            // Replaying from the demote tick would need the missing inputs and stall, so the
            // realign point is moved towards the end of the hole.
            if (wire_hole(d + 1, live, &lo, &hi)) {
                rb_log("corvane: rb wire hole %u..%u after demote=%u — realign there would stall\n", lo, hi, d);
                const uint32_t newest = qvo_snap_ring_newest_tick(g_rbh.snaps);
                if (newest < hi) {
                    r = newest;
                    cls = r == 0 ? 1 : 0;
                } else {
                    r = newest;
                    // Takes the earliest snapshot at or after the hole's end, to lose as little as
                    // possible: a hole of 95 to 97 with snapshots at 96, 98 and 104 gives 98.
                    for (uint32_t t = hi; t <= newest; ++t)
                        if (has_snap(t)) {
                            r = t;
                            break;
                        }
                    cls = 0;
                }
                rb_log("corvane: rb NACK hole-guard realign_to=%u (demote=%u hole_end=%u)\n", r, d, hi);
            }
            rb_abort_with_class(cls, r, reason);
            // No snapshot is left to return to, so live play is kept under the class 1 cooldown.
            if (r == 0) {
                cooldown = rb_cooldown_for_class(1);
            } else {
                rb_log("corvane: rb NACK realign (%s) demote=%u realign=%u live_was=%u load=%u\n",
                       applied ? "snap was applied" : "live past refused load", d, r, live, l);
                schedule_live_realign(r, reason);
                scheduled = true;
            }
        } else if (d != 0 && has_snap(d) && !applied && l >= live) {
            // Live has not reached the refused load and nothing was loaded, so there is no local
            // rewind; the demote tick is still passed along with the abort.
            rb_abort_with_class(0, d, reason);
        } else {
            rb_abort_with_class(1, 0, reason);
            cooldown = rb_cooldown_for_class(1);
        }
        if (!scheduled)
            rb_log("corvane: rb NACK keep-live demote=%u realign_wire=%u live=%u (snap never applied — no local "
                   "rewind)\n",
                   d, d, live);
        set_cooldown_ticks(cooldown, reason);
        return;
    }
    uint32_t n = l == 0 ? 0 : l - 1;
    if (l != 0) {
        const uint32_t s = newest_snap_at_or_below(l - 1);
        if (has_snap(s))
            n = s;
    }
    // In the deep case only the agreement drops to just below the refused load. Live play is not
    // realigned, because the way back is more than 8 ticks.
    if (g_rbh.agreed_valid && g_rbh.agreed_through >= l)
        rb_set_agreed(n, g_rbh.agreed_span_lo < n ? g_rbh.agreed_span_lo : n);
    if (f != 0) {
        // The peer's resolved tick may go down here, since its own refusal reports the lower
        // value. The expired and waiting marks are reset with it, so the gate starts afresh from
        // that tick.
        if (g_rbh.peer_resolved_through == 0 || g_rbh.peer_resolved_through > f)
            g_rbh.peer_resolved_through = f;
        g_rbh.peer_resolved_gate_expired = 0;
        g_rbh.peer_resolved_wait_t0_ms = 0;
        g_rbh.past_frontier_sticky = 1;
        knet_rb_demote_resolved_through(rb, f);
    }
    if (g_rbh.pin_valid && g_rbh.pin_tick >= l)
        rb_free_pin();
    g_rbh.baseline_matched = 0;
    rb_abort_with_class(1, 0, reason);
    rb_log("corvane: rb NACK keep-live deep frontier=%u soft_agreed=%u live=%u load=%u (no demote Live; sticky peer "
           "gate)\n",
           f, n, live, l);
    set_cooldown_ticks(0, reason);
}

void take_syncs(KNetSession* s)
{
    uint32_t epoch = 0, a = 0, b = 0, c = 0;
    uint8_t seat = 0, kind = 0, flags = 0;
    while (knet_session_take_rb_sync(s, &epoch, &a, &b, &c, &seat, &kind, &flags)) {
        switch (kind) {
        case kSyncCommit:
            // A repeat of the same epoch counts only with a higher tick, which filters the copies
            // each commit is sent in.
            if (b == 0 || (int64_t(epoch) == g_rbh.peer_commit_epoch && b <= g_rbh.peer_commit_tick))
                break;
            g_rbh.peer_commit_epoch = epoch;
            g_rbh.peer_commit_tick = b;
            apply_peer_resolved(b);
            maybe_abandon_tip_extend();
            break;
        case kSyncBegin: begin_follower(epoch, a, b, c, seat, flags); break;
        case kSyncFollowNack: follow_nack(epoch, b, c); break;
        case kSyncAbort: peer_abort(epoch, a, b); break;
        default: break;
        }
    }
}

void advertise_if_due()
{
    const uint32_t adv = g_rbh.local_advertised_through;
    // Once the peer's resolved tick reaches what we advertised there is nothing left to repeat.
    if (adv == 0 || g_rbh.peer_resolved_through >= adv)
        return;
    const int64_t now = rb_now_ms();
    const int64_t last = g_rbh.peer_resolved_hb_last_ms;
    // A clock reading below the last one also counts as due, so a backward step cannot silence the
    // repeats.
    if (last == 0 || now < last || now - last > kAdvertiseEveryMs)
        advertise_agreed_resolved(adv);
}

void resend_follow_nack()
{
    RbFollowNack& n = g_rbh.follow_nack;
    if (!n.pending)
        return;
    if (n.sends < kFollowNackSends) {
        send_follow_nack(n.epoch, n.mismatch, n.load, n.seat, false);
        ++n.sends;
    }
    // Checked after the send, so the request is dropped in the same pump as the 24th send. Each
    // pump sends at most one.
    if (n.sends >= kFollowNackSends)
        n.pending = 0;
}

// Phase 3: the follower keeps acknowledging the baseline; the initiator keeps resending it until
// the peer's ready flag arrives, and its GO after that (a lost GO would leave the follower waiting).
void replay_baseline_rexmit()
{
    const RbWireState& w = g_rbh.wire;
    if (!w.local_baseline_sent || w.local_post_sent)
        return;
    // Once the peer's post has arrived it has evidently finished replaying, so the initiator has
    // no further need to repeat its GO.
    if (knet_rb_is_from_peer_notify(g_rbh.rb) || (w.peer_baseline_ready && !w.peer_post_ok))
        rb_baseline_ready_burst();
    else if (!w.peer_baseline_ready)
        rb_baseline_rexmit_burst();
}

void phase_steps()
{
    KNetRb* rb = g_rbh.rb;
    RbWireState& w = g_rbh.wire;
    const int64_t now = rb_now_ms();
    switch (knet_rb_get_phase(rb)) {
    case KNET_RB_SEAL:
        export_local_seals();
        maybe_rexmit_begin();
        if (w.seal_wait_ms && now - w.seal_wait_ms > kSealTimeoutMs)
            abort_episode("seal timeout (peer missing snap / NACK lost)");
        break;
    case KNET_RB_BASELINE:
        if (g_rbh.baseline_stash.valid)
            apply_stashed_baseline();
        maybe_send_baseline();
        maybe_enter_replay();
        // A peer that left the episode (its ABORT lost) never sends a baseline: do not wait for ever.
        if (knet_rb_get_phase(rb) == KNET_RB_BASELINE && !w.peer_baseline_ok && w.baseline_phase_ms &&
            now - w.baseline_phase_ms > kBaselineTimeoutMs)
            abort_episode("baseline timeout (peer baseline missing)");
        break;
    default: break;
    }
    // The steps above may have ended the episode. Taking a stashed begin now, and reading the
    // phase afresh below, lets the next episode start without losing a pump.
    if (!knet_rb_is_active(rb))
        apply_stashed_begin();
    switch (knet_rb_get_phase(rb)) {
    case KNET_RB_REPLAY:
        replay_baseline_rexmit();
        if (w.replay_progress_ms && now - w.replay_progress_ms > kReplayStallMs)
            abort_episode("replay stall (no finish_frame after resume)");
        break;
    case KNET_RB_VERIFY:
        if (!w.local_post_sent || w.peer_post_ok)
            break;
        if (maybe_abandon_tip_extend())
            return;
        if (!w.post_verify_logged) {
            w.post_verify_logged = 1;
            rb_log("corvane: rb verify wait peer POST core=%08x\n", w.local_post_core);
        }
        // Sent on each pump while the peer's post is missing, because the peer drops a post that
        // reaches it before its verify phase.
        knet_session_send_rb_post(rb_session(), knet_rb_get_epoch_id(rb), knet_rb_get_target_tick(rb),
                                  w.local_post_core, w.post_av, 1);
        // The wait may not have been started yet; it then begins now, and the time-out can first
        // fire on a later pump.
        if (!w.verify_wait_ms)
            w.verify_wait_ms = now;
        else if (now - w.verify_wait_ms > kVerifyTimeoutMs)
            abort_episode_realign("verify timeout (peer POST missing)");
        break;
    case KNET_RB_TIP_HOLD:
        if (!maybe_abandon_tip_extend())
            tip_hold_exit_decision();
        break;
    default: break;
    }
}

void boot_rexmit(KNetSession* s, uint32_t digest)
{
    const int64_t now = rb_now_ms();
    if (g_rbh.boot_dig0_have_rexmit && now - g_rbh.boot_dig0_last_rexmit_ms < kBootRexmitMs)
        return;
    g_rbh.boot_dig0_have_rexmit = 1;
    g_rbh.boot_dig0_last_rexmit_ms = now;
    knet_session_send_rb_frame_commit(s, 0, digest);
}

}  // namespace

// The order matters. Syncs are taken before seal rows, baselines and posts, so a begin that
// arrives together with its rows makes the epoch active first and they need no stash. The
// time-outs come last, after everything queued has had its chance to complete a phase.
void psx_netplay_rb_pump()
{
    if (!rb_running())
        return;
    KNetSession* s = rb_session();
    rb_media_kf_host_step();
    rb_platform_kf_stream();
    uint32_t resolved = 0;
    while (knet_session_take_rb_resolved(s, &resolved))
        apply_peer_resolved(resolved);
    if (g_rbh.b.hc)
        qvo_hc_heal_stale_gap(g_rbh.b.hc);
    advance_agreed_watermark_from_hc();
    advertise_if_due();
    take_syncs(s);
    take_seal_rows(s);
    take_baselines(s);
    take_posts(s);
    resend_follow_nack();
    phase_steps();
}

// Returns 1 when the guest may run one replay tick, and 0 when this path admits nothing. It is
// also the place where snapshots are loaded, between frames.
int psx_netplay_rb_try_admit()
{
    if (!g_rbh.bound)
        return 0;
    KNetRb* rb = g_rbh.rb;
    CPUState* cpu = rb_cpu();
    // An aborted episode can leave the machine on its loaded snapshot. The mark is turned into a
    // live realign once, and only if no realign is waiting already.
    if (g_rbh.unresumed_snap_valid && !g_rbh.live_realign_pending && !knet_rb_is_active(rb)) {
        g_rbh.unresumed_snap_valid = 0;
        schedule_live_realign(g_rbh.unresumed_snap_tick, "aborted episode on its loaded snapshot");
    }
    if (g_rbh.live_realign_pending || (g_rbh.pending_load_valid && (!rb || !knet_rb_is_active(rb)))) {
        // The load takes this whole call: no tick is admitted with it, even if it succeeds.
        try_apply_pending_load(cpu);
        return 0;
    }
    if (!rb || !rb_session() || !knet_rb_is_active(rb) || g_rbh.pending_resume_valid)
        return 0;
    switch (knet_rb_get_phase(rb)) {
    case KNET_RB_SEAL: return 0;
    case KNET_RB_BASELINE:
        if (g_rbh.pending_load_valid)
            try_apply_pending_load(cpu);
        maybe_send_baseline();
        maybe_enter_replay();
        // The phase is read again because the call before may just have entered the replay. A tick
        // still has to be armed, and no resume may be outstanding.
        return knet_rb_get_phase(rb) == KNET_RB_REPLAY && g_rbh.needs_advance && !g_rbh.pending_resume_valid ? 1 : 0;
    case KNET_RB_REPLAY: break;
    default: return 0;
    }
    if (g_rbh.pending_load_valid && !g_rbh.episode_snap_applied) {
        try_apply_pending_load(cpu);
        return g_rbh.needs_advance && !g_rbh.pending_resume_valid ? 1 : 0;
    }
    if (g_rbh.pending_resume_valid)
        return 0;
    // A tick that is already armed is admitted again without arming it twice. Only an unarmed
    // replay has to check its target and rows here.
    if (!g_rbh.needs_advance) {
        const uint32_t live = rb_live_tick();
        const uint32_t target = knet_rb_get_target_tick(rb);
        // The replay has run past its target, so no tick is armed. The log latch is released by
        // the next admission.
        if (live > target) {
            if (!g_rbh.try_admit_stall_logged) {
                g_rbh.try_admit_stall_logged = 1;
                rb_log("corvane: rb try_admit stall sim=%u > target=%u (phase=Replay)\n", live, target);
            }
            return 0;
        }
        // Without complete rows the tick is not armed; the next admission call tries again.
        if (!rb_arm_rows_ready(live))
            return 0;
        arm_replay_tick(live);
    }
    g_rbh.try_admit_stall_logged = 0;
    return 1;
}

void psx_netplay_rb_finish_frame()
{
    KNetRb* rb = g_rbh.rb;
    if (!rb_running() || knet_rb_get_phase(rb) != KNET_RB_REPLAY || !g_rbh.needs_advance)
        return;
    // A replay again asked for after this tick was armed (the peer's extension taken by the pump
    // at the frame's end) leaves its snapshot to load at the next admission: the frame that just
    // ended belongs to the play it replaces. It gets no snapshot, moves no tick and verifies
    // nothing; finished as the replay's last tick, the episode would commit with the load still
    // pending, and the load would then rewind the machine behind the session's tick.
    if (g_rbh.pending_load_valid && !g_rbh.episode_snap_applied) {
        g_rbh.needs_advance = 0;
        rb_log("corvane: rb finish_frame sim=%u superseded (replay again from load=%u pending)\n", rb_live_tick(),
               g_rbh.pending_load_tick);
        return;
    }
    KNetSession* s = rb_session();
    const uint32_t sim = rb_live_tick();
    if (g_np_machine && g_np_machine->top_level_resume_clear)
        g_np_machine->top_level_resume_clear();
    g_rbh.wire.replay_progress_ms = rb_now_ms();
    rb_log("corvane: rb finish_frame sim=%u target=%u\n", sim, knet_rb_get_target_tick(rb));
    log_resim_tick_audit(sim, "fin");
    // The tick is marked pending and the poll is tried at once, while the machine still stands at
    // the end of this tick. If no resume PC fits, the mark stays for a later interrupt check.
    psx_netplay_rb_request_snap(sim);
    if (CPUState* cpu = rb_cpu())
        if (g_rbh.snaps)
            psx_netplay_rb_poll(cpu, pick_snap_resume_pc(cpu, 0));
    knet_session_advance(s);
    g_rbh.needs_advance = 0;
    psx_netplay_rb_ownership_step();
    // Read after the ownership step, which may have moved it: finishing tick 110 with a target
    // just extended from 110 to 115 continues the replay instead of verifying.
    const uint32_t target = knet_rb_get_target_tick(rb);
    if (sim >= target) {
        enter_verify_at_tip(sim);
        return;
    }
    if (knet_rb_get_phase(rb) == KNET_RB_REPLAY) {
        knet_session_set_sim_tick(s, sim + 1);
        // If the rows for the next tick are not there yet, it stays unarmed and the admission step
        // arms it later.
        if (rb_arm_rows_ready(sim + 1))
            arm_replay_tick(sim + 1);
    }
}

// The same stall test as in the pump, callable on its own. A progress time of 0 means that the
// replay clock has not been started.
void psx_netplay_rb_poll_replay_stall()
{
    const RbWireState& w = g_rbh.wire;
    if (rb_running() && knet_rb_get_phase(g_rbh.rb) == KNET_RB_REPLAY && w.replay_progress_ms &&
        rb_now_ms() - w.replay_progress_ms > kReplayStallMs)
        abort_episode("replay stall (no finish_frame after resume)");
}

void psx_netplay_rb_boot_dig0_note_local(uint32_t digest)
{
    g_rbh.boot_dig0_local_valid = 1;
    g_rbh.boot_dig0_local_core = digest;
}

void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest)
{
    g_rbh.boot_dig0_peer_valid = 1;
    g_rbh.boot_dig0_peer_core = digest;
    // The peer sends its tick-0 commit again while its boot gate still misses ours (ours went out
    // before its session listened, or was lost): answer it.
    KNetSession* s = rb_session();
    // Before the gate has passed, the gate itself does the sending. Afterwards this reply is the
    // only source, without which a peer that missed our digest would stay held.
    if (g_rbh.boot_dig0_synced && g_rbh.boot_dig0_local_valid && s)
        boot_rexmit(s, g_rbh.boot_dig0_local_core);
}

// Returns 1 to hold the boot and 0 to let it go on. With no hash confirm or no snapshot ring there
// is nothing to compare, so the gate does not hold.
int psx_netplay_rb_boot_dig0_gate()
{
    QvoHashConfirm* hc = g_rbh.bound ? g_rbh.b.hc : nullptr;
    if (g_rbh.boot_dig0_synced || !g_rbh.bound || !hc || !g_rbh.snaps)
        return 0;
    uint32_t local = g_rbh.boot_dig0_local_core;
    // A digest noted directly is preferred, and the hash confirm's tick 0 is asked only if none
    // was noted. The peer's digest below follows the same rule.
    if (!g_rbh.boot_dig0_local_valid && !qvo_hc_local_digest(hc, 0, &local)) {
        if (!(g_rbh.boot_dig0_wait_logged & kWaitLocalLogged)) {
            g_rbh.boot_dig0_wait_logged |= kWaitLocalLogged;
            rb_log("corvane: rb boot dig0 wait — local dig0 not published\n");
        }
        return 1;
    }
    uint32_t peer = g_rbh.boot_dig0_peer_core;
    KNetSession* s = rb_session();
    if (!g_rbh.boot_dig0_peer_valid && !qvo_hc_peer_digest(hc, 0, &peer)) {
        if (!(g_rbh.boot_dig0_wait_logged & kWaitPeerLogged)) {
            g_rbh.boot_dig0_wait_logged |= kWaitPeerLogged;
            rb_log("corvane: rb boot dig0 wait — peer dig0 missing (rexmit local=%08x)\n", local);
        }
        boot_rexmit(s, local);
        return 1;
    }
    if (local != peer) {
        // A mismatch keeps holding while our digest is still repeated. The values are read anew on
        // each call, so a corrected digest from the peer can still open the gate.
        boot_rexmit(s, local);
        if (!g_rbh.boot_dig0_mismatch_logged) {
            g_rbh.boot_dig0_mismatch_logged = 1;
            rb_log("corvane: rb boot dig0 MISMATCH local=%08x peer=%08x (hold; rematch BIOS backend / HLE plan?)\n",
                   local, peer);
        }
        return 1;
    }
    g_rbh.boot_dig0_wait_logged = g_rbh.boot_dig0_mismatch_logged = 0;
    // Clearing the mark lets the final send pass the 100 ms spacing; otherwise it would be
    // swallowed if the last one went out 30 ms ago, and the peer might go on waiting.
    g_rbh.boot_dig0_have_rexmit = 0;
    boot_rexmit(s, local);
    g_rbh.boot_dig0_synced = 1;
    rb_log("corvane: rb boot dig0 synced core=%08x\n", local);
    return 0;
}
