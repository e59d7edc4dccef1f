// Ending an episode that cannot finish: the plain abort, the abort that escalates (fork cap,
// divergence storms, the unrecoverable fork) and realigns both sides on a snapshot known good on
// both, the scheduling of that live realignment, and the honouring of a peer's ABORT.
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/state/psx_netplay_sched.h"

namespace {

// The abort sync goes out this many times back to back from abort_episode, which does not wait for
// an answer between sends.
constexpr int kAbortRepeats = 3;
constexpr uint8_t kSyncAbort = 2;
// The class travels in the abort sync next to the realign tick. In abort_episode_realign, class 0
// goes with a cleared cooldown, while classes 1 to 3 set the cooldown length through
// rb_cooldown_for_class.
constexpr uint32_t kClassRealign = 0;
constexpr uint32_t kClassFirst = 1;
constexpr uint32_t kClassRepeat = 2;
constexpr uint32_t kClassNoTick = 3;
// The test against this is strictly greater, so three fork aborts in a row at one tick still
// realign and the fourth gives up.
constexpr uint32_t kForkStormAborts = 3;
// Counted in sim ticks from the live tick at the time of the abort.
constexpr uint32_t kDesyncCooldown = 600;
constexpr uint32_t kLiveAheadRealign = 8;
// Replays of a heal that may diverge at the same tick before the fork is accepted.
constexpr uint32_t kHealRides = 6;

bool has_snap(uint32_t t) { return qvo_snap_ring_has(g_rbh.snaps, t) != 0; }
// A cap of 0 means no cap. The bound is strict: with a cap of 500, tick 499 passes and tick 500
// does not.
bool below_cap(uint32_t t) { return g_rbh.bl_fork_cap == 0 || t < g_rbh.bl_fork_cap; }

bool contains(const char* reason, const char* word) { return std::strstr(reason, word) != nullptr; }

// The number after `key` in the reason, when there is one.
bool number_after(const char* reason, const char* key, uint32_t* out)
{
    // Only the first occurrence of the key counts, and the digits must follow it directly or after
    // white space: "sim=812 load=800" with key "sim=" gives 812.
    const char* at = std::strstr(reason, key);
    if (!at)
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(at + std::strlen(key), &end, 10);
    // No digits were consumed, so the caller's value stays as it was. Callers rely on this by
    // presetting a default.
    if (end == at + std::strlen(key))
        return false;
    *out = uint32_t(v);
    return true;
}

// Extends the cooldown but cannot shorten it: at live tick 1000, 600 more ticks give 1600, while
// an existing end of 1700 stays. The promote sweep is requested in both cases, and the log shows
// the end that is in force.
void raise_cooldown(uint32_t live, uint32_t ticks, const char* why)
{
    const uint32_t until = live + ticks;
    if (g_rbh.rewind_cooldown_until < until)
        g_rbh.rewind_cooldown_until = until;
    g_rbh.promote_sweep = 1;
    rb_log("corvane: rb rewind cooldown until sim=%u (%s)\n", g_rbh.rewind_cooldown_until, why);
}

// A cap equal to the load tick would rule out that very tick. The heal and storm paths go back to
// it, so they drop such a cap first; a cap at another tick comes from a different fork and is
// kept.
void drop_cap_equal_to_load(uint32_t load)
{
    if (g_rbh.bl_fork_cap != 0 && g_rbh.bl_fork_cap == load)
        g_rbh.bl_fork_cap = 0;
}

// Only logs. It has to run before the abort, because epoch, load, tip and seals are read from the
// rollback session that abort_episode resets.
void post_diverge_diag(const char* reason)
{
    KNetRb* rb = g_rbh.rb;
    const uint32_t load = knet_rb_get_load_tick(rb), tip = knet_rb_get_target_tick(rb);
    const bool sealed = knet_rb_inputs_sealed(rb);
    rb_log("corvane: rb POST-DIVERGE diag epoch=%u load=%u tip=%u seal_base=%u span=%u sealed=%d why=%s\n",
           knet_rb_get_epoch_id(rb), load, tip, knet_rb_get_seal_base_tick(rb), knet_rb_get_seal_span(rb), int(sealed),
           reason);
    // With tip below load the span is empty, and tip - load + 1 further down would be meaningless,
    // so the digest part is skipped too.
    if (!sealed || tip < load) {
        rb_log("corvane: rb POST-DIVERGE seals: (none — inputs not sealed or empty span)\n");
        return;
    }
    rb_log("corvane: rb POST-DIVERGE seals (btn; P=predicted):\n");
    for (uint32_t t = load; t <= tip; ++t) {
        char line[256];
        // snprintf returns the length it wanted to write, so `at` can pass the end of the buffer
        // when a row is cut short. The loop condition and the check in mid-row stop before `sizeof
        // line - at` could wrap around to a huge size.
        size_t at = size_t(std::snprintf(line, sizeof line, "  t=%u", t));
        for (int s = 0; s < rb_players() && at < sizeof line; ++s) {
            QvoInputRow sealed_row, hist;
            const bool have = knet_rb_get_sealed_frame(rb, s, t, &sealed_row);
            // The history row is read only when the lookup succeeds and the row is marked valid;
            // otherwise dashes are printed for it.
            const bool hh = g_rbh.b.history && qvo_ih_get(g_rbh.b.history, s, t, &hist) && hist.valid;
            if (have)
                at += size_t(std::snprintf(line + at, sizeof line - at, " s%d=%04x%s", s, sealed_row.buttons,
                                           sealed_row.predicted ? "P" : ""));
            else
                at += size_t(std::snprintf(line + at, sizeof line - at, " s%d=----", s));
            if (at >= sizeof line)
                break;
            // An exclamation mark flags a tick whose recorded history buttons differ from the
            // sealed ones.
            if (hh)
                at += size_t(std::snprintf(line + at, sizeof line - at, "/h=%04x%s", hist.buttons,
                                           have && hist.buttons != sealed_row.buttons ? "!" : ""));
            else
                at += size_t(std::snprintf(line + at, sizeof line - at, "/h=----"));
        }
        rb_log("%s\n", line);
    }
    QvoHashConfirm* hc = g_rbh.b.hc;
    if (!hc)
        return;
    rb_log("corvane: rb POST-DIVERGE fc (local/peer core):\n");
    uint32_t nl = 0, np = 0, both = 0, ok = 0, first = 0, fl = 0, fp = 0;
    bool have_first = false;
    for (uint32_t t = load; t <= tip; ++t) {
        uint32_t l = 0, p = 0;
        // A missing digest leaves its value at 0, and the log adds a question mark so that it is
        // not taken for a real zero.
        const bool hl = qvo_hc_local_digest(hc, t, &l), hp = qvo_hc_peer_digest(hc, t, &p);
        nl += hl;
        np += hp;
        const char* verdict = "";
        // Agreement is judged only where both digests exist; a hole on either side is neither ok
        // nor a mismatch.
        if (hl && hp) {
            ++both;
            if (l == p) {
                ++ok;
                verdict = " ok";
            } else {
                verdict = " MISMATCH";
                // Ticks are walked upwards, so the first hit is the earliest divergence in the
                // span, and later ones do not replace it.
                if (!have_first) {
                    have_first = true;
                    first = t;
                    fl = l;
                    fp = p;
                }
            }
        }
        rb_log("  t=%u L=%08x%s P=%08x%s%s\n", t, l, hl ? "" : "?", p, hp ? "" : "?", verdict);
    }
    rb_log("corvane: rb POST-DIVERGE fc coverage local=%u peer=%u both=%u ok=%u span=%u\n", nl, np, both, ok,
           tip - load + 1);
    // With tip 110 and a first mismatch at 104, the fork is reported as 6 ticks earlier. The case
    // of no peer digests is tested before the case of no overlap, since the former implies the
    // latter and would otherwise be hidden by it.
    if (have_first)
        rb_log("corvane: rb POST-DIVERGE fc FIRST_MISMATCH t=%u local=%08x peer=%08x (POST tip=%u — fork was %u ticks "
               "earlier)\n",
               first, fl, fp, tip, tip - first);
    else if (np == 0)
        rb_log("corvane: rb POST-DIVERGE fc FIRST_MISMATCH: none — peer FC hole (0 peer digests in load..tip; relay "
               "loss?)\n");
    else if (both == 0)
        rb_log("corvane: rb POST-DIVERGE fc FIRST_MISMATCH: none — no overlapping local+peer FC ticks in ring\n");
    else
        rb_log("corvane: rb POST-DIVERGE fc FIRST_MISMATCH: none in ring (%u overlapping FC ok — tip cores matched; "
               "wire dig_m is core-only)\n",
               ok);
}

}  // namespace

// Also works with no active episode: the sends and the session reset are skipped, but the pending
// state is still cleared. Whatever is needed from the session or the episode is read at the top,
// before the teardown.
void abort_episode(const char* reason)
{
    rb_log("corvane: rb episode ABORT — %s\n", reason);
    KNetRb* rb = g_rbh.rb;
    const bool active = knet_rb_is_active(rb);
    // The machine already holds the episode's snapshot while play has not moved back to it (the
    // replay has not begun, or the guest was never resumed at the loaded PC): play goes on from
    // the snapshot through a live realignment at the next admission, unless the abort's caller
    // realigns elsewhere or a followed episode loads its own snapshot first. A realignment queued
    // here at once would drop the newer snapshots those need.
    const bool on_loaded_snap = active && g_rbh.episode_snap_applied && !g_rbh.live_realign_pending &&
                                (knet_rb_get_phase(rb) < KNET_RB_REPLAY || g_rbh.pending_resume_valid);
    const uint32_t snap_tick = g_rbh.episode_load_tick;
    KNetSession* s = rb_session();
    // An abort that came from the peer is not sent back, so the two sides do not answer each
    // other's aborts.
    if (active && s && !g_rbh.abort_from_peer)
        for (int i = 0; i < kAbortRepeats; ++i)
            knet_session_send_rb_sync(s, knet_rb_get_epoch_id(rb), g_rbh.abort_wire_class,
                                      g_rbh.abort_wire_realign_tick, 0, 0, kSyncAbort, 0);
    // Class and tick apply to one abort only. Going back to the defaults here, even when nothing
    // was sent, makes a later plain abort go out as class 1 with no realign tick.
    g_rbh.abort_wire_class = kClassFirst;
    g_rbh.abort_wire_realign_tick = 0;
    psx_netplay_timesync_on_episode_boundary();
    // A queued live realignment keeps its target in the pending load fields, so they survive the
    // abort while one is waiting.
    if (!g_rbh.live_realign_pending)
        g_rbh.pending_load_valid = 0;
    g_rbh.pending_resume_valid = 0;
    g_rbh.empty_span_verify_pending = 0;
    g_rbh.episode_snap_applied = 0;
    g_rbh.needs_advance = 0;
    g_rbh.baseline_matched = 0;
    g_rbh.media.heal_kf = 0;
    rb_clear_tip_state();
    if (g_np_machine && g_np_machine->top_level_resume_clear)
        g_np_machine->top_level_resume_clear();
    clear_episode_wire_state();
    g_rbh.ownership_skip_snap = 0;
    g_rbh.replay_catchup_cap = 0;
    g_rbh.ownership_chain_hops = 0;
    g_rbh.ownership_chain_origin_tip = 0;
    g_rbh.peer_ahead_light_episode = 0;
    g_rbh.media.kf_episode = g_rbh.media.kf_ready = g_rbh.media.kf_sending = g_rbh.media.kf_host_armed = 0;
    // The ABORT phase is set before the reset. From here on the episode's epoch and ticks should
    // be taken from copies made earlier.
    if (active) {
        knet_rb_set_phase(rb, KNET_RB_ABORT);
        knet_rb_session_reset(rb);
    }
    // Set last, from the copied tick. A caller that queues a realignment afterwards clears this
    // again in schedule_live_realign, so the queued load takes precedence.
    if (on_loaded_snap) {
        g_rbh.unresumed_snap_valid = 1;
        g_rbh.unresumed_snap_tick = snap_tick;
    }
}

// Fills the two wire fields that abort_episode sends and then resets, so the values cannot leak
// into the next abort.
void rb_abort_with_class(uint32_t cls, uint32_t realign_tick, const char* reason)
{
    g_rbh.abort_wire_class = cls;
    g_rbh.abort_wire_realign_tick = realign_tick;
    abort_episode(reason);
}

// Looks for a tick to realign on, below the fork cap: first the matched baseline (a pin at or
// before it, then the load snapshot), otherwise the agreed tick. Older snapshots are searched only
// when the cap rules those ticks out; an allowed tick whose snapshot is gone gives false. It must
// run before abort_episode, which clears baseline_matched.
bool pick_realign_tip(uint32_t* out)
{
    const uint32_t cap = g_rbh.bl_fork_cap;
    bool walk = false;
    if (g_rbh.baseline_matched) {
        const uint32_t load = g_rbh.episode_load_tick;
        // A pin past the load tick holds the replay's own result, which the peer never confirmed
        // (the replay may be what diverged): only the matched baseline is known good on both sides.
        if (g_rbh.pin_valid && g_rbh.pin_tick <= load && below_cap(g_rbh.pin_tick)) {
            *out = g_rbh.pin_tick;
            return true;
        }
        // A matched load tick at or above the cap has already led to a fork, so the agreed tick is
        // tried next and the walk comes last.
        if (below_cap(load)) {
            if (has_snap(load)) {
                *out = load;
                return true;
            }
        } else if (g_rbh.agreed_valid && below_cap(g_rbh.agreed_through) && has_snap(g_rbh.agreed_through)) {
            *out = g_rbh.agreed_through;
            return true;
        } else {
            walk = true;
        }
    } else if (g_rbh.agreed_valid) {
        // Without a matched baseline, the agreed tick is the only direct candidate.
        if (below_cap(g_rbh.agreed_through)) {
            if (has_snap(g_rbh.agreed_through)) {
                *out = g_rbh.agreed_through;
                return true;
            }
        } else {
            walk = true;
        }
    }
    // The walk needs a nonzero cap, as it starts at cap - 1, and a ring with entries, so that
    // there is an oldest tick to stop at.
    if (walk && cap != 0 && out && g_rbh.snaps && qvo_snap_ring_count(g_rbh.snaps) != 0) {
        const uint32_t oldest = qvo_snap_ring_oldest_tick(g_rbh.snaps);
        // Newest first, to lose the fewest ticks: with cap 500 and snapshots at 480 and 490, the
        // result is 490.
        for (uint32_t t = cap - 1; t >= oldest; --t) {
            if (has_snap(t)) {
                rb_log("corvane: rb realign tip below fork cap %u → %u\n", cap, t);
                *out = t;
                return true;
            }
            // The counter is unsigned: if the oldest tick is 0, the loop condition stays true and
            // the decrement would wrap, so tick 0 ends the walk here.
            if (t == 0)
                break;
        }
    }
    return false;
}

// Queues the load rather than performing it. Either a held pin or a ring snapshot for the tick is
// enough; with neither, nothing is changed and play goes on where it is.
void schedule_live_realign(uint32_t t, const char* reason)
{
    const bool pin = rb_pin_holds(t);
    if (!pin && !has_snap(t)) {
        rb_log("corvane: rb realign SKIPPED tick=%u — snap missing (%s)\n", t, reason);
        return;
    }
    g_rbh.pending_load_valid = 1;
    g_rbh.pending_load_tick = t;
    g_rbh.live_realign_pending = 1;
    g_rbh.pending_resume_valid = 0;
    // The queued load replaces the leftover snapshot that abort_episode may just have recorded, so
    // only one of the two remains.
    g_rbh.unresumed_snap_valid = 0;
    realign_invalidate_evidence(t);
    // Tick t comes from the snapshot, so simulation continues with the one after it: a realignment
    // on 480 sets the sim tick to 481.
    knet_session_set_sim_tick(rb_session(), t + 1);
    rb_log("corvane: rb realign queued tick=%u → sim=%u pin=%d (%s)\n", t, t + 1, int(pin), reason);
}

// Classifies the abort by its reason, updates the fork cap and the streaks, and then either
// accepts the divergence, starts a heal, or aborts with a class and queues a realignment. The
// special resim paths and the fork storm return early; the others reach the common choice at the
// end.
void abort_episode_realign(const char* reason)
{
    KNetRb* rb = g_rbh.rb;
    // Sampled before anything moves the sim tick back, so cooldowns count from where play stood
    // when the abort began.
    const uint32_t live = rb_live_tick();
    const bool active = knet_rb_is_active(rb);
    const uint32_t load = active ? knet_rb_get_load_tick(rb) : 0;
    // The reason text steers control flow here, so rewording a message at a call site can change
    // which path an abort takes. Several flags can be set by one reason.
    const bool post = contains(reason, "post ");
    const bool baseline = contains(reason, "baseline");
    const bool resim = contains(reason, "resim core");
    const bool media = contains(reason, "FMV media");
    const bool desync = contains(reason, "desync");
    bool fork_abort = false;
    if (media) {
        uint32_t l = load;
        // With no active episode the load tick can only come from the text; if it is absent there,
        // l stays 0 and no cap is set.
        if (!active)
            number_after(reason, "load=", &l);
        // The cap only ever moves down here: with a cap of 500, a load at 480 lowers it to 480,
        // and a load at 520 leaves it alone.
        if (l != 0 && below_cap(l)) {
            g_rbh.bl_fork_cap = l;
            rb_log("corvane: rb fork cap — next load must be < %u (%s)\n", l, "FMV media load");
        }
        fork_abort = true;
    }
    if (baseline) {
        if (active && load != 0 && below_cap(load)) {
            g_rbh.bl_fork_cap = load;
            rb_log("corvane: rb fork cap — next load must be < %u (%s)\n", load, "baseline mismatch there");
        }
        fork_abort = true;
    }
    if (resim) {
        uint32_t at = 0;
        const bool read = number_after(reason, "sim=", &at);
        // Counts resim aborts in a row at one tick: 812, 812, 900 gives streaks of 1, 2, 1. A
        // reason without a readable tick counts as the same tick again and keeps the stored one.
        if (!read || at == g_rbh.resim_diverge_tick)
            ++g_rbh.resim_diverge_streak;
        else
            g_rbh.resim_diverge_streak = 1;
        if (read)
            g_rbh.resim_diverge_tick = at;
        const uint32_t tick = g_rbh.resim_diverge_tick;
        // The comparison is strict, so six divergences at one tick are ridden out and the seventh
        // accepts the fork. No realignment is queued on this path.
        if ((g_rbh.media.heal_kf || g_rbh.post_fmv_platform_nondet) && g_rbh.resim_diverge_streak > kHealRides) {
            // Keyframes do not make this fork go away: the platforms differ here. Realigning again
            // would replay into the same divergence for ever, so the fork is accepted and play
            // goes on live.
            rb_log("corvane: rb resim diverge during heal sim=%u load=%u — %u× at the same tick; accept the fork, "
                   "keep-live\n",
                   tick, load, g_rbh.resim_diverge_streak);
            drop_cap_equal_to_load(load);
            abort_episode(reason);
            rb_post_fmv_platform_accept(load, tick, "resim diverge keeps recurring during heal");
            raise_cooldown(live, kDesyncCooldown, "DESYNC resim diverge during heal");
            return;
        }
        // Still within the allowed rides: this returns before the cap is lowered, so the matched
        // load tick itself stays usable and is loaded again if its snapshot is there.
        if (g_rbh.media.heal_kf || g_rbh.post_fmv_platform_nondet) {
            rb_log("corvane: rb resim diverge during heal sim=%u load=%u — keep matched pin (no load-1 realign)\n",
                   tick, load);
            drop_cap_equal_to_load(load);
            abort_episode(reason);
            rb_post_fmv_platform_nondet_enter(load, tick, live, reason);
            if (has_snap(load))
                schedule_live_realign(load, "platform nondet keep pin");
            return;
        }
        if (load != 0 && below_cap(load)) {
            g_rbh.bl_fork_cap = load;
            rb_log("corvane: rb fork cap — next load must be < %u (resim diverge there)\n", load);
        }
        RbMedia& md = g_rbh.media;
        // One attempt at a heal instead of a realignment: only on the first divergence at this
        // tick, when it is not the tick healed last and no heal loop has been counted. If a
        // condition fails on a first divergence, control falls through to the common path with the
        // cap at the load tick.
        if (g_rbh.resim_diverge_streak == 1 && rb_post_fmv_heal_eligible() && tick != md.heal_fork_tick &&
            md.heal_loop_count == 0) {
            rb_log("corvane: rb post-FMV heal escalate (resim diverge sim=%u load=%u — next begin apply-only KF)\n",
                   tick, load);
            drop_cap_equal_to_load(load);
            md.request_heal = 1;
            rb_abort_with_class(kClassFirst, 0, reason);
            rb_clear_rewind_cooldown("post-FMV heal escalate");
            // Only seat 0 begins the new rewind, so the sides do not both start one. The abort
            // before it carried realign tick 0, since the new episode takes the place of a
            // realignment.
            if (rb_local_seat() == 0)
                rb_phase_hooks().begin_rewind(tick, rb_players() >= 2 ? 1 : 0);
            return;
        }
        // A second divergence at the same tick outside a heal: going below the load tick did not
        // help, so the cap just set is dropped and play returns to the matched load with a long
        // cooldown.
        if (g_rbh.resim_diverge_streak > 1) {
            rb_log("corvane: rb DESYNC — resim diverge storm sim=%u (%u× same tick; matched baseline nondeterminism) "
                   "— keep-live KF stream, cooldown %u ticks\n",
                   tick, g_rbh.resim_diverge_streak, kDesyncCooldown);
            abort_episode(reason);
            drop_cap_equal_to_load(load);
            rb_post_fmv_platform_nondet_enter(load, tick, live, "resim diverge storm");
            if (has_snap(load))
                schedule_live_realign(load, "resim storm keep pin");
            raise_cooldown(live, kDesyncCooldown, "DESYNC resim diverge storm");
            return;
        }
    } else {
        // Any other kind of abort breaks the run, so the streak covers uninterrupted resim
        // divergences only.
        g_rbh.resim_diverge_tick = 0;
        g_rbh.resim_diverge_streak = 0;
    }
    uint32_t tip = 0;
    // Picked before any abort below, because the teardown clears the matched baseline that the
    // choice depends on.
    const bool have_tip = pick_realign_tip(&tip);
    if (post && active)
        post_diverge_diag(reason);
    if (fork_abort) {
        // The streak is keyed on the cap when there is one, else on the chosen tip. A lower cap
        // gives a new key and restarts the count at 1, so steady progress downwards is not taken
        // for a storm.
        const uint32_t f = g_rbh.bl_fork_cap ? g_rbh.bl_fork_cap : tip;
        if (f == g_rbh.fork_streak_tick) {
            ++g_rbh.fork_streak;
        } else {
            g_rbh.fork_streak = 1;
            g_rbh.fork_streak_tick = f;
        }
        if (g_rbh.fork_streak > kForkStormAborts) {
            rb_log("corvane: rb DESYNC — unrecoverable fork at tick=%u (%u consecutive baseline mismatches: %s) — "
                   "keep-live, cooldown %u ticks\n",
                   f, g_rbh.fork_streak, reason, kDesyncCooldown);
            // Nothing is queued here: another realignment would lead back to the same fork, so
            // play goes on live.
            abort_episode(reason);
            raise_cooldown(live, kDesyncCooldown, "DESYNC fork storm");
            return;
        }
    } else if (g_rbh.bl_fork_cap == 0) {
        // While a cap is still set, an abort of another kind leaves the fork streak as it is; only
        // without a cap is it forgotten.
        g_rbh.fork_streak = 0;
        g_rbh.fork_streak_tick = 0;
    }
    char why[224];
    if (have_tip && post) {
        g_rbh.bl_mismatch_streak = 0;
        // The tip goes out in the abort sync so the peer can realign on the same tick, and the
        // local realignment is queued after the teardown. The cooldown is lifted instead of raised
        // on this path.
        rb_abort_with_class(kClassRealign, tip, reason);
        schedule_live_realign(tip, reason);
        std::snprintf(why, sizeof why, "%s (live=%u streak=%u class=%u)", reason, live, g_rbh.bl_mismatch_streak,
                      kClassRealign);
        rb_clear_rewind_cooldown(why);
    } else if (have_tip) {
        uint32_t cls = kClassFirst;
        uint32_t ticks = rb_cooldown_for_class(kClassFirst);
        if (baseline || resim || media || post || desync) {
            // The streak is tested before it is raised: the first such abort goes out as class 1
            // and leaves it at 1, the next as class 2 and leaves it at 2. Reasons of other kinds
            // set it back to 0.
            if (g_rbh.bl_mismatch_streak != 0) {
                cls = kClassRepeat;
                ticks = rb_cooldown_for_class(kClassRepeat);
            }
            ++g_rbh.bl_mismatch_streak;
        } else {
            g_rbh.bl_mismatch_streak = 0;
        }
        rb_abort_with_class(cls, tip, reason);
        schedule_live_realign(tip, reason);
        std::snprintf(why, sizeof why, "%s (live=%u streak=%u class=%u)", reason, live, g_rbh.bl_mismatch_streak, cls);
        raise_cooldown(live, ticks, why);
    } else {
        ++g_rbh.bl_mismatch_streak;
        // No common tick is known, so tick 0 is sent, which honor_peer_abort_realign turns down.
        // The side keeps its live state and only waits out the cooldown.
        rb_abort_with_class(kClassNoTick, 0, reason);
        if (fork_abort)
            rb_log("corvane: rb realign SKIPPED — no snap below fork cap %u (%s); keep-live\n", g_rbh.bl_fork_cap,
                   reason);
        std::snprintf(why, sizeof why, "%s (live=%u streak=%u class=%u)", reason, live, g_rbh.bl_mismatch_streak,
                      kClassNoTick);
        raise_cooldown(live, rb_cooldown_for_class(kClassNoTick), why);
    }
    if (fork_abort && have_tip)
        np_sched_arm_absurd_invent_catchup();
}

// Follows the peer's realign tick as closely as local snapshots allow. Returns true once a
// realignment is queued, and false when there is no usable tick or no need to move; tick 0 means
// the peer named none.
bool honor_peer_abort_realign(uint32_t a, bool applied, const char* reason)
{
    if (!g_rbh.rb || !g_rbh.snaps || a == 0)
        return false;
    uint32_t start = a;
    const uint32_t cap = g_rbh.bl_fork_cap;
    // The local fork cap still binds: with cap 500 and a peer tick of 500 the search starts at
    // 499, while a peer tick of 450 is used as it is.
    if (cap != 0 && cap <= a) {
        if (cap == 1)
            return false;
        start = cap - 1;
    }
    uint32_t s = 0;
    bool found = false;
    // Takes the newest snapshot at or before the start. The test for 0 inside the loop is its only
    // lower bound and keeps the unsigned counter from wrapping.
    for (uint32_t t = start;; --t) {
        if (has_snap(t)) {
            s = t;
            found = true;
            break;
        }
        if (t == 0)
            break;
    }
    if (!found)
        return false;
    // This side had agreed further than the peer's tick, so the agreement is wound back before the
    // realignment: with agreed 520, peer tick 500 and snapshot 497, agreement drops to 497, while
    // resolved ticks and hash evidence are cut at 500. A pin beyond 500 is freed so it cannot
    // serve as a realign target.
    if (g_rbh.agreed_valid && g_rbh.agreed_through > a) {
        rb_log("corvane: rb peer abort realign honor %u (snap=%u, agreed was %u — unilateral tip rolled back)\n", a, s,
               g_rbh.agreed_through);
        rb_set_agreed(a, a < s ? a : s);
        knet_rb_demote_resolved_through(g_rbh.rb, a);
        if (g_rbh.b.hc)
            qvo_hc_prime_after(g_rbh.b.hc, a);
        if (g_rbh.pin_valid && g_rbh.pin_tick > a)
            rb_free_pin();
        g_rbh.baseline_matched = 0;
        schedule_live_realign(s, reason);
    } else if (applied) {
        rb_log("corvane: rb peer abort realign follow %u (snap=%u)\n", a, s);
        schedule_live_realign(s, reason);
    } else {
        const uint32_t live = rb_live_tick();
        // The realignment would set the sim tick to s + 1, so a side already at or before that has
        // nothing to roll back: with s = 497, live 498 is refused and live 499 goes ahead.
        if (!rb_session() || live <= s + 1)
            return false;
        rb_log("corvane: rb peer abort realign live-ahead %u (snap=%u live=%u)\n", a, s, live);
        schedule_live_realign(s, reason);
        // With s = 497, live 505 is still within the margin and 506 arms the catch-up. Returning
        // here keeps the baseline check below from arming it a second time.
        if (live > s + kLiveAheadRealign) {
            np_sched_arm_absurd_invent_catchup();
            return true;
        }
    }
    if (contains(reason, "baseline"))
        np_sched_arm_absurd_invent_catchup();
    return true;
}
