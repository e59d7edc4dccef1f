// An episode's replay: the step from the matched baselines into replay, the arming of each
// replayed tick with its sealed rows, the peer's resolved-through tick that may end verify, the
// abort on a divergence found during replay, and the confirmed-input frontier that paces the
// catch-up. The POST at the target is the verify step's (psx_netplay_rb_verify.cpp).
#include <cstdio>

#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/state/psx_netplay_digest.h"
#include "netplay/state/psx_netplay_pad_convert.h"
#include "netplay/state/psx_netplay_sched.h"
#include "runtime/core/cpu_state.h"

namespace {

constexpr int64_t kSealWaitLogMs = 500;
// The bounds that ready_budget_ms clamps to. The result is compared with the time since the local
// baseline was first sent, so it covers the whole ready handshake and not a single resend.
constexpr uint32_t kReadyBudgetMinMs = 4000;
constexpr uint32_t kReadyBudgetMaxMs = 12000;
constexpr uint32_t kReadyBudgetRttFactor = 10;
constexpr uint32_t kRttFloorMs = 4;

// Ten round trips, held within 4000..12000 ms: an RTT of 100 gives 1000 and is raised to 4000, 500
// gives 5000, and 1500 gives 15000 and is cut to 12000. The product is taken in 64 bits so that a
// huge RTT cannot wrap below the cap.
uint32_t ready_budget_ms()
{
    const uint32_t rtt = g_rbh.rb_rtt_ema_ms;
    if (rtt < kRttFloorMs)
        return kReadyBudgetMinMs;
    const uint64_t b = uint64_t(rtt) * kReadyBudgetRttFactor;
    const uint32_t capped = b > kReadyBudgetMaxMs ? kReadyBudgetMaxMs : uint32_t(b);
    return capped < kReadyBudgetMinMs ? kReadyBudgetMinMs : capped;
}

// Runs once the baselines have matched and the ready handshake is done or skipped. The loaded
// snapshot already holds the state of the load tick, so the first tick to run again is load + 1.
void start_replay()
{
    KNetRb* rb = g_rbh.rb;
    RbWireState& w = g_rbh.wire;
    const uint32_t load = knet_rb_get_load_tick(rb);
    const uint32_t target = knet_rb_get_target_tick(rb);
    if (g_rbh.b.hc)
        qvo_hc_prime_after(g_rbh.b.hc, load);
    knet_rb_set_phase(rb, KNET_RB_REPLAY);
    // POST state left from an earlier episode has to go before this one reaches verify:
    // apply_peer_resolved, for one, reads local_post_sent as proof that this side has posted.
    w.local_post_sent = 0;
    w.peer_post_ok = 0;
    w.post_verify_logged = 0;
    w.post_ignore_logged = 0;
    const int follower = knet_rb_is_from_peer_notify(rb) ? 1 : 0;
    KNetSession* s = rb_session();
    // With load and target both 100 there is nothing to run again, so the sim tick stays at 100
    // and no tick is armed. Verify starts at once unless a resume is still pending; in that case
    // only a flag is left for the resume to pick up.
    if (target == load) {
        knet_session_set_sim_tick(s, load);
        g_rbh.needs_advance = 0;
        rb_log("corvane: rb replay empty span load=target=%u (resume_pending=%d peer_ready=%d follower=%d)\n", load,
               int(g_rbh.pending_resume_valid), int(w.peer_baseline_ready), follower);
        if (!g_rbh.pending_resume_valid) {
            enter_verify_at_tip(load);
            return;
        }
        g_rbh.empty_span_verify_pending = 1;
        rb_log("corvane: rb empty span defer verify (flush_resume will POST)\n");
        return;
    }
    // With load 100 and target 103, tick 101 is armed here and the replay covers 101..103.
    knet_session_set_sim_tick(s, load + 1);
    arm_replay_tick(load + 1);
    rb_log("corvane: rb replay %u..%u (first_arm=%u resume_pending=%d peer_ready=%d follower=%d hc_primed_after=%u)\n",
           load + 1, target, load + 1, int(g_rbh.pending_resume_valid), int(w.peer_baseline_ready), follower, load);
}

// With with_tail set, the first log call leaves its line open and the second one ends it, so no
// other log call may come between them.
void log_parts(const char* head, const CPUState* cpu, uint32_t tick, bool with_tail)
{
    uint32_t p[kNetCoreParts];
    netplay_core_digest_parts_without_pc(cpu, p);
    uint32_t sio[kNetSioDigestParts];
    const uint32_t sio_all = netplay_sio_digest_parts(sio);
    rb_log("corvane: rb %s sim=%u cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x spad=%08x dma=%08x sio=%08x "
           "sioP=%08x/%08x/%08x/%08x/%08x%s",
           head, tick, p[0], p[1], p[2], p[3], p[4], netplay_spad_digest(), netplay_dma_digest(), sio_all, sio[0],
           sio[1], sio[2], sio[3], sio[4], with_tail ? "" : "\n");
    if (with_tail)
        rb_log(" aux=%08x cd=%08x av=%08x\n", netplay_aux_digest(), netplay_cdrom_digest(), netplay_av_digest());
}

}  // namespace

// A gate meant to be called repeatedly. Each call returns early until the snapshot is applied,
// both baselines are exchanged, all peer seal rows are in and the ready handshake is over. A
// digest mismatch or an expired handshake aborts the episode instead.
void maybe_enter_replay()
{
    KNetRb* rb = g_rbh.rb;
    RbWireState& w = g_rbh.wire;
    if (!rb_running() || !g_rbh.episode_snap_applied || !w.local_baseline_sent || !w.peer_baseline_ok ||
        knet_rb_get_phase(rb) == KNET_RB_REPLAY)
        return;
    // Replay takes its input from sealed rows, so a missing row of any other seat holds it back.
    // The wait has no timeout here; after 500 ms it is logged once, with each remote seat's
    // completeness.
    if (!knet_rb_all_peer_seal_rows_complete(rb)) {
        if (!w.seal_wait_logged && w.baseline_handshake_ms != 0 &&
            rb_now_ms() - w.baseline_handshake_ms >= kSealWaitLogMs) {
            w.seal_wait_logged = 1;
            char seats[96] = "";
            size_t at = 0;
            // snprintf returns the length it wanted, so a cut-off entry can push at past the
            // buffer. The loop condition then stops before seats + at is used again.
            for (int s = 0; s < rb_players() && at < sizeof seats; ++s)
                if (uint32_t(s) != rb_local_seat())
                    at += size_t(std::snprintf(seats + at, sizeof seats - at, " slot%d=%u", s,
                                               unsigned(knet_rb_peer_seal_rows_complete(rb, s))));
            rb_log("corvane: rb waiting peer seal rows base=%u span=%u%s\n", knet_rb_get_seal_base_tick(rb),
                   knet_rb_get_seal_span(rb), seats);
        }
        return;
    }
    if (knet_rb_get_phase(rb) != KNET_RB_BASELINE)
        return;
    char reason[192];
    // Two sides that start from different states cannot be expected to converge by replaying the
    // same input, so a difference in any of the three digests ends the episode before a tick is
    // run.
    if (w.peer_baseline_digest != w.local_baseline_digest) {
        std::snprintf(reason, sizeof reason, "baseline core mismatch local=%08x peer=%08x", w.local_baseline_digest,
                      w.peer_baseline_digest);
        abort_episode_realign(reason);
        return;
    }
    if (w.peer_baseline_av != w.local_baseline_av) {
        std::snprintf(reason, sizeof reason, "baseline av mismatch local=%08x peer=%08x", w.local_baseline_av,
                      w.peer_baseline_av);
        abort_episode_realign(reason);
        return;
    }
    if (w.peer_baseline_aux != w.local_baseline_aux) {
        std::snprintf(reason, sizeof reason,
                      "baseline ext mismatch local=%08x peer=%08x (aux=%08x cd=%08x spad=%08x dma=%08x sio=%08x)",
                      w.local_baseline_aux, w.peer_baseline_aux, netplay_aux_digest(), netplay_cdrom_digest(),
                      netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest());
        abort_episode_realign(reason);
        return;
    }
    g_rbh.baseline_matched = 1;
    g_rbh.episode_load_tick = knet_rb_get_load_tick(rb);
    const uint32_t load = g_rbh.episode_load_tick;
    // Counted from the sending of the local baseline. Without a start time it stays 0, and the
    // timeout below cannot fire.
    const int64_t waited = w.baseline_handshake_ms ? rb_now_ms() - w.baseline_handshake_ms : 0;
    const uint32_t budget = ready_budget_ms();
    // A light-tip episode does not wait for the peer's ready flag and sets it itself. The burst
    // still goes out because the peer may be waiting for it.
    if (knet_rb_get_corr_flags(rb) & kKNetRbLightTip) {
        w.peer_baseline_ready = 1;
        rb_baseline_ready_burst();
        rb_log("corvane: rb light-tip skip wait load=%u target=%u (still emitted ready/GO for asymmetric peer)\n", load,
               knet_rb_get_target_tick(rb));
        start_replay();
        return;
    }
    // The handshake has a fixed order. The follower sends ready as soon as the digests match; the
    // initiator answers with its own ready once that arrives, and starts; the follower starts on
    // receiving the answer. While waiting, the initiator repeats its plain baseline in case it was
    // lost.
    const bool follower = knet_rb_is_from_peer_notify(rb);
    if (follower)
        rb_baseline_ready_burst();
    if (!w.peer_baseline_ready) {
        if (!follower)
            rb_baseline_rexmit_burst();
        if (waited < int64_t(budget))
            return;
        if (!w.ready_timeout_logged) {
            w.ready_timeout_logged = 1;
            rb_log("corvane: rb ready timeout — abort (%s) waited=%ums budget=%u\n",
                   follower ? "no initiator GO" : "no peer ready-ACK", unsigned(waited), budget);
        }
        abort_episode_realign(follower ? "ready timeout (initiator never sent GO)"
                                       : "ready timeout (peer never ACK'd baseline)");
        return;
    }
    // This is the GO the follower waits for. If another burst left within the last 40 ms nothing
    // is sent here, and the repeats in maybe_send_baseline have to deliver it.
    if (!follower)
        rb_baseline_ready_burst();
    start_replay();
}

// True for a peer digest past the extend prime tick that the local side cannot confirm, either
// because it has no digest for t yet or because the two differ. With a prime of 100, tick 100 is
// never ignored, and tick 101 is ignored only without a match.
bool psx_netplay_rb_ignore_peer_frame_commit(uint32_t t, uint32_t peer)
{
    const uint32_t prime = g_rbh.tip.extend_prime_tick;
    QvoHashConfirm* hc = g_rbh.b.hc;
    const uint32_t phase = knet_rb_get_phase(g_rbh.rb);
    if (prime == 0 || !hc || (phase != KNET_RB_REPLAY && phase != KNET_RB_VERIFY) || t <= prime)
        return false;
    uint32_t local = 0;
    return !qvo_hc_local_digest(hc, t, &local) || local != peer;
}

// Does not compare the digests itself: the caller has found the difference, and local serves only
// the message. Returns 1 if the episode was aborted, 0 if the report does not apply, as for a tick
// before the load tick, which this replay does not run.
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t t, uint32_t local, uint32_t peer)
{
    if (!rb_running())
        return 0;
    KNetRb* rb = g_rbh.rb;
    const uint32_t phase = knet_rb_get_phase(rb);
    if ((phase != KNET_RB_REPLAY && phase != KNET_RB_VERIFY) || psx_netplay_rb_ignore_peer_frame_commit(t, peer) ||
        t < knet_rb_get_load_tick(rb))
        return 0;
    char reason[96];
    std::snprintf(reason, sizeof reason, "resim core diverge sim=%u local=%08x peer=%08x", t, local, peer);
    rb_log("corvane: rb ABORT — %s (no false POST commit)\n", reason);
    // Logged before the abort, so that the digests describe the diverged state.
    if (const CPUState* cpu = rb_cpu()) {
        log_cpu_digest_split(cpu, "abort");
        log_parts("abort-parts", cpu, t, true);
    }
    knet_rb_on_post_diverge(rb);
    abort_episode_realign(reason);
    return 1;
}

int psx_netplay_rb_realign_pending() { return rb_running() && g_rbh.live_realign_pending ? 1 : 0; }

int psx_netplay_rb_load_pending()
{
    return g_rbh.pending_load_valid || g_rbh.pending_resume_valid || g_rbh.live_realign_pending ||
                   g_rbh.unresumed_snap_valid
               ? 1
               : 0;
}

// How many ticks past the live one can run on confirmed input, without passing the target. With
// live 100, frontier 105 and target 103 the answer is 3; with a frontier of 100 it is 0. Both
// differences are unsigned, hence the checks before subtracting.
uint32_t psx_netplay_rb_confirmed_remaining()
{
    if (!rb_session() || !psx_netplay_rb_active())
        return 0;
    const uint32_t live = rb_live_tick();
    const uint32_t target = knet_rb_get_target_tick(g_rbh.rb);
    const uint32_t f = psx_netplay_rb_confirmed_frontier(live + 1);
    const uint32_t r = f > live ? f - live : 0;
    if (live >= target)
        return 0;
    return target - live < r ? target - live : r;
}

void apply_peer_resolved(uint32_t tick)
{
    KNetRb* rb = g_rbh.rb;
    if (!rb || tick == 0)
        return;
    // The mark only rises. Progress also restarts the wait on the peer, so an expired gate or a
    // running wait time does not outlive the tick it was about.
    if (tick > g_rbh.peer_resolved_through) {
        g_rbh.peer_resolved_through = tick;
        g_rbh.peer_resolved_gate_expired = 0;
        g_rbh.peer_resolved_wait_t0_ms = 0;
        g_rbh.past_frontier_sticky = 0;
    }
    knet_rb_set_peer_convergence(rb, tick);
    const RbWireState& w = g_rbh.wire;
    // A peer that has resolved through the posted tick has accepted it, so verify can end without
    // its POST. With post_target 103, a tick of 103 or more is enough and 102 is not. The local
    // POST must have gone out first.
    if (knet_rb_get_phase(rb) == KNET_RB_VERIFY && w.local_post_sent && w.post_target != 0 && tick >= w.post_target) {
        rb_log("corvane: rb verify accept peer RESOLVED tip=%u (local_post=%u — POST may have been lost)\n",
               w.post_target, w.local_post_core);
        enter_tip_hold(w.post_target);
    }
}
