// Media lockstep: while a movie plays (24-bit display, MDEC decoding or an XA stream) a replay does
// not reproduce the guest tick for tick, so remote input is not invented, rewinds are deferred or
// carried by a media keyframe (the host's load-tick snapshot installed on the peer), and after the
// movie lockstep holds until both cores confirm equal digests. When they never do, a desync hold
// keeps invention off and a post-media heal streams keyframes from the host.
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_proto.h"
#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/state/psx_netplay_snap.h"

namespace {

constexpr uint32_t kSettleTicks = 24;
// Counted from the movie's end: lockstep is not released before the minimum, even with matching
// digests, and is not held past the maximum. A movie ending at 1000 gives 1180 and 1300.
constexpr uint32_t kLockstepMin = 180;
constexpr uint32_t kLockstepMax = 300;
// The tests ask for a streak greater than this, so 16 confirmed ticks are needed. kConfirmShown is
// that same count for the logs.
constexpr uint32_t kReleaseStreak = 15;
constexpr uint32_t kConfirmShown = 16;
constexpr uint32_t kUnmatchedGrace = 128;
constexpr uint32_t kDesyncHoldTicks = 600;
constexpr uint32_t kStreamRides = 6;
constexpr uint32_t kHeartbeatTicks = 32;
constexpr uint32_t kHealLoopsMax = 4;
constexpr uint8_t kStateKindKeyframe = 3;

// Without a session the tick reads 0, so a nonzero limit counts as still ahead.
uint32_t live() { return rb_session() ? rb_live_tick() : 0; }

// There is no timer; the queries call this. A hold armed at tick 1000 ends at the first query from
// 1600 on, unless the platform nondeterminism flag is set, which keeps it open.
void expire_desync_hold()
{
    const RbMedia& md = g_rbh.media;
    if (g_rbh.fmv_unmatched_desync && !g_rbh.post_fmv_platform_nondet && live() >= md.desync_arm_sim + kDesyncHoldTicks)
        rb_clear_fmv_desync_hold("invent-hold expired (no rematch)");
}

// The window closes at the latest of three limits. A movie seen from 500 whose end is noticed at
// 801 gets media_hi = 801 and a settle limit of 825, so ticks 500 to 825 count, both ends
// included. With no movie recorded the answer is false.
bool in_media_window(uint32_t t)
{
    const RbMedia& md = g_rbh.media;
    if (md.media_hi == 0 && g_rbh.fmv_media_end_sim == 0)
        return false;
    uint32_t end = md.media_hi + kSettleTicks;
    if (g_rbh.fmv_settle_until > end)
        end = g_rbh.fmv_settle_until;
    if (g_rbh.fmv_media_end_sim + kSettleTicks > end)
        end = g_rbh.fmv_media_end_sim + kSettleTicks;
    return t >= md.media_lo && t <= end;
}

// Ends the waiting phase but leaves a tail in which input is still not invented, through
// fmv_lockstep_until. That limit is raised, not lowered. An unmatched release gets a tail of at
// least kUnmatchedGrace ticks and also arms the desync hold.
void release_lockstep(uint32_t sim, uint32_t h, bool unmatched, const char* suffix)
{
    RbMedia& md = g_rbh.media;
    uint32_t until = sim + kRbUnlockGraceTicks;
    if (unmatched && sim + kUnmatchedGrace > until)
        until = sim + kUnmatchedGrace;
    if (g_rbh.fmv_lockstep_until < until)
        g_rbh.fmv_lockstep_until = until;
    g_rbh.promote_sweep = 1;
    md.lockstep_released = 1;
    if (unmatched) {
        g_rbh.fmv_unmatched_desync = 1;
        md.desync_arm_sim = sim;
        // The cooldown covers the same 600 ticks as the hold: an unmatched release at 1300 blocks
        // rewinds until 1900, unless a later limit is already set.
        const uint32_t cd = sim + kDesyncHoldTicks;
        if (g_rbh.rewind_cooldown_until < cd)
            g_rbh.rewind_cooldown_until = cd;
        rb_log("corvane: rb rewind cooldown until sim=%u (%s)\n", g_rbh.rewind_cooldown_until,
               "FMV lockstep MAX unmatched (cores never confirmed)");
        rb_log("corvane: rb DESYNC — FMV lockstep MAX unmatched sim=%u streak=%u cap=%u — invent/begin held until cores "
               "rematch (confirm=%u) or invent-hold expires (+%u ticks) / netplay save\n",
               sim, md.core_match_streak, h, kConfirmShown, kDesyncHoldTicks);
    }
    rb_log("corvane: rb FMV lockstep RELEASE sim=%u streak=%u cap=%u dense_until=%u (unlock_grace=%u; promote_sweep%s; "
           "%s)\n",
           sim, md.core_match_streak, h, g_rbh.fmv_lockstep_until, kRbUnlockGraceTicks, suffix,
           unmatched ? "DESYNC hold — invent off until rematch" : "invent off through unlock_grace");
}

// The streak of ticks both cores confirmed with equal digests grows by the ticks the digest store's
// watermark moved over since the last step (a first watermark after a break counts as one tick).
// The peer's digest of a tick arrives a round trip after the tick, and in lockstep the peers play in
// step: whether the last tick is already confirmed when a step looks is a race, so the streak
// follows the watermark rather than the last tick. True when the step saw confirmed ticks.
bool count_confirmed_ticks()
{
    RbMedia& md = g_rbh.media;
    const QvoHashConfirm* hc = g_rbh.b.hc;
    uint32_t mt = 0, ml = 0, mp = 0;
    const uint32_t through = qvo_hc_resolved_through(hc);
    // No agreement yet, an open mismatch or a watermark that moved backwards breaks the streak.
    // Here just the seen flag is cleared; the caller zeroes the count.
    if (!hc || !hc->agreed_valid || qvo_hc_peek_mismatch(hc, &mt, &ml, &mp) ||
        (md.core_match_seen && through < md.core_match_through)) {
        md.core_match_seen = 0;
        return false;
    }
    // A watermark moving from 1000 to 1003 adds 3. One that stands still adds 0 yet returns true,
    // so waiting for the peer's digest does not break the streak.
    if (!md.core_match_seen)
        ++md.core_match_streak;
    else
        md.core_match_streak += through - md.core_match_through;
    md.core_match_through = through;
    md.core_match_seen = 1;
    return true;
}

// Returns a malloc copy the caller owns, or null when memory runs out.
uint8_t* copy_blob(const uint8_t* blob, size_t bytes)
{
    uint8_t* c = static_cast<uint8_t*>(std::malloc(bytes));
    if (c)
        std::memcpy(c, blob, bytes);
    return c;
}

// Makes the bytes both the pin and the ring entry of tick n. The old pin is freed first, so the
// bytes must not lie in it, and a failure leaves no pin behind.
bool install_media_kf_bytes(uint32_t n, const uint8_t* blob, size_t bytes)
{
    rb_free_pin();
    if (!blob || bytes == 0)
        return false;
    // Two copies, because the pin and the ring each own and free their buffer.
    uint8_t* pin = copy_blob(blob, bytes);
    uint8_t* ring = copy_blob(blob, bytes);
    if (!pin || !ring) {
        std::free(pin);
        std::free(ring);
        return false;
    }
    g_rbh.pin_data = pin;
    g_rbh.pin_size = bytes;
    g_rbh.pin_tick = n;
    g_rbh.pin_valid = 1;
    // The ring takes over the buffer on success; on failure it is freed here. The keyframe still
    // counts as ready, since a keyframe episode loads from the pin.
    if (!qvo_snap_ring_store(g_rbh.snaps, n, ring, bytes))
        std::free(ring);
    g_rbh.media.kf_ready = 1;
    return true;
}

// Uses the host's own snapshot of n as the keyframe. The peeked bytes belong to the ring, and the
// install stores to that same tick, so it works from a private copy that is freed afterwards.
bool media_kf_seal_local(uint32_t n)
{
    size_t size = 0;
    const uint8_t* blob = netplay_snap_ring_peek_container(g_rbh.snaps, n, &size);
    if (!blob || size == 0)
        return false;
    uint8_t* own = copy_blob(blob, size);
    if (!own)
        return false;
    const bool ok = install_media_kf_bytes(n, own, size);
    std::free(own);
    return ok;
}

}  // namespace

// Clearing kf_ready makes try_apply_pending_load wait, and clearing the other two makes the host
// step start again from its probe.
void rb_media_kf_become()
{
    RbMedia& md = g_rbh.media;
    md.kf_episode = 1;
    md.kf_ready = md.kf_host_armed = md.kf_sending = 0;
}

// Advances the movie state from the live tick: playing, just ended, waiting for matching digests,
// released. The queries call it before they answer, so it can run several times in a tick and has
// to tolerate that.
void rb_fmv_tick_settle()
{
    if (!rb_session())
        return;
    RbMedia& md = g_rbh.media;
    const uint32_t sim = rb_live_tick();
    if (rb_media_active()) {
        if (!md.was_in_fmv) {
            md.was_in_fmv = 1;
            md.media_lo = sim;
            rb_log("corvane: rb FMV rewind-defer ON (depth24/mdec; no invent)\n");
            // A tip hold still open when the movie starts is committed now instead of being
            // carried into playback.
            if (knet_rb_is_tip_holding(g_rbh.rb)) {
                rb_log("corvane: rb FMV mid TipHold — tip-hold commit through=%u\n", knet_rb_get_target_tick(g_rbh.rb));
                rb_phase_hooks().commit_tip_hold();
            }
        }
        // The range grows in both directions because the live tick can move back after a rewind. A
        // lower bound of 0 means unset.
        if (md.media_hi < sim)
            md.media_hi = sim;
        if (md.media_lo == 0 || md.media_lo > sim)
            md.media_lo = sim;
        if (sim % kHeartbeatTicks == 0 && md.last_heartbeat_tick != sim) {
            md.last_heartbeat_tick = sim;
            const PsxNetMediaTrace m = np_machine_media_trace();
            rb_log("corvane: rb FMV media sim=%u depth24=%d mdec=%d xa=%d fmv_pend=%d cd_reading=%d mode=%02x "
                   "present_pend=%d\n",
                   sim, m.depth24, m.mdec_recent, m.xa, m.fmv_pending, m.reading, m.mode, m.present_pending);
        }
        return;
    }
    // The first step after playback stops. An end at 1000 sets the settle limit to 1024 and the
    // first lockstep limit to 1180, and the streak starts from nothing.
    if (md.was_in_fmv) {
        g_rbh.fmv_media_end_sim = sim;
        md.was_in_fmv = 0;
        md.core_match_streak = 0;
        md.lockstep_released = 0;
        if (md.media_hi < sim)
            md.media_hi = sim;
        g_rbh.fmv_settle_until = sim + kSettleTicks;
        g_rbh.fmv_lockstep_until = sim + kLockstepMin;
        if (g_rbh.b.hc)
            qvo_hc_prime_after(g_rbh.b.hc, sim);
        // Marking the end tick as already seen lets the first move of the watermark count in full:
        // 1000 to 1003 gives 3, not 1.
        md.core_match_through = sim;
        md.core_match_seen = 1;
        rb_log("corvane: rb FMV settle until sim=%u invent_hold=%u dense_lockstep min=%u max=%u confirm=%u (no invent "
               "through lockstep MIN — covers loading tip+1; hc primed)\n",
               sim + kSettleTicks, sim + kLockstepMin, sim + kLockstepMin, sim + kLockstepMax, kConfirmShown);
    }
    // Nothing below applies before a first movie has ended. The second test keeps repeated calls
    // within one tick from counting or logging twice.
    const uint32_t end = g_rbh.fmv_media_end_sim;
    if (end == 0 || md.last_settled_tick == int64_t(sim))
        return;
    md.last_settled_tick = sim;
    if (!count_confirmed_ticks()) {
        md.core_match_streak = 0;
        if (md.lockstep_released)
            return;
    }
    // After release the streak is still followed, because a later run of matching ticks is what
    // ends the desync hold or the heal period early.
    if (md.lockstep_released) {
        if (g_rbh.fmv_unmatched_desync && md.core_match_streak > kReleaseStreak) {
            char why[64];
            std::snprintf(why, sizeof why, "cores rematched streak=%u sim=%u", md.core_match_streak, sim);
            rb_clear_fmv_desync_hold(why);
        }
        if (md.heal_sticky_until != 0 && md.core_match_streak > kReleaseStreak) {
            // Matching ticks before the recorded fork say nothing about the fork itself, so the
            // heal period ends early only once play has passed it.
            if (md.heal_fork_tick == 0 || md.heal_fork_tick < sim) {
                md.heal_sticky_until = md.heal_fork_tick = md.heal_loop_fork = md.heal_loop_count = 0;
                char why[64];
                std::snprintf(why, sizeof why, "cores rematched streak=%u sim=%u", md.core_match_streak, sim);
                rb_log("corvane: rb post-FMV heal sticky cleared (%s)\n", why);
            } else if (md.last_extend_log_tick != sim) {
                md.last_extend_log_tick = sim;
                rb_log("corvane: rb post-FMV heal sticky hold (tip rematch sim=%u fork=%u — need walk past fork before "
                       "clear)\n",
                       sim, md.heal_fork_tick);
            }
        }
        return;
    }
    if (sim < end + kLockstepMin)
        return;
    const uint32_t h = end + kLockstepMax;
    // Enough matching ticks release lockstep at once between the minimum and the cap, and still
    // count as a match at the cap itself.
    if (md.core_match_streak > kReleaseStreak) {
        release_lockstep(sim, h, false, sim < h ? "; cores matched" : "; MAX");
        return;
    }
    // Extends by one tick at a time, so a match takes effect on the next step: at 1200 with the
    // cap at 1300 the limit becomes 1201.
    if (sim < h) {
        const uint32_t until = h < sim + 1 ? h : sim + 1;
        if (g_rbh.fmv_lockstep_until < until)
            g_rbh.fmv_lockstep_until = until;
        if (md.last_extend_log_tick != sim) {
            md.last_extend_log_tick = sim;
            rb_log("corvane: rb FMV lockstep EXTEND until=%u sim=%u streak=%u (waiting core confirm)\n",
                   g_rbh.fmv_lockstep_until, sim, md.core_match_streak);
        }
        return;
    }
    release_lockstep(sim, h, true, "; MAX unmatched");
}

// Reports whether remote input must not be invented. It advances the movie state and expires an
// old hold first, so the answer fits the current tick. The heal period counts just while the
// remote lead is positive.
bool rb_in_fmv_lockstep_window()
{
    rb_fmv_tick_settle();
    expire_desync_hold();
    return rb_media_active() || g_rbh.fmv_unmatched_desync ||
           (g_rbh.media.heal_sticky_until != 0 && live() < g_rbh.media.heal_sticky_until &&
            psx_netplay_remote_lead() > 0) ||
           live() < g_rbh.fmv_lockstep_until;
}

// During playback, rewinds are put off only when keyframes are unavailable to carry them.
// Afterwards the settle limit and the desync hold defer them in either case.
bool rb_in_fmv_defer_rewind_window()
{
    rb_fmv_tick_settle();
    expire_desync_hold();
    if (rb_media_active())
        return !rb_media_kf_on();
    return g_rbh.fmv_unmatched_desync || live() < g_rbh.fmv_settle_until;
}

bool rb_fmv_tick_unsafe_for_episode(uint32_t t)
{
    if (rb_media_active() || g_rbh.fmv_unmatched_desync)
        return true;
    return in_media_window(t);
}

// Decides whether an episode should carry a keyframe. Movie state or a window around t is enough,
// as is an explicit request or a preferred tick that falls inside the window.
bool rb_want_heal_kf(uint32_t prefer, uint32_t t)
{
    if (!rb_media_kf_on())
        return false;
    if (rb_media_active() || g_rbh.fmv_unmatched_desync || in_media_window(t))
        return true;
    return g_rbh.media.request_heal || g_rbh.media.heal_kf || rb_fmv_tick_unsafe_for_episode(prefer);
}

// Ends the hold together with the platform state and the rewind cooldown. Clearing the hold alone
// would leave rewinds blocked by the cooldown that release_lockstep armed beside it.
void rb_clear_fmv_desync_hold(const char* reason)
{
    RbMedia& md = g_rbh.media;
    g_rbh.fmv_unmatched_desync = 0;
    md.desync_arm_sim = 0;
    if (g_rbh.post_fmv_platform_nondet || md.platform_keep_tick || md.platform_kf_next_sim ||
        md.platform_kf_stream_count) {
        rb_log("corvane: rb platform nondet cleared (%s)\n", reason ? reason : "FMV DESYNC invent-hold cleared");
        g_rbh.post_fmv_platform_nondet = 0;
        md.platform_keep_tick = md.platform_kf_next_sim = md.platform_kf_stream_count = 0;
    }
    rb_log("corvane: rb FMV DESYNC invent-hold cleared (%s)\n", reason ? reason : "?");
    rb_clear_rewind_cooldown(reason ? reason : "?");
}

// Remembers recent keyframe checksums, one entry per tick: a known tick is updated in place,
// otherwise the new entry takes the head slot and overwrites the oldest once the table is full.
void rb_media_crc_note(uint32_t tick, uint64_t bytes, uint32_t checksum)
{
    RbMedia& md = g_rbh.media;
    for (uint32_t i = 0; i < md.crc_n; ++i) {
        // Walks from newest to oldest. Adding the table size first keeps the index from going
        // below zero when the head is 0, where the newest entry sits in the last slot.
        RbMediaCrc& e = md.crc[(md.crc_head + kRbMediaCrcEntries - 1 - i) % kRbMediaCrcEntries];
        if (e.tick == tick) {
            e.bytes = bytes;
            e.checksum = checksum;
            return;
        }
    }
    md.crc[md.crc_head] = RbMediaCrc{tick, bytes, checksum};
    md.crc_head = (md.crc_head + 1) % kRbMediaCrcEntries;
    if (md.crc_n < kRbMediaCrcEntries)
        ++md.crc_n;
}

// Says whether the tick is still remembered; older ticks drop out as new ones overwrite them.
bool rb_media_crc_lists(uint32_t tick)
{
    const RbMedia& md = g_rbh.media;
    for (uint32_t i = 0; i < md.crc_n; ++i)
        if (md.crc[(md.crc_head + kRbMediaCrcEntries - 1 - i) % kRbMediaCrcEntries].tick == tick)
            return true;
    return false;
}

// Moves the keyframe exchange on by one stage per call: probe the peer with size and checksum,
// wait for its reply, then seal the local copy or send the whole container. It runs on seat 0
// alone and stops once the keyframe is ready.
void rb_media_kf_host_step()
{
    RbMedia& md = g_rbh.media;
    KNetRb* rb = g_rbh.rb;
    KNetSession* s = rb_session();
    if (!md.kf_episode || !knet_rb_is_active(rb) || md.kf_ready || rb_local_seat() != 0 || !s)
        return;
    // The state channel may be busy with another transfer, so the exchange waits unless the
    // transfer is its own.
    if (knet_session_state_busy(s) && !md.kf_sending)
        return;
    const uint32_t n = knet_rb_get_load_tick(rb);
    size_t bytes = 0;
    const uint8_t* blob = netplay_snap_ring_peek_container(g_rbh.snaps, n, &bytes);
    // A missing snapshot is not a failure: the step tries again on later calls and logs once per
    // tick.
    if (!blob) {
        if (md.kf_no_snap_logged_tick != rb_live_tick()) {
            md.kf_no_snap_logged_tick = rb_live_tick();
            rb_log("corvane: rb MEDIA-KF host — no snap at load=%u\n", n);
        }
        return;
    }
    const uint32_t bios = g_rbh.b.integrity_bios ? *g_rbh.b.integrity_bios : 0;
    const uint32_t entry = g_rbh.b.integrity_entry ? *g_rbh.b.integrity_entry : 0;
    // Zero in either integrity value is treated as unset, and the episode ends before a container
    // is offered.
    if (bios == 0 || entry == 0) {
        rb_log("corvane: rb MEDIA-KF host — integrity unset (bios=%08x entry=%08x)\n", bios, entry);
        abort_episode("MEDIA-KF integrity unset");
        return;
    }
    char reason[128] = "";
    if (g_np_machine && g_np_machine->check_state &&
        !g_np_machine->check_state(blob, bytes, reason, sizeof reason)) {
        rb_log("corvane: rb MEDIA-KF host — snap reject load=%u — %s\n", n, reason[0] ? reason : "unknown");
        abort_episode("MEDIA-KF snap integrity reject");
        return;
    }
    if (!md.kf_host_armed) {
        const uint32_t checksum = knet_checksum(blob, bytes);
        // Armed only if the session accepts the probe; otherwise the next call probes again.
        if (knet_session_state_probe(s, kStateKindKeyframe, 0, uint32_t(bytes), checksum) == 0) {
            md.kf_host_armed = 1;
            rb_log("corvane: rb MEDIA-KF probe load=%u bytes=%zu crc=%08x\n", n, bytes, checksum);
        }
        return;
    }
    if (md.kf_sending)
        return;
    int match = 0;
    if (!knet_session_state_probe_take_reply(s, &match))
        return;
    knet_session_state_probe_finish(s);
    // The peer lacks an identical snapshot, so the full bytes go out. If the transfer cannot
    // begin, disarming sends the next call back to the probe.
    if (match == 0) {
        if (knet_session_state_begin(s, kStateKindKeyframe, 0, blob, uint32_t(bytes)) != 0) {
            rb_log("corvane: rb MEDIA-KF begin FAILED load=%u\n", n);
            md.kf_host_armed = 0;
            return;
        }
        md.kf_sending = 1;
        // The host seals its own copy when the transfer starts, so its load can proceed from the
        // same bytes the peer is receiving.
        media_kf_seal_local(n);
        rb_log("corvane: rb MEDIA-KF transfer start load=%u bytes=%zu\n", n, bytes);
        return;
    }
    // Both sides already hold the same container, so nothing is sent and the match is recorded up
    // to n.
    if (media_kf_seal_local(n)) {
        if (md.peer_match_through < n)
            md.peer_match_through = n;
        rb_log("corvane: rb MEDIA-KF hash match load=%u — local pin sealed\n", n);
    }
}

// The receiving side of the probe. It answers 1 when the local container for the load tick has the
// same size and checksum and could be pinned; 0 leaves the host to send its copy.
int psx_netplay_rb_media_kf_probe_match(uint32_t bytes, uint32_t checksum)
{
    RbMedia& md = g_rbh.media;
    KNetRb* rb = g_rbh.rb;
    if (!md.kf_episode || !rb || !g_rbh.snaps)
        return 0;
    const uint32_t n = knet_rb_get_load_tick(rb);
    size_t size = 0;
    const uint8_t* blob = netplay_snap_ring_peek_container(g_rbh.snaps, n, &size);
    if (!blob || size != bytes || knet_checksum(blob, size) != checksum)
        return 0;
    rb_media_crc_note(n, size, checksum);
    if (!media_kf_seal_local(n))
        return 0;
    if (md.peer_match_through < n)
        md.peer_match_through = n;
    return 1;
}

// Returns 1 when the keyframe belongs to this episode, even if it was rejected or could not be
// installed, and 0 when no keyframe episode is running. A repeat after the keyframe is ready
// changes nothing.
int psx_netplay_rb_media_kf_on_ready(const uint8_t* blob, size_t bytes)
{
    RbMedia& md = g_rbh.media;
    KNetRb* rb = g_rbh.rb;
    if (!md.kf_episode || !rb)
        return 0;
    if (md.kf_ready)
        return 1;
    const uint32_t n = knet_rb_get_load_tick(rb);
    if (blob) {
        char reason[128] = "";
        if (g_np_machine && g_np_machine->check_state &&
            !g_np_machine->check_state(blob, bytes, reason, sizeof reason)) {
            rb_log("corvane: rb MEDIA-KF install reject load=%u bytes=%zu — %s\n", n, bytes, reason);
            md.kf_sending = 0;
            abort_episode("MEDIA-KF install integrity reject");
            return 1;
        }
        if (install_media_kf_bytes(n, blob, bytes))
            rb_log("corvane: rb MEDIA-KF installed load=%u bytes=%zu\n", n, bytes);
        else
            rb_log("corvane: rb MEDIA-KF install FAILED load=%u bytes=%zu\n", n, bytes);
    } else {
        // No bytes were passed, so the local snapshot of the load tick is used instead.
        media_kf_seal_local(n);
    }
    md.kf_sending = 0;
    return 1;
}

// Starts another keyframe episode from seat 0 while the machines still disagree after a movie. It
// needs an idle state channel and no running episode, and the next-tick limit spaces the attempts.
void rb_platform_kf_stream()
{
    RbMedia& md = g_rbh.media;
    KNetSession* s = rb_session();
    if (rb_local_seat() != 0 || !(g_rbh.post_fmv_platform_nondet || g_rbh.fmv_unmatched_desync) || !rb_media_kf_on() ||
        knet_rb_is_active(g_rbh.rb) || !s || knet_session_state_busy(s))
        return;
    const uint32_t e = rb_live_tick();
    if (e < md.platform_kf_next_sim)
        return;
    QvoHashConfirm* hc = g_rbh.b.hc;
    uint32_t mt = 0, ml = 0, mp = 0;
    // No open mismatch means nothing to heal for now; look again after the usual interval.
    if (hc && !qvo_hc_peek_mismatch(hc, &mt, &ml, &mp)) {
        md.platform_kf_next_sim = e + kRbKfStreamEveryTicks;
        return;
    }
    // Uses the mismatch tick, or the live tick when none is given, and at least 1 because 0 stands
    // for no fork.
    uint32_t fork = mt ? mt : (e ? e : 1);
    if (fork == g_rbh.platform_accepted_fork) {
        md.platform_kf_next_sim = e + kRbKfStreamEveryTicks;
        return;
    }
    uint32_t start = fork;
    // The same fork as before, so healing at that tick did not hold. The episode then starts from
    // the live tick: a fork at 1000 seen at 1040 starts at 1040.
    if (fork == md.heal_fork_tick || fork == md.platform_keep_tick + 1) {
        if (fork < e) {
            rb_log("corvane: rb KF stream ride host tip fork=%u→%u sim=%u (stale tip+1)\n", fork, e, e);
            start = e;
        }
        // The count rises before the test, so six repeats are streamed and the seventh accepts the
        // difference instead. The accepted tick is the later of the kept tick and the one before
        // the live tick.
        if (++md.platform_kf_stream_count > kStreamRides) {
            rb_log("corvane: rb KF stream CAP fork=%u count=%u sim=%u — accept platform tip+1\n", fork,
                   md.platform_kf_stream_count, e);
            const uint32_t keep = md.platform_keep_tick;
            rb_post_fmv_platform_accept(keep < e ? e - 1 : keep, fork, "KF stream limit at stale tip+1");
            return;
        }
    } else {
        md.platform_kf_stream_count = 0;
    }
    if (md.heal_loop_count < kHealLoopsMax || g_rbh.post_fmv_platform_nondet)
        md.request_heal = 1;
    md.heal_loop_count = 0;
    md.platform_kf_next_sim = e + kRbKfStreamEveryTicks;
    rb_log("corvane: rb KF stream begin fork=%u stream_mm=%u sim=%u (platform nondet; stream=%u)\n", fork, start, e,
           md.platform_kf_stream_count);
    rb_phase_hooks().begin_rewind(start, rb_players() > 1 ? 1 : 0);
}

// The queries the runtime, the host frame loop and the scheduler gates ask.
int psx_netplay_rb_fmv_media_active() { return rb_running() && rb_media_active() ? 1 : 0; }
int psx_netplay_rb_lockstep_no_invent() { return rb_running() && rb_in_fmv_lockstep_window() ? 1 : 0; }
int psx_netplay_rb_fmv_settle_active()
{
    if (!rb_running())
        return 0;
    // The state is advanced first, so a movie that has just ended already has its settle limit
    // when the tick is compared.
    rb_fmv_tick_settle();
    return rb_live_tick() < g_rbh.fmv_settle_until ? 1 : 0;
}
int psx_netplay_rb_fmv_desync_hold()
{
    expire_desync_hold();
    return g_rbh.fmv_unmatched_desync ? 1 : 0;
}
void psx_netplay_rb_clear_fmv_desync_hold(const char* reason)
{
    if (g_rbh.fmv_unmatched_desync)
        rb_clear_fmv_desync_hold(reason);
}
int psx_netplay_rb_fmv_defer_rewind() { return rb_running() && rb_in_fmv_defer_rewind_window() ? 1 : 0; }
int psx_netplay_rb_fmv_episode_unsafe(uint32_t tick)
{
    if (!rb_running())
        return 0;
    rb_fmv_tick_settle();
    // With keyframes on, no tick is reported unsafe, because the host's snapshot is installed
    // instead of relying on both sides reproducing the movie.
    return !rb_media_kf_on() && rb_fmv_tick_unsafe_for_episode(tick) ? 1 : 0;
}
int psx_netplay_rb_post_fmv_heal_eligible() { return rb_running() && rb_post_fmv_heal_eligible() ? 1 : 0; }
int psx_netplay_rb_post_fmv_heal_sticky()
{
    // Without a session there is no tick to compare, so a nonzero limit counts as still in force.
    const uint32_t until = g_rbh.media.heal_sticky_until;
    return rb_session() ? (rb_live_tick() < until ? 1 : 0) : (until != 0 ? 1 : 0);
}
// Files a request without starting an episode. After kHealLoopsMax loops further requests are
// ignored, except while the platform nondeterminism flag is set.
void psx_netplay_rb_request_post_fmv_heal_kf()
{
    RbMedia& md = g_rbh.media;
    if (!rb_post_fmv_heal_eligible() || (md.heal_loop_count >= kHealLoopsMax && !g_rbh.post_fmv_platform_nondet))
        return;
    md.request_heal = 1;
    rb_log("corvane: rb post-FMV heal KF requested (hc-fork / silent core fork; sticky_until=%u loop=%u platform=%d)\n",
           md.heal_sticky_until, md.heal_loop_count, int(g_rbh.post_fmv_platform_nondet));
}
// True in the tail after release, until fmv_lockstep_until is reached. Before release the same
// limit belongs to the lockstep wait and is not reported here.
int psx_netplay_rb_fmv_unlock_grace_active()
{
    return rb_session() && g_rbh.media.lockstep_released && rb_live_tick() < g_rbh.fmv_lockstep_until ? 1 : 0;
}
// True from the moment an active episode takes on a keyframe until that keyframe is pinned
// locally.
int psx_netplay_rb_media_kf_busy()
{
    return rb_running() && g_rbh.media.kf_episode && knet_rb_is_active(g_rbh.rb) && !g_rbh.media.kf_ready ? 1 : 0;
}
