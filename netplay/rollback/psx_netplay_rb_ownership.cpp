// Ownership of the catch-up: during replay the target follows the confirmed frontier, and after a
// matched verify the episode enters the tip hold, goes straight back to live play, or is committed
// and chained into a new episode that replays the confirmed ticks ahead, within a budget.
#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/state/psx_netplay_sched.h"
#include "platform/env_switch.h"

namespace {

// An extension reaches at most 23 ticks past the seal base: with a base of 100 the target stops at
// 123 even if the frontier is already at 200.
constexpr uint32_t kExtendSpan = 23;
constexpr int kCommitRepeats = 3;
constexpr uint8_t kSyncCommit = 3;
constexpr int kLargeDelay = 8;
constexpr uint32_t kMinAheadSmallDelay = 6;
constexpr uint32_t kHopsMedia = 1, kHopsPlain = 2;
constexpr uint32_t kTicksMedia = 8, kTicksPlain = 48;
constexpr uint32_t kSuppressTicks = 48;
constexpr uint32_t kSuppressMs = 800;

platform::EnvSwitch s_min_ahead{"PSX_RB_CHAIN_MIN_AHEAD"}, s_max_hops{"PSX_RB_CHAIN_MAX_HOPS"},
    s_max_ticks{"PSX_RB_CHAIN_MAX_TICKS"}, s_suppress_ticks{"PSX_RB_CHAIN_SUPPRESS_TICKS"},
    s_suppress_ms{"PSX_RB_CHAIN_SUPPRESS_MS"};

// A number within range, else the default.
uint32_t setting(platform::EnvSwitch& name, uint32_t fallback, uint32_t low, uint32_t high)
{
    // The -1 lies below each low bound used here, so it selects the fallback. A value out of range
    // is not clamped: 65 for the minimum lead gives the default, not 64.
    const int64_t v = name.number(-1);
    return v < int64_t(low) || v > int64_t(high) ? fallback : uint32_t(v);
}

// The lead the frontier must have over the tip before a chain is worth starting. A delay of 10
// gives 9 by default, while a delay below 8, or no bound delay, gives 6.
uint32_t min_ahead()
{
    const int d = g_rbh.b.delay ? *g_rbh.b.delay : -1;
    const uint32_t fallback = d >= kLargeDelay ? uint32_t(d - 1) : kMinAheadSmallDelay;
    return setting(s_min_ahead, fallback, 1, 64);
}

int chain_seat() { return rb_players() < 2 ? int(rb_local_seat()) : rb_other_seat(); }

// Closes a pending heal once: the flag is cleared first, so a second call does nothing. The
// platform state is accepted when the nondeterministic mode is already on and its kept tick lies
// before the tip; otherwise that mode is entered. The fork is the mismatch of the last begun
// episode, or the heal's own fork tick if that mismatch is negative.
void settle_heal(uint32_t tip, const char* accept_text, const char* enter_text)
{
    RbMedia& md = g_rbh.media;
    if (!md.heal_kf)
        return;
    md.heal_kf = 0;
    md.core_match_streak = 0;
    const uint32_t fork = g_rbh.last_begin_mismatch >= 0 ? uint32_t(g_rbh.last_begin_mismatch) : md.heal_fork_tick;
    if (g_rbh.post_fmv_platform_nondet && md.platform_keep_tick != 0 && md.platform_keep_tick < tip)
        rb_post_fmv_platform_accept(tip, fork, accept_text);
    else
        rb_post_fmv_platform_nondet_enter(tip, fork, tip, enter_text);
}

// An origin of 0 means that no chain is running, so the next chain gets the full hop and tick
// budget again.
void clear_chain()
{
    g_rbh.replay_catchup_cap = 0;
    g_rbh.ownership_chain_hops = 0;
    g_rbh.ownership_chain_origin_tip = 0;
}

// Commits the matched episode at the tip and opens the next one from there. The agreement, the
// commit messages and the pin must be in place before the old episode's state is reset and a new
// rewind begins.
void chain(uint32_t tip, uint32_t f)
{
    KNetRb* rb = g_rbh.rb;
    const uint32_t load = knet_rb_get_load_tick(rb);
    rb_set_agreed(tip, load < tip ? load : tip);
    if (g_rbh.b.hc)
        qvo_hc_prime_after(g_rbh.b.hc, tip);
    advertise_agreed_resolved(tip);
    const uint32_t epoch = knet_rb_get_epoch_id(rb);
    g_rbh.last_commit_epoch = epoch;
    drop_stashed_begin_of(epoch);
    // The repeats cover lost messages. The receiver ignores a commit of the same epoch whose tick
    // is not higher, so the extra copies do no harm.
    for (int i = 0; i < kCommitRepeats; ++i)
        knet_session_send_rb_sync(rb_session(), epoch, 0, tip, 0, 0, kSyncCommit, 0);
    if (rb_pin_holds(tip)) {
        if (g_rbh.auth_snap_through < tip)
            g_rbh.auth_snap_through = tip;
        rb_log("corvane: rb ownership chain keep verify pin tip=%u bytes=%zu\n", tip, g_rbh.pin_size);
    } else if (!pin_baseline_from_cpu(tip)) {
        rb_log("corvane: rb ownership chain tip=%u — CPU pin FAILED (skip-snap disabled)\n", tip);
    }
    rb_commit_reset();
    rb_clear_post_state();
    // Read back from the pin itself, not from the branch taken above: a failed CPU pin must leave
    // the flag at 0, or the next episode would rely on a baseline that is not held.
    g_rbh.ownership_skip_snap = rb_pin_holds(tip) ? 1 : 0;
    // Set on the first hop only, so the tick budget measures the whole chain and not just its
    // latest episode.
    if (g_rbh.ownership_chain_origin_tip == 0)
        g_rbh.ownership_chain_origin_tip = tip;
    ++g_rbh.ownership_chain_hops;
    // Only seat 0 opens the next episode, so that the seats do not start competing ones. The
    // others have committed and counted the hop as well; they take a begin that came early, or
    // wait for it.
    if (rb_local_seat() != 0) {
        rb_log("corvane: rb ownership chain tip=%u frontier=%u — wait FOLLOW (slot %d; skip-snap pin=%d hop=%u)\n", tip,
               f, int(rb_local_seat()), int(g_rbh.ownership_skip_snap), g_rbh.ownership_chain_hops);
        apply_stashed_begin();
        return;
    }
    g_rbh.ownership_chain = 1;
    g_rbh.ownership_chain_frontier = f;
    // The caller chains only when the frontier is more than one tick ahead, so this is normally
    // the tick after the tip: tip 100 and frontier 120 give 101.
    const uint32_t mismatch = f < tip + 1 ? f : tip + 1;
    rb_log("corvane: rb ownership chain tip=%u frontier=%u mismatch=%u (Replay owns catch-up — no TipHold; skip-snap "
           "pin=%d hop=%u)\n",
           tip, f, mismatch, int(g_rbh.ownership_skip_snap), g_rbh.ownership_chain_hops);
    // A refused rewind must not leave the skip flag or the chain counters behind for an unrelated
    // episode; the tip is then held as if no chain had been tried.
    if (!psx_netplay_rb_begin_rewind(mismatch, chain_seat())) {
        rb_log("corvane: rb ownership chain FAILED tip=%u frontier=%u — tip-hold\n", tip, f);
        g_rbh.ownership_skip_snap = 0;
        clear_chain();
        enter_tip_hold(tip);
    }
    g_rbh.ownership_chain = 0;
    g_rbh.ownership_chain_frontier = 0;
}

}  // namespace

// Runs after each finished replay tick, before the target is compared with that tick, so a
// frontier that has moved on can lengthen the replay instead of ending it.
void psx_netplay_rb_ownership_step()
{
    KNetRb* rb = g_rbh.rb;
    if (!rb_running() || knet_rb_get_phase(rb) != KNET_RB_REPLAY)
        return;
    const uint32_t sim = rb_live_tick();
    const uint32_t target = knet_rb_get_target_tick(rb);
    const uint32_t f = psx_netplay_rb_confirmed_frontier(sim + 1);
    if (f <= (sim > target ? sim : target))
        return;
    uint32_t end = knet_rb_get_seal_base_tick(rb) + kExtendSpan;
    if (f < end)
        end = f;
    // A cap of 0 means that there is none. If the cap or the span leaves the end at or below the
    // target, nothing is extended.
    if (g_rbh.replay_catchup_cap != 0 && end > g_rbh.replay_catchup_cap)
        end = g_rbh.replay_catchup_cap;
    if (end <= target)
        return;
    const int seat = chain_seat();
    if (seat >= 0) {
        // The rows of the added ticks are refreshed before the target moves over them: target 110
        // and end 115 refresh 111 to 115. With one player the seat is already the local one, so
        // the second call is skipped.
        host_prefresh_seal_range(seat, target + 1, end);
        if (rb_players() >= 2)
            host_prefresh_seal_range(int(rb_local_seat()), target + 1, end);
    }
    if (knet_rb_can_extend_target(rb, end)) {
        rb_log("corvane: rb ownership extend sim=%u target %u→%u frontier=%u\n", sim, target, end, f);
        psx_netplay_rb_tip_extend(end, seat);
    } else {
        rb_log("corvane: rb ownership extend blocked sim=%u target=%u want=%u frontier=%u (chunk Verify will chain)\n",
               sim, target, end, f);
    }
}

// Ends the episode in whichever state it is: a held tip is committed, another active phase passes
// through the tip hold within this call, and with no active episode the agreement and the timing
// boundary are handled here directly.
void ownership_exit_to_live(uint32_t tip, uint32_t f, const char* reason, bool arm)
{
    KNetRb* rb = g_rbh.rb;
    rb_log("corvane: rb ownership Live tip=%u frontier=%u (%s) — no TipHold\n", tip, f, reason);
    settle_heal(tip, "heal Live past platform keep", "post-FMV heal KF Live");
    drop_stashed_begin_of(knet_rb_get_epoch_id(rb));
    clear_chain();
    if (knet_rb_is_tip_holding(rb)) {
        tip_hold_commit();
    } else if (knet_rb_is_active(rb)) {
        enter_tip_hold(tip);
        if (knet_rb_is_tip_holding(rb))
            finalize_tip_hold();
    } else {
        rb_set_agreed(tip, tip);
        if (g_rbh.b.hc)
            qvo_hc_prime_after(g_rbh.b.hc, tip);
        advertise_agreed_resolved(tip);
        psx_netplay_timesync_on_episode_boundary();
    }
    // The suppressed path passes false. Arming there too would push the window on with each
    // suppressed episode, and chaining might never resume.
    if (!arm)
        return;
    const uint32_t ticks = setting(s_suppress_ticks, kSuppressTicks, 0, 256);
    const uint32_t ms = setting(s_suppress_ms, kSuppressMs, 0, 5000);
    // A setting of 0 turns off that half of the window. By default a tip of 500 suppresses chains
    // until tip 548 and for 800 ms.
    g_rbh.chain_suppress_until_tip = ticks ? tip + ticks : 0;
    g_rbh.chain_suppress_until_ms = ms ? rb_now_ms() + ms : 0;
    rb_log("corvane: rb ownership chain suppress until tip=%u +%ums (from tip=%u)\n", g_rbh.chain_suppress_until_tip,
           ms, tip);
}

// Chooses what follows a matched verify. The peer-ahead and heal cases come first because they go
// live however far ahead the frontier is; the distance to the frontier decides the rest.
void ownership_on_post_match(uint32_t tip)
{
    KNetRb* rb = g_rbh.rb;
    const uint32_t f = psx_netplay_rb_confirmed_frontier(tip + 1);
    if (g_rbh.peer_ahead_light_episode) {
        rb_log("corvane: rb peer-ahead light tip=%u frontier=%u → Live (no ownership chain)\n", tip, f);
        g_rbh.peer_ahead_light_episode = 0;
        ownership_exit_to_live(tip, f, "peer-ahead light", true);
        return;
    }
    if (g_rbh.media.heal_kf) {
        rb_log("corvane: rb post-FMV heal KF tip=%u frontier=%u → Live (no ownership chain)\n", tip, f);
        ownership_exit_to_live(tip, f, "post-FMV heal KF", true);
        return;
    }
    const uint32_t ahead = min_ahead();
    // The comparison is strict: with a lead of 6 and a tip of 100, frontier 106 does not chain and
    // 107 does.
    if (tip + ahead < f) {
        const int64_t now = rb_now_ms();
        if (g_rbh.chain_suppress_until_ms != 0 && now >= g_rbh.chain_suppress_until_ms)
            g_rbh.chain_suppress_until_ms = 0;
        // Both halves must have run out before a chain is allowed. The time half counts as over
        // once it has been zeroed just above.
        if (tip < g_rbh.chain_suppress_until_tip || g_rbh.chain_suppress_until_ms != 0) {
            rb_log("corvane: rb ownership chain SUPPRESS tip=%u frontier=%u min_ahead=%u (until_tip=%u) → Live\n", tip,
                   f, ahead, g_rbh.chain_suppress_until_tip);
            ownership_exit_to_live(tip, f, "chain suppress", false);
            return;
        }
        if (g_rbh.chain_suppress_until_tip != 0)
            g_rbh.chain_suppress_until_tip = 0;
        const bool media = rb_media_active();
        const uint32_t max_hops = setting(s_max_hops, media ? kHopsMedia : kHopsPlain, 0, 64);
        const uint32_t max_ticks = setting(s_max_ticks, media ? kTicksMedia : kTicksPlain, 1, 512);
        const uint32_t origin = g_rbh.ownership_chain_origin_tip;
        const uint32_t span = origin != 0 && origin <= tip ? tip - origin : 0;
        // A hop limit of 0 removes that limit but not the tick limit. With the plain defaults a
        // chain stops after two hops, or once the tip is 48 ticks past the origin; 47 still
        // passes.
        if ((max_hops == 0 || g_rbh.ownership_chain_hops < max_hops) && (origin == 0 || span < max_ticks)) {
            ++g_rbh.episode_count;
            chain(tip, f);
            return;
        }
        rb_log("corvane: rb ownership chain BUDGET tip=%u frontier=%u hops=%u span=%u (max_hops=%u max_ticks=%u) → "
               "Live\n",
               tip, f, g_rbh.ownership_chain_hops, span, max_hops, max_ticks);
        ownership_exit_to_live(tip, f, "chain budget", true);
        return;
    }
    if (tip >= f) {
        rb_log("corvane: rb ownership final tip=%u frontier=%u min_ahead=%u → tip-hold\n", tip, f, ahead);
        clear_chain();
        settle_heal(tip, "heal tip-hold past platform keep", "post-FMV heal KF tip-hold");
        drop_stashed_begin_of(knet_rb_get_epoch_id(rb));
        enter_tip_hold(tip);
        return;
    }
    // What remains is a frontier ahead of the tip by no more than the minimum lead, such as 103
    // against 100. That is too short for another episode, so live play covers it.
    rb_log("corvane: rb ownership final tip=%u frontier=%u min_ahead=%u → Live (confirmed ahead)\n", tip, f, ahead);
    ownership_exit_to_live(tip, f, "final confirmed ahead", true);
}
