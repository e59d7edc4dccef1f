// The start of a rollback episode on the side that found the divergence: the choice of the load
// tick (the newest snapshot at or below the mismatch that both sides provably hold alike), the
// target, the epoch id, the sealed inputs and the BEGIN that asks the peer to follow.
#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/sched/qvo_input_history.h"
#include "netplay/state/psx_netplay_sched.h"

namespace {

// A multiplier rather than a bit count: the epoch id is the counter times 8 plus the low three
// bits of the seat. It has to stay a power of two, because the seat mask is this value minus one.
constexpr uint32_t kEpochSeatBits = 8;
// Both walks try at most 256 ticks. The ordinary one starts at s and ends at s - 255; the media
// one starts at m - 1 and ends at m - 256, so its span is one larger.
constexpr uint32_t kWalkSpan = 255;
constexpr uint32_t kMediaWalkSpan = 256;
constexpr uint32_t kPeerAheadDepth = 4;
constexpr uint32_t kMaxSpan = 24;
constexpr uint32_t kHealStormLoops = 4;
constexpr uint32_t kDesyncCooldown = 600;
constexpr uint8_t kBeginFlagLight = 0x01;
constexpr uint8_t kBeginFlagMediaKf = 0x04;
constexpr uint8_t kSyncBegin = 1;
constexpr uint8_t kCorrAgreed = 0x01;

bool has_snap(uint32_t t) { return qvo_snap_ring_has(g_rbh.snaps, t) != 0; }
// A floor of 0 means the peer has set none. The floor tick itself does not pass, so a load has to
// lie strictly above it.
bool above_floor(uint32_t t) { return g_rbh.peer_nack_floor == 0 || t > g_rbh.peer_nack_floor; }

// Whether a tick may serve as the load in the walk of the choice.
bool qualifies(uint32_t t, uint32_t x, bool media)
{
    // Without a snapshot in the ring nothing else counts; the rules below only judge ticks that
    // could be loaded at all.
    if (!has_snap(t))
        return false;
    const bool agreed = g_rbh.agreed_valid != 0;
    // Inside the agreed span the tick need not be on the grid, since both bounds were already
    // agreed. Below or above the span it has to earn its place through the next rules.
    if (agreed && t >= g_rbh.agreed_span_lo && t <= g_rbh.agreed_through)
        return true;
    const bool grid = rb_on_grid(t);
    const bool confirmed = rb_hc_confirmed(t);
    // With an agreed span in force, a grid tick outside it still needs our own confirmation or the
    // peer's resolved mark.
    if (agreed && grid && (confirmed || t <= g_rbh.peer_resolved_through))
        return true;
    // Without an agreed span the test is looser: a confirmed tick, a grid tick, or one in the run
    // of snapshots taken since the media ended is enough.
    const bool dense = t <= g_rbh.fmv_dense_through && t >= g_rbh.fmv_media_end_sim;
    if (!agreed && (confirmed || grid || dense))
        return true;
    // This admits confirmed ticks off the grid even while an agreed span exists, as long as they
    // are not past x, the confirmed end the caller worked out.
    if (x != 0 && t <= x && confirmed)
        return true;
    if (media) {
        // An interval of 0 or 1 accepts every held tick, and the test comes first so that the
        // modulo cannot divide by zero.
        const uint32_t iv = fmv_media_snap_interval();
        if (iv < 2 || t % iv == 0)
            return true;
        if (t <= g_rbh.fmv_dense_through && t >= g_rbh.media.media_lo)
            return true;
    }
    return false;
}

// Steps down the media interval from the last multiple below m and takes the first snapshot that
// the CRC lists or the peer's match mark vouch for. With m = 11 and an interval of 4 it tries 8, 4
// and 0. If none is vouched for, the newest snapshot seen is used. On false, load is left
// untouched.
bool media_fallback(uint32_t m, uint32_t* load)
{
    const uint32_t iv = fmv_media_snap_interval() ? fmv_media_snap_interval() : 1;
    if (m == 0)
        return false;
    uint32_t t = (m - 1) / iv * iv;
    uint32_t first_seen = 0;
    bool seen = false;
    for (;;) {
        if (has_snap(t)) {
            if (rb_media_crc_lists(t) || t <= g_rbh.media.peer_match_through) {
                *load = t;
                return true;
            }
            if (!seen) {
                seen = true;
                first_seen = t;
            }
        }
        // Stops before the unsigned subtraction could wrap; t is a multiple of the interval, so
        // tick 0 has been tried by then.
        if (t < iv)
            break;
        t -= iv;
    }
    if (seen)
        *load = first_seen;
    return seen;
}

// Last resort, which asks only that a snapshot exists. The first pass tries interval multiples,
// the second every tick from m down to 0.
bool plain_fallback(uint32_t m, uint32_t* load)
{
    const uint32_t w = rb_snap_interval() ? rb_snap_interval() : 1;
    const uint32_t newest = qvo_snap_ring_newest_tick(g_rbh.snaps);
    // Starts at the lower of m and newest - w, or at m when the ring is younger than one interval.
    // With w = 16, newest = 100 and m = 95 the start is 84, which rounds down to 80; with m = 50
    // it stays 50 and rounds to 48.
    uint32_t start = newest < w || m + w < newest ? m : newest - w;
    for (uint32_t t = start / w * w;; t -= w) {
        if (has_snap(t)) {
            *load = t;
            return true;
        }
        if (t < w)
            break;
    }
    for (uint32_t t = m;; --t) {
        if (has_snap(t)) {
            *load = t;
            return true;
        }
        if (t == 0)
            return false;
    }
}

// Reports how often the last refusal repeated. It prints refuse_last_mismatch, so it has to run
// before that field is given a new value.
void flush_refusal_summary()
{
    if (g_rbh.refuse_suppressed != 0)
        rb_log("corvane: rb begin REFUSED (+%u similar for mismatch=%u)\n", g_rbh.refuse_suppressed,
               uint32_t(g_rbh.refuse_last_mismatch));
    g_rbh.refuse_suppressed = 0;
}

int refuse_no_snap(uint32_t mismatch, int seat)
{
    // Repeats of the same mismatch are only counted. The comparison is made in 64 bits so that the
    // idle value -1 cannot equal any tick.
    if (int64_t(mismatch) == g_rbh.refuse_last_mismatch) {
        ++g_rbh.refuse_suppressed;
        return 0;
    }
    flush_refusal_summary();
    QvoSnapRing* r = g_rbh.snaps;
    rb_log("corvane: rb begin REFUSED mismatch=%u slot=%d — no confirmed snap (ring count=%u oldest=%u newest=%u "
           "hc=%u agreed=%u)\n",
           mismatch, seat, qvo_snap_ring_count(r), qvo_snap_ring_oldest_tick(r), qvo_snap_ring_newest_tick(r),
           g_rbh.b.hc ? qvo_hc_resolved_through(g_rbh.b.hc) : 0, g_rbh.agreed_valid ? g_rbh.agreed_through : 0);
    g_rbh.refuse_last_mismatch = mismatch;
    return 0;
}

// A refusal line that would repeat every frame is printed once per value.
void log_once(int64_t* last, int64_t value, const char* format, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
              uint32_t e)
{
    // Only the latest key is remembered, so two alternating refusals print each time. Callers pack
    // the tick and a small reason number into the key to keep different reasons apart.
    if (*last == value)
        return;
    *last = value;
    rb_log(format, a, b, c, d, e);
}

int64_t s_defer_logged = -1, s_media_logged = -1, s_cooldown_logged = -1, s_reach_logged = -1;

// The start of an episode once the load and target are settled: the episode record, the heal mode,
// the sealed inputs, the begin message to the peers and the wait for the baseline.
int start_episode(uint32_t mismatch, int seat, uint32_t load, uint32_t target, bool heal_kf)
{
    KNetRb* rb = g_rbh.rb;
    RbMedia& md = g_rbh.media;
    const uint32_t agreed_through = g_rbh.agreed_valid ? g_rbh.agreed_through : 0;
    KNetRbEpisodeEvent ev{};
    // Puts the seat in the low three bits so that two seats starting at the same count get
    // different ids: count 5 on seat 1 gives 41, on seat 0 it gives 40.
    ev.epoch_id = (++g_rbh.epoch) * kEpochSeatBits + (rb_local_seat() & (kEpochSeatBits - 1));
    ev.mismatch_tick = mismatch;
    ev.load_tick = load;
    ev.target_tick = target;
    ev.corrected_slot = seat;
    ev.local_begin = 1;
    ev.from_peer_notify = 0;
    // A light episode needs an agreed span, no heal, and both ends outside the media range; only
    // then is the depth from load to target judged against the session's limit.
    const bool light = g_rbh.agreed_valid && !heal_kf && !rb_fmv_tick_unsafe_for_episode(load) &&
                       !rb_fmv_tick_unsafe_for_episode(target) &&
                       knet_rb_is_light_tip_candidate_ex(load, target, agreed_through,
                                                         knet_rb_get_light_tip_max_depth(rb));
    ev.corr_flags = light ? kCorrAgreed : 0;
    g_rbh.last_begin_mismatch = mismatch;
    knet_rb_begin_episode(rb, &ev);
    ++g_rbh.episode_count;
    psx_netplay_timesync_on_episode_boundary();
    // Has to come before the wire fields are filled further down, which would otherwise be exposed
    // to this clear.
    clear_episode_wire_state();
    if (heal_kf) {
        // The caller has already set heal_kf in the media state on this path; the other branch
        // finds out for itself whether a heal is due.
        rb_media_kf_become();
    } else if (rb_want_heal_kf(mismatch, load) ||
               (rb_post_fmv_heal_eligible() && !rb_fmv_tick_unsafe_for_episode(load) &&
                rb_fmv_tick_unsafe_for_episode(mismatch))) {
        // Reached through the second condition alone: the load lies outside the media range but
        // the mismatch lies inside it. The heal mark is not set elsewhere on this path, so it is
        // set here.
        if (!rb_want_heal_kf(mismatch, load))
            md.heal_kf = 1;
        rb_media_kf_become();
    }
    // With the keyframe mode off, a mark left by an earlier episode must not reach the begin flags
    // below.
    if (!rb_media_kf_on())
        md.kf_episode = 0;
    g_rbh.episode_snap_applied = 0;
    g_rbh.pending_resume_valid = 0;
    g_rbh.empty_span_verify_pending = 0;
    g_rbh.needs_advance = 0;
    g_rbh.seal_export_logged = 0;
    g_rbh.replay_catchup_cap = target;
    // The inputs from load to target are sealed before export_local_seals sends ours to the peer.
    knet_rb_seal_inputs(rb, load, target);
    g_rbh.follow_nack.pending = 0;
    g_rbh.wire.seal_wait_ms = rb_now_ms();
    const uint8_t flags = uint8_t((knet_rb_recommend_light_tip(rb) ? kBeginFlagLight : 0) |
                                  (md.kf_episode ? kBeginFlagMediaKf : 0));
    g_rbh.wire.begin_flags = flags;
    g_rbh.wire.begin_sends = 1;
    g_rbh.wire.last_begin_rexmit_ms = rb_now_ms();
    // The message carries the epoch and target as the session reports them after sealing, not the
    // values this function passed in.
    const uint32_t epoch = knet_rb_get_epoch_id(rb);
    const uint32_t tgt = knet_rb_get_target_tick(rb);
    // An unknown seat is negative here and travels as 0, because the field is an unsigned byte.
    knet_session_send_rb_sync(rb_session(), epoch, mismatch, load, tgt, uint8_t(seat < 0 ? 0 : seat), kSyncBegin,
                              flags);
    export_local_seals();
    QvoSnapRing* r = g_rbh.snaps;
    rb_log("corvane: rb begin epoch=%u mismatch=%u load=%u target=%u slot=%d light=%u media_kf=%d heal=%d (snaps=%u "
           "%u..%u local_slot=%d)\n",
           epoch, mismatch, load, tgt, seat, unsigned(knet_rb_recommend_light_tip(rb)), int(md.kf_episode),
           int(md.heal_kf), qvo_snap_ring_count(r), qvo_snap_ring_oldest_tick(r), qvo_snap_ring_newest_tick(r),
           int(rb_local_seat()));
    // The peer's rows may already be complete, in which case the wait for the baseline starts at
    // once. Otherwise a baseline that came in early and was stashed is applied now.
    if (knet_rb_all_peer_seal_rows_complete(rb))
        enter_awaiting_baseline();
    else if (g_rbh.baseline_stash.valid)
        apply_stashed_baseline();
    return 1;
}

}  // namespace

// Works out a ceiling n from what both sides have resolved, then walks down from it, or from m - 1
// if that is lower, to the first tick that qualifies. Fallbacks are tried only where no agreed
// span forbids them or media is being healed. An empty ring gives false, and load is written only
// on true.
bool choose_load_tick_inner(uint32_t m, uint32_t* load)
{
    QvoSnapRing* r = g_rbh.snaps;
    QvoHashConfirm* hc = g_rbh.b.hc;
    if (!r || qvo_snap_ring_count(r) == 0)
        return false;
    // These three calls may move the marks that the rest of the function reads, so they come
    // before any of those are copied into locals.
    if (hc)
        qvo_hc_heal_stale_gap(hc);
    heal_agreed_watermark_if_aged_out();
    advance_agreed_watermark_from_hc();
    const uint32_t oldest = qvo_snap_ring_oldest_tick(r);
    const uint32_t newest = qvo_snap_ring_newest_tick(r);
    const uint32_t xr = hc ? qvo_hc_resolved_through(hc) : 0;
    // The resolved mark counts only if the whole stretch through it is confirmed; otherwise x is
    // 0, which means none from here on.
    const uint32_t x = xr != 0 && qvo_hc_confirm_through(hc, xr) ? xr : 0;
    uint32_t hc_iv = 0;
    // Looks for the newest held grid tick that is confirmed, starting at the lower of x and the
    // newest snapshot and ending at the oldest. hc_iv stays 0 if there is none.
    if (x != 0)
        for (uint32_t t = x < newest ? x : newest;; --t) {
            if (has_snap(t) && rb_on_grid(t) && rb_hc_confirmed(t)) {
                hc_iv = t;
                break;
            }
            if (t == 0 || t <= oldest)
                break;
        }
    const bool agreed = g_rbh.agreed_valid != 0;
    // The agreed mark takes precedence even when hc_iv is newer; the raise below can lift it
    // again.
    uint32_t n = agreed ? g_rbh.agreed_through : hc_iv ? hc_iv : x;
    const uint32_t b = agreed ? (n > hc_iv ? n : hc_iv) : n;
    const uint32_t peer = g_rbh.peer_resolved_through;
    const bool holdoff = rb_tip_holdoff_active();
    if (!holdoff) {
        const bool dense = rb_snap_dense_window() != 0 && b < x && peer >= x && has_snap(x);
        // Example: agreed 100, hc_iv 96 and peer resolved 110 give b = 100 and z = 110, so n rises
        // to 110. That only lifts the ceiling: the walk still checks each tick by itself.
        const uint32_t z = dense ? (x > peer ? x : peer) : (b > peer ? b : peer);
        if (z > n) {
            rb_log("corvane: rb choose_load raise %u→%u (agreed=%u hc_iv=%u hc_dense=%u peer_resolved=%u)\n", n, z,
                   agreed ? g_rbh.agreed_through : 0, hc_iv, dense ? x : 0, peer);
            n = z;
        }
    }
    const uint32_t frontier = knet_rb_resolved_through(g_rbh.rb);
    // During the holdoff the raise was skipped, and the ceiling is also held down to what the
    // session has committed.
    if (holdoff && frontier != 0 && frontier < n) {
        rb_log("corvane: rb choose_load clamp %u→%u (commit frontier; tip-hold agreed holdoff)\n", n, frontier);
        n = frontier;
    }
    // When the gate objects to n, the ceiling falls back to the higher of our confirmed grid tick
    // and the peer's mark, but it is not raised here.
    if (peer_resolved_gate_blocks(n)) {
        const uint32_t c = hc_iv > peer ? hc_iv : peer;
        if (c < n) {
            rb_log("corvane: rb choose_load clamp %u→%u (peer RESOLVED; hc_iv=%u)\n", n, c, hc_iv);
            n = c;
        }
    }
    // Tick 0 is excluded first because m - 1 would wrap.
    const bool media = m != 0 && rb_want_heal_kf(m, m - 1);
    if (m != 0) {
        // The walk starts below the mismatch, since the state at the mismatch is already in doubt.
        uint32_t s = n < m - 1 ? n : m - 1;
        uint32_t span = kWalkSpan;
        if (media) {
            if (n < m - 1) {
                if (g_rbh.media_kf_raise_logged != int64_t(m)) {
                    g_rbh.media_kf_raise_logged = m;
                    rb_log("corvane: rb choose_load MEDIA-KF raise walk %u→%u (mismatch=%u agreed=%u hc_iv=%u)\n", s,
                           m - 1, m, agreed ? g_rbh.agreed_through : 0, hc_iv);
                }
                // A media heal ignores the ceiling and starts right below the mismatch; qualifies
                // has extra rules for media snapshots.
                s = m - 1;
            }
            span = kMediaWalkSpan;
        }
        // If the ceiling lies below the oldest snapshot there is nothing to walk, and the
        // fallbacks get their turn even with an agreed span.
        if (media || n >= oldest) {
            const uint32_t low_span = media ? (m >= span ? m - span : 0) : (s >= span ? s - span : 0);
            const uint32_t low = oldest > low_span ? oldest : low_span;
            // The lower end may be 0, where t >= low holds for every unsigned value; the check for
            // tick 0 in the body is what ends the loop.
            for (uint32_t t = s; t >= low; --t) {
                if (qualifies(t, x, media)) {
                    *load = t;
                    return true;
                }
                if (t == 0)
                    break;
            }
            // With an agreed span and no qualifying tick, a refusal is preferred to the fallbacks,
            // which could pick a snapshot the peer does not share.
            if (agreed && !media)
                return false;
        }
    }
    if (media && media_fallback(m, load))
        return true;
    return plain_fallback(m, load);
}

// Returns 1 if a held tip was extended or a new episode started, and 0 if the request was refused
// or put off. The early gates look at the mismatch; the later ones look at the load, which several
// steps may have moved in between.
int psx_netplay_rb_begin_rewind(uint32_t mismatch, int seat)
{
    KNetRb* rb = g_rbh.rb;
    if (!rb_running())
        return 0;
    RbMedia& md = g_rbh.media;
    if (g_rbh.platform_accepted_fork != 0 && mismatch == g_rbh.platform_accepted_fork) {
        log_once(&s_media_logged, int64_t(mismatch) << 8 | 1,
                 "corvane: rb begin REFUSED mismatch=%u — platform fork already accepted\n", mismatch, 0, 0, 0, 0);
        md.request_heal = 0;
        return 0;
    }
    if (knet_rb_is_active(rb)) {
        // A running episode gets the chance to absorb the new mismatch before anything else is
        // considered.
        if (psx_netplay_rb_tip_extend(mismatch, seat))
            return 1;
        if (knet_rb_is_tip_holding(rb)) {
            const int corr = knet_rb_get_corrected_slot(rb);
            // The same seat, or one unknown on either side, leaves the held tip in place. Only a
            // clearly different seat makes it commit early and give way.
            if (seat < 0 || corr < 0 || seat == corr) {
                psx_netplay_rb_tip_hold_block_quiet(1);
                return 0;
            }
            rb_log("corvane: rb tip-hold yield different seat corr=%d edge_slot=%d mismatch=%u — tip-hold commit\n",
                   corr, seat, mismatch);
            finalize_tip_hold();
        }
        // Asked again because the hold may just have been finalized; only an idle session can take
        // a new episode.
        if (knet_rb_is_active(rb))
            return 0;
        rb_log("corvane: rb tip-hold yielded — begin fresh episode mismatch=%u slot=%d\n", mismatch, seat);
    }
    const uint32_t live = rb_live_tick();
    uint32_t resolved = 0;
    // Takes every queued resolved message first, so that the choice of the load works on the state
    // they leave behind.
    while (knet_session_take_rb_resolved(rb_session(), &resolved))
        apply_peer_resolved(resolved);
    const bool chain = g_rbh.ownership_chain != 0;
    rb_in_fmv_defer_rewind_window();
    // In lockstep only an ownership chain or a keyframe heal with a concrete cause may go on.
    if (rb_in_fmv_lockstep_window() && !chain &&
        !(rb_media_kf_on() && (md.kf_episode || md.request_heal || md.heal_kf || g_rbh.post_fmv_platform_nondet))) {
        // Written out instead of calling log_once because the line takes a string, and log_once
        // passes only numbers.
        if (s_media_logged != (int64_t(mismatch) << 8 | 2)) {
            s_media_logged = int64_t(mismatch) << 8 | 2;
            rb_log("corvane: rb begin REFUSED mismatch=%u — FMV lockstep (no tip episode; admit waits for wire)%s\n",
                   mismatch, g_rbh.fmv_unmatched_desync ? " [DESYNC hold]" : "");
        }
        return 0;
    }
    if (rb_fmv_tick_unsafe_for_episode(mismatch) && !rb_media_kf_on()) {
        log_once(&s_media_logged, int64_t(mismatch) << 8 | 3,
                 "corvane: rb begin REFUSED mismatch=%u — FMV media-range (lo=%u hi=%u settle_until=%u; no episode "
                 "into media)\n",
                 mismatch, md.media_lo, md.media_hi, g_rbh.fmv_settle_until, 0);
        return 0;
    }
    if (live < g_rbh.rewind_cooldown_until && !chain && !md.request_heal && !g_rbh.post_fmv_platform_nondet) {
        // Keyed on the live tick, so this line can appear once per tick during a cooldown.
        log_once(&s_cooldown_logged, live,
                 "corvane: rb begin COOLDOWN mismatch=%u sim=%u until=%u streak=%u\n", mismatch, live,
                 g_rbh.rewind_cooldown_until, g_rbh.bl_mismatch_streak, 0);
        return 0;
    }
    const uint32_t cap = g_rbh.bl_fork_cap;
    const uint32_t floor = g_rbh.peer_nack_floor;
    uint32_t load = 0;
    // The lower of fork cap and mismatch bounds the search. With mismatch 200 and cap 150 it looks
    // for a load as if the divergence were at 150.
    bool ok = choose_load_tick_inner(cap != 0 && cap < mismatch ? cap : mismatch, &load);
    if (ok && cap != 0) {
        if (floor != 0 && load <= floor) {
            rb_log("corvane: rb choose_load refuse load=%u ≤ peer NACK floor %u (fork cap %u — no mutually-loadable "
                   "snap)\n",
                   load, floor, cap);
            ok = false;
        } else if (load >= cap) {
            rb_log("corvane: rb choose_load refuse load=%u ≥ fork cap %u (no provably-safe snap below the mismatched "
                   "baseline)\n",
                   load, cap);
            ok = false;
        } else {
            rb_log("corvane: rb choose_load bisect load=%u (< fork cap %u)\n", load, cap);
        }
    } else if (ok && floor != 0 && load <= floor) {
        rb_log("corvane: rb choose_load refuse load=%u ≤ peer NACK floor %u\n", load, floor);
        ok = false;
    }
    if (!ok)
        return refuse_no_snap(mismatch, seat);
    const uint32_t v = g_rbh.peer_resolved_through;
    if (!chain && v > load && v < mismatch) {
        // Moves the load up to the newest snapshot the peer has resolved past. With load 96, peer
        // mark 104 and mismatch 108 it tries 104 down to 97 and keeps 96 if none is held above the
        // floor.
        for (uint32_t t = mismatch - 1 < v ? mismatch - 1 : v; t > load; --t)
            if (has_snap(t) && above_floor(t)) {
                rb_log("corvane: rb begin raise load %u→%u (peer_resolved=%u — avoid zombie load)\n", load, t, v);
                load = t;
                break;
            }
    }
    const uint32_t u = g_rbh.peer_ahead_force_load;
    // The forced tick needs a snapshot, or has to be exactly the end of the agreed span.
    const bool forced = u != 0 && u < mismatch && above_floor(u) &&
                        (has_snap(u) || (g_rbh.agreed_valid && u == g_rbh.agreed_through));
    if (forced) {
        rb_log("corvane: rb begin peer-ahead force load %u→%u\n", load, u);
        load = u;
    }
    // Comes after the peer-ahead choice and so overrides it: a chain resumes right before the
    // mismatch, without a snapshot if ownership_skip_snap allows that.
    if (chain && mismatch != 0 && (g_rbh.ownership_skip_snap || has_snap(mismatch - 1))) {
        rb_log("corvane: rb ownership force load %u→%u (chain tip; skip-snap=%d)\n", load, mismatch - 1,
               int(g_rbh.ownership_skip_snap));
        load = mismatch - 1;
    }
    // An episode never starts from a point it cannot replay from: a fork older than the input
    // history is left to the digest watch (and its keep-live end), not replayed on guessed rows.
    if (!rb_replay_rows_held(load, live)) {
        log_once(&s_reach_logged, int64_t(load) << 32 | mismatch,
                 "corvane: rb begin REFUSED mismatch=%u load=%u live=%u — the inputs after the load are no longer "
                 "held (history=%u)\n",
                 mismatch, load, live, kQvoIhWindow, 0);
        return 0;
    }
    const uint32_t commit_frontier = knet_rb_resolved_through(rb);
    // The load may have been raised or forced since the ceiling was clamped, so the commit
    // frontier is checked again on the final value.
    if (rb_tip_holdoff_active() && commit_frontier != 0 && commit_frontier < load) {
        // The lowest bit of the key tells this deferral from the one below, which shares the same
        // memory.
        log_once(&s_defer_logged, int64_t(load) << 1,
                 "corvane: rb begin DEFER mismatch=%u load=%u frontier=%u — tip-hold agreed holdoff\n", mismatch, load,
                 commit_frontier, 0, 0);
        return 0;
    }
    if (peer_resolved_gate_blocks(load)) {
        const uint32_t xr = g_rbh.b.hc ? qvo_hc_resolved_through(g_rbh.b.hc) : 0;
        const uint32_t hc_floor = xr != 0 && rb_hc_confirmed(xr) ? xr : 0;
        // Our own confirmed mark can overrule the gate: the start is put off only if that mark
        // lies below the load.
        if (hc_floor < load) {
            log_once(&s_defer_logged, int64_t(load) << 1 | 1,
                     "corvane: rb begin DEFER mismatch=%u load=%u frontier=%u hc_floor=%u — peer RESOLVED\n", mismatch,
                     load, g_rbh.peer_resolved_through, hc_floor, 0);
            return 0;
        }
    }
    flush_refusal_summary();
    // After the summary is out, -1 makes the next refusal print in full, even for the same
    // mismatch.
    g_rbh.refuse_last_mismatch = -1;
    if (rb_fmv_tick_unsafe_for_episode(load) || rb_fmv_tick_unsafe_for_episode(mismatch)) {
        if (!rb_media_kf_on()) {
            rb_log("corvane: rb begin REFUSED mismatch=%u load=%u — FMV media-range load (lo=%u hi=%u settle_until=%u)\n",
                   mismatch, load, md.media_lo, md.media_hi, g_rbh.fmv_settle_until);
            return 0;
        }
        // A forced load may have come this far without a snapshot; a keyframe episode cannot do
        // without one.
        if (!has_snap(load)) {
            rb_log("corvane: rb begin REFUSED mismatch=%u load=%u — MEDIA-KF needs snap at load\n", mismatch, load);
            return 0;
        }
    }
    uint32_t target = knet_rb_suggest_target(rb, mismatch, live);
    if (target < load)
        target = load;
    bool chain_raised = false;
    if (chain && target < g_rbh.ownership_chain_frontier) {
        target = g_rbh.ownership_chain_frontier;
        chain_raised = true;
    }
    // Runs after the chain raise so that the cap wins: with load 100 the target is at most 104.
    // The chain and the force request are used up here.
    if (forced) {
        if (target > load + kPeerAheadDepth) {
            rb_log("corvane: rb begin peer-ahead light CAP target %u→%u (load=%u depth=%u)\n", target,
                   load + kPeerAheadDepth, load, kPeerAheadDepth);
            target = load + kPeerAheadDepth;
        }
        g_rbh.ownership_chain = 0;
        g_rbh.ownership_chain_frontier = 0;
        g_rbh.peer_ahead_light_episode = 1;
        g_rbh.peer_ahead_force_load = 0;
    }
    // Bounds the replay for all paths, chains included: load 100 and target 140 become 124.
    if (target > load + kMaxSpan) {
        rb_log("corvane: rb begin SPAN CAP mismatch=%u load=%u target %u→%u (max_span=%u)%s\n", mismatch, load, target,
               load + kMaxSpan, kMaxSpan, chain_raised ? " ownership-chain" : "");
        target = load + kMaxSpan;
    }
    bool heal_kf = false;
    if (md.request_heal && rb_post_fmv_heal_eligible()) {
        // Counts heals in a row for one mismatch; another mismatch starts again at 1. The fourth
        // for the same tick gives up instead of starting an episode.
        if (mismatch == md.heal_loop_fork) {
            ++md.heal_loop_count;
        } else {
            md.heal_loop_fork = mismatch;
            md.heal_loop_count = 1;
        }
        if (md.heal_loop_count >= kHealStormLoops) {
            rb_log("corvane: rb DESYNC — post-FMV heal loop storm fork=%u (%u×) — tip+1 platform nondet; keep-live "
                   "KF stream, cooldown %u ticks\n",
                   mismatch, md.heal_loop_count, kDesyncCooldown);
            md.request_heal = 0;
            md.heal_kf = 0;
            rb_post_fmv_platform_nondet_enter(0, mismatch, live, "heal loop storm");
            const uint32_t until = live + kDesyncCooldown;
            // The cooldown is only extended: at live tick 1000 it ends at 1600, unless a later end
            // was already set.
            if (g_rbh.rewind_cooldown_until < until)
                g_rbh.rewind_cooldown_until = until;
            g_rbh.promote_sweep = 1;
            rb_log("corvane: rb rewind cooldown until sim=%u (%s)\n", g_rbh.rewind_cooldown_until,
                   "DESYNC post-FMV heal loop storm");
            return 0;
        }
        if (target == load)
            rb_log("corvane: rb begin post-FMV heal KF apply-only load=%u mismatch=%u loop=%u\n", load, mismatch,
                   md.heal_loop_count);
        else
            rb_log("corvane: rb begin post-FMV heal KF CAP target %u→%u (apply-only; mismatch=%u load=%u loop=%u)\n",
                   target, load, mismatch, load, md.heal_loop_count);
        // Target equals load, so the snapshot is applied and no tick is replayed after it. The
        // chain is dropped as well, since its frontier no longer fits this target.
        target = load;
        heal_kf = true;
        md.heal_kf = 1;
        md.heal_fork_tick = mismatch;
        md.request_heal = 0;
        g_rbh.ownership_chain = 0;
    }
    return start_episode(mismatch, seat, load, target, heal_kf);
}
