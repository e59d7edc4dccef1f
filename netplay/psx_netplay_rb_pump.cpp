// The rollback host's live side: the dispatcher of the rollback messages the session has queued,
// the phase time-outs, the episode admission, the replay watchdog and the boot digest gate.
#include <cstring>

#include "netplay/knet/knet_session.h"
#include "netplay/psx_netplay_internal.h"
#include "netplay/psx_netplay_rb_internal.h"
#include "netplay/qvo_sched.h"

namespace {

// Moves a rollback episode along from the live side. Each pump drains the session's sync, seal
// row, baseline and POST queues in that order, then checks the current phase against its time
// limit. Messages of the active epoch feed the coordinator or the wire state; early seal rows and
// baselines are stashed. During REPLAY, try_admit allows a tick while needs_advance is set, and
// finish_frame closes that tick, clears the flag and steps on, or enters VERIFY at the target.
// Time-outs and digest differences end in abort_episode. The boot gate works apart from episodes
// and holds until both digests of tick 0 agree.
enum SyncKind : uint8_t { kSyncFollowNack = 0, kSyncBegin = 1, kSyncAbort = 2, kSyncCommit = 3 };

// The limits are compared with a strict greater-than, so 3999 lets the wait end at 4000 ms and
// 4999 at 5000 ms.
constexpr int64_t kSealTimeoutMs = 3999;
constexpr int64_t kReplayStallMs = 4999;
constexpr int64_t kVerifyTimeoutMs = 3999;
// A longer sample is left out of the round-trip average, so one stalled wait cannot distort it.
constexpr int64_t kRttSampleMaxMs = 2000;
constexpr int64_t kBootRexmitMs = 100;
// An ABORT is sent several times in case one is lost; peer_abort ignores repeats of an epoch, so
// the copies do no harm.
constexpr int kAbortRepeats = 3;
// These are separate bits of boot_dig0_wait_logged, so each of the two waits is logged once.
constexpr uint8_t kWaitLocalLogged = 1;
constexpr uint8_t kWaitPeerLogged = 2;

// Seal rows of an episode not begun yet: records 0 to 6 fill first, record 7 takes the overflow.
void stash_seal_rows(uint32_t epoch, uint32_t base, uint32_t target, uint8_t seat, uint32_t first,
                     const KNetSealedRow* rows, int count)
{
    // Once records 0 to 6 are taken, each further chunk replaces the one before it in the last
    // record.
    RbSealStash* slot = &g_rbh.seal_stash[kRbSealStashRecords - 1];
    for (uint32_t i = 0; i + 1 < kRbSealStashRecords; ++i)
        if (!g_rbh.seal_stash[i].valid) {
            slot = &g_rbh.seal_stash[i];
            break;
        }
    // The count is brought into the array's range: -1 gives 0 rows and 30 gives 24.
    const uint32_t n = count < 0 ? 0 : uint32_t(count) > kRbSealRowsPerMessage ? kRbSealRowsPerMessage : uint32_t(count);
    *slot = RbSealStash{1, epoch, base, target, seat, first, {}, n};
    // The assignment above zeroed the row array, so the rows from n on stay zero.
    for (uint32_t k = 0; k < n; ++k)
        slot->rows[k] = QvoInputRow{rows[k].tick, rows[k].buttons, rows[k].word2, rows[k].predicted, rows[k].valid,
                                    rows[k].extra_flag};
    if (!g_rbh.seal_stash_logged) {
        g_rbh.seal_stash_logged = 1;
        rb_log("corvane: rb seal_rows stashed epoch=%u slot=%u row_begin=%u n=%u (episode not active yet)\n", epoch,
               unsigned(seat), first, n);
    }
}

// Takes every queued chunk: rows of the active epoch go to the coordinator, all others to
// stash_seal_rows.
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
            // Completeness is tested after each chunk. The phase test keeps a repeated or late
            // chunk from pulling an episode that is already past SEAL back to BASELINE.
            if (knet_rb_get_phase(rb) == KNET_RB_SEAL && knet_rb_all_peer_seal_rows_complete(rb))
                knet_rb_set_phase(rb, KNET_RB_BASELINE);
        } else {
            stash_seal_rows(epoch, base, target, seat, first, rows, count);
        }
    }
}

// Records the peer's baseline for the active epoch in the wire state, where a later one replaces
// the digests of an earlier one. This only stores the values; nothing is compared here.
void take_baselines(KNetSession* s)
{
    RbBaselineStash b{};
    while (knet_session_take_rb_baseline(s, &b.epoch, &b.load, &b.core, &b.flags, &b.av, &b.extra)) {
        KNetRb* rb = g_rbh.rb;
        if (knet_rb_is_active(rb) && knet_rb_get_epoch_id(rb) == b.epoch) {
            RbWireState& w = g_rbh.wire;
            w.peer_baseline_ok = 1;
            w.peer_baseline_digest = b.core;
            w.peer_baseline_av = b.av;
            w.peer_baseline_aux = b.extra;
            // Ready is sticky: a later baseline with zero flags does not take it back.
            w.peer_baseline_ready = w.peer_baseline_ready || (b.flags != 0);
            continue;
        }
        // There is one stash record, so the newest early baseline replaces the one before it.
        b.valid = 1;
        g_rbh.baseline_stash = b;
        if (!g_rbh.baseline_stash_logged) {
            g_rbh.baseline_stash_logged = 1;
            rb_log("corvane: rb baseline stashed epoch=%u load=%u dig=%08x (episode not active yet)\n", b.epoch, b.load,
                   b.core);
        }
    }
}

// Compares the peer's digests of the replayed span with the local ones. A match is passed to the
// coordinator, and a difference aborts the episode.
void take_posts(KNetSession* s)
{
    uint32_t epoch = 0, tip = 0, core = 0, av = 0;
    uint8_t resend = 0;
    while (knet_session_take_rb_post(s, &epoch, &tip, &core, &av, &resend)) {
        KNetRb* rb = g_rbh.rb;
        // A POST outside VERIFY or of another epoch is dropped, not stashed. phase_timeouts
        // repeats a seat's own POST on each pump while that seat still waits for the other's.
        if (!knet_rb_is_active(rb) || knet_rb_get_epoch_id(rb) != epoch || knet_rb_get_phase(rb) != KNET_RB_VERIFY)
            continue;
        RbWireState& w = g_rbh.wire;
        const uint32_t target = knet_rb_get_target_tick(rb);
        if (tip != target) {
            // Logged once per target, because the same stale POST can arrive many times.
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
        // Until the local POST has been sent there is nothing to compare with, so only the peer's
        // values are kept.
        if (!w.local_post_sent)
            continue;
        // The time since the verify clock started serves as a round-trip sample. A new sample
        // weighs a quarter: with an average of 80 and a sample of 120 the result is (120 + 3 * 80)
        // / 4 = 90. An average of 0 means none yet, so the first sample is taken whole.
        const int64_t sample = rb_now_ms() - w.verify_wait_ms;
        if (w.verify_wait_ms && sample >= 0 && sample <= kRttSampleMaxMs)
            g_rbh.rb_rtt_ema_ms = g_rbh.rb_rtt_ema_ms ? uint32_t((sample + 3 * g_rbh.rb_rtt_ema_ms) / 4) : uint32_t(sample);
        if (core == w.local_post_core && av == w.post_av) {
            knet_rb_on_post_match(rb);
            continue;
        }
        char reason[96];
        // When both digests differ, the core digest is the one named in the reason.
        if (core != w.local_post_core)
            std::snprintf(reason, sizeof reason, "post core diverge local=%08x peer=%08x", w.local_post_core, core);
        else
            std::snprintf(reason, sizeof reason, "post av diverge local=%08x peer=%08x", w.post_av, av);
        // The coordinator is told of the divergence first, because abort_episode resets it.
        knet_rb_on_post_diverge(rb);
        abort_episode(reason);
    }
}

// A peer's ABORT: a repeat of the last taken epoch is ignored; our episode of that epoch ends
// without an echo; the class sets the rewind cooldown.
void peer_abort(uint32_t epoch, uint32_t cls)
{
    if (int64_t(epoch) == g_rbh.peer_abort_last_epoch)
        return;
    g_rbh.peer_abort_last_epoch = epoch;
    char reason[64];
    KNetRb* rb = g_rbh.rb;
    if (knet_rb_is_active(rb) && knet_rb_get_epoch_id(rb) == epoch) {
        std::snprintf(reason, sizeof reason, "peer abort epoch=%u class=%u", epoch, cls);
        // The flag is raised only around this call; it stops abort_episode from sending an ABORT
        // back to the peer that sent one.
        g_rbh.abort_from_peer = 1;
        abort_episode(reason);
        g_rbh.abort_from_peer = 0;
        // Class 0 carries no penalty: the streak and the cooldown are both cleared.
        if (cls == 0) {
            g_rbh.bl_mismatch_streak = 0;
            rb_set_cooldown(0, reason);
            return;
        }
        // A class 2 abort starts a streak at 2 instead of 1, so two in a row give 2 and then 3,
        // while two of class 1 give 1 and then 2.
        g_rbh.bl_mismatch_streak = cls == 2 && g_rbh.bl_mismatch_streak == 0 ? 2 : g_rbh.bl_mismatch_streak + 1;
        rb_set_cooldown(rb_cooldown_for_class(cls), reason);
        return;
    }
    // With no episode of that epoch here there is nothing to end. Only classes 2 and 3 still set
    // the cooldown, and the streak is left as it was.
    std::snprintf(reason, sizeof reason, "peer abort (idle) epoch=%u class=%u", epoch, cls);
    if (cls == 2 || cls == 3)
        rb_set_cooldown(rb_cooldown_for_class(cls), reason);
}

void take_syncs(KNetSession* s)
{
    uint32_t epoch = 0, a = 0, b = 0, c = 0;
    uint8_t seat = 0, kind = 0, flags = 0;
    while (knet_session_take_rb_sync(s, &epoch, &a, &b, &c, &seat, &kind, &flags)) {
        switch (kind) {
        case kSyncCommit:
            // Tick 0 is no commit, and within one epoch the tick must rise: after epoch 5 tick
            // 200, epoch 5 tick 190 is ignored. Another epoch is taken with any tick but 0.
            if (b == 0 || (int64_t(epoch) == g_rbh.peer_commit_epoch && b <= g_rbh.peer_commit_tick))
                break;
            g_rbh.peer_commit_epoch = epoch;
            g_rbh.peer_commit_tick = b;
            knet_rb_set_peer_convergence(g_rbh.rb, b);
            break;
        // For an ABORT the first value is the class, matching the order in which abort_episode
        // sends it.
        case kSyncAbort: peer_abort(epoch, a); break;
        default: break;
        }
    }
}

// Checks only the clock of the current phase. A clock of 0 has not been started and never times
// out.
void phase_timeouts()
{
    KNetRb* rb = g_rbh.rb;
    RbWireState& w = g_rbh.wire;
    const int64_t now = rb_now_ms();
    switch (knet_rb_get_phase(rb)) {
    case KNET_RB_SEAL:
        if (w.seal_wait_ms && now - w.seal_wait_ms > kSealTimeoutMs)
            abort_episode("seal timeout (peer missing snap / NACK lost)");
        break;
    case KNET_RB_REPLAY:
        if (w.replay_progress_ms && now - w.replay_progress_ms > kReplayStallMs)
            abort_episode("replay stall (no finish_frame after resume)");
        break;
    case KNET_RB_VERIFY:
        // Nothing is awaited before the local POST is sent or after the peer's has arrived.
        if (!w.local_post_sent || w.peer_post_ok)
            break;
        if (!w.post_verify_logged) {
            w.post_verify_logged = 1;
            rb_log("corvane: rb verify wait peer POST core=%08x\n", w.local_post_core);
        }
        // The POST goes out again on every pump of the wait, with the resend flag set, so a lost
        // one is made good.
        knet_session_send_rb_post(rb_session(), knet_rb_get_epoch_id(rb), knet_rb_get_target_tick(rb),
                                  w.local_post_core, w.post_av, 1);
        // If the clock is not running yet, this pass starts it and the limit counts from here.
        if (!w.verify_wait_ms)
            w.verify_wait_ms = now;
        else if (now - w.verify_wait_ms > kVerifyTimeoutMs)
            abort_episode("verify timeout (peer POST missing)");
        break;
    default: break;
    }
}

// Sends the local boot digest as the commit of tick 0, at most once per 100 ms. The separate have
// flag marks the first send, so a clock value of 0 needs no special meaning.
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

void abort_episode(const char* reason)
{
    rb_log("corvane: rb episode ABORT — %s\n", reason);
    KNetRb* rb = g_rbh.rb;
    // Read once up front: both the ABORT messages and the final reset depend on it, and the host
    // state below is cleared even when no episode is active.
    const bool active = knet_rb_is_active(rb);
    KNetSession* s = rb_session();
    // The messages must go out before the coordinator is reset, since they carry its epoch id.
    if (active && s && !g_rbh.abort_from_peer)
        for (int i = 0; i < kAbortRepeats; ++i)
            knet_session_send_rb_sync(s, knet_rb_get_epoch_id(rb), g_rbh.abort_wire_class,
                                      g_rbh.abort_wire_realign_tick, 0, 0, kSyncAbort, 0);
    // The class and realign tick serve one abort only. They return to their defaults after
    // sending, so the next abort does not inherit them.
    g_rbh.abort_wire_class = 1;
    g_rbh.abort_wire_realign_tick = 0;
    qvo_sched_note_episode_boundary();
    // A load that belongs to a pending live realign outlives the episode; any other pending load
    // is dropped.
    if (!g_rbh.live_realign_pending)
        g_rbh.pending_load_valid = 0;
    g_rbh.pending_resume_valid = 0;
    g_rbh.episode_snap_applied = 0;
    g_rbh.needs_advance = 0;
    g_rbh.tip_hold_rereplay_pending = 0;
    g_rbh.tip_hold_rereplay_from = 0;
    if (g_np_machine && g_np_machine->top_level_resume_clear)
        g_np_machine->top_level_resume_clear();
    clear_episode_wire_state();
    if (active) {
        // The phase passes through ABORT before the reset returns the coordinator to live play.
        knet_rb_set_phase(rb, KNET_RB_ABORT);
        knet_rb_session_reset(rb);
    }
}

void psx_netplay_rb_pump()
{
    if (!rb_running())
        return;
    KNetSession* s = rb_session();
    if (g_rbh.b.hc)
        qvo_hc_heal_stale_gap(g_rbh.b.hc);
    // Syncs come first, so a peer's abort takes effect before rows or digests of the same epoch
    // are looked at.
    take_syncs(s);
    take_seal_rows(s);
    take_baselines(s);
    take_posts(s);
    // Time limits come last, so a message drained in this pump can still end a wait that is about
    // to expire.
    phase_timeouts();
}

// Returns 1 only when a replayed tick may run now: the episode is in REPLAY, no resume is pending
// and needs_advance is set.
int psx_netplay_rb_try_admit()
{
    if (!g_rbh.bound || !rb_running() || !knet_rb_is_active(g_rbh.rb) || g_rbh.pending_resume_valid)
        return 0;
    const uint32_t phase = knet_rb_get_phase(g_rbh.rb);
    if (phase != KNET_RB_REPLAY)
        return 0;
    if (!g_rbh.needs_advance) {
        const uint32_t live = rb_live_tick();
        const uint32_t target = knet_rb_get_target_tick(g_rbh.rb);
        // Logged once; the mark is cleared by the next successful admission.
        if (live > target && !g_rbh.try_admit_stall_logged) {
            g_rbh.try_admit_stall_logged = 1;
            rb_log("corvane: rb try_admit stall sim=%u > target=%u (phase=Replay)\n", live, target);
        }
        return 0;
    }
    g_rbh.try_admit_stall_logged = 0;
    return 1;
}

// Closes one replayed tick. needs_advance is cleared here, so a second call for the same tick does
// nothing.
void psx_netplay_rb_finish_frame()
{
    if (!rb_running() || knet_rb_get_phase(g_rbh.rb) != KNET_RB_REPLAY || !g_rbh.needs_advance)
        return;
    KNetSession* s = rb_session();
    const uint32_t sim = rb_live_tick();
    const uint32_t target = knet_rb_get_target_tick(g_rbh.rb);
    if (g_np_machine && g_np_machine->top_level_resume_clear)
        g_np_machine->top_level_resume_clear();
    // Finishing a tick restarts the clock that the replay stall checks read.
    g_rbh.wire.replay_progress_ms = rb_now_ms();
    rb_log("corvane: rb finish_frame sim=%u target=%u\n", sim, target);
    // The snapshot is requested and polled before the session advances, while the live tick is
    // still the one just played.
    psx_netplay_rb_request_snap(sim);
    if (CPUState* cpu = rb_cpu())
        psx_netplay_rb_poll(cpu, pick_snap_resume_pc(cpu, 0));
    knet_session_advance(s);
    g_rbh.needs_advance = 0;
    ++g_rbh.stat_replay_ticks;
    ++g_rbh.stat_replay_ticks_total;
    // The target tick is itself replayed. With target 120, finishing 119 sets the tick to 120, and
    // finishing 120 enters VERIFY and leaves the tick as it is.
    if (sim >= target) {
        knet_rb_set_phase(g_rbh.rb, KNET_RB_VERIFY);
        return;
    }
    knet_session_set_sim_tick(s, sim + 1);
}

// The same stall check as in phase_timeouts, for callers that do not run the whole pump.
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
}

// Returns 1 to hold the boot and 0 to let it pass. It also passes when the host is unbound or has
// no hash confirm or snapshot ring.
int psx_netplay_rb_boot_dig0_gate()
{
    QvoHashConfirm* hc = g_rbh.bound ? g_rbh.b.hc : nullptr;
    if (g_rbh.boot_dig0_synced || !g_rbh.bound || !hc || !g_rbh.snaps)
        return 0;
    uint32_t local = g_rbh.boot_dig0_local_core;
    // A digest noted directly wins; otherwise the one for tick 0 is looked up in the hash confirm.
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
        // The local digest keeps going out during the wait, since the peer may be waiting for it
        // in turn.
        boot_rexmit(s, local);
        return 1;
    }
    // A mismatch does not end the session: the gate keeps holding and sending, and compares again
    // on the next call.
    if (local != peer) {
        boot_rexmit(s, local);
        if (!g_rbh.boot_dig0_mismatch_logged) {
            g_rbh.boot_dig0_mismatch_logged = 1;
            rb_log("corvane: rb boot dig0 MISMATCH local=%08x peer=%08x (hold; rematch BIOS backend / HLE plan?)\n",
                   local, peer);
        }
        return 1;
    }
    g_rbh.boot_dig0_wait_logged = g_rbh.boot_dig0_mismatch_logged = 0;
    // Clearing the flag lifts the 100 ms spacing, so one last digest surely goes out for a peer
    // that is still waiting.
    g_rbh.boot_dig0_have_rexmit = 0;
    boot_rexmit(s, local);
    // Once set, later calls return 0 at the first test.
    g_rbh.boot_dig0_synced = 1;
    rb_log("corvane: rb boot dig0 synced core=%08x\n", local);
    return 0;
}
