// The heal after a movie whose replays the platforms do not reproduce alike: whether a divergence
// may still be healed by keyframes, the keep-live state that holds invention off and streams
// keyframes from the host while the platforms differ, and the acceptance of the fork that ends it.
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"

namespace {

constexpr uint32_t kHealStickyTicks = 300;
constexpr uint32_t kHealWindowTicks = 364;

}  // namespace

// The keyframe switch and running media veto everything. After that one of three grounds is
// enough: an unmatched divergence, the window after the movie, or the sticky period that
// rb_post_fmv_platform_nondet_enter opens and rb_post_fmv_platform_accept closes.
bool rb_post_fmv_heal_eligible()
{
    const RbMedia& md = g_rbh.media;
    if (!rb_media_kf_on() || rb_media_active())
        return false;
    if (g_rbh.fmv_unmatched_desync)
        return true;
    // The window ends at the later of two limits, and that tick still counts. With the movie's end
    // at 1000 and lockstep until 1320, the limits are 1364 and 1384, so 1384 wins. Without a
    // session there is no live tick to compare, and the window counts as open.
    if (g_rbh.fmv_media_end_sim != 0 && !md.lockstep_released) {
        uint32_t limit = g_rbh.fmv_media_end_sim + kHealWindowTicks;
        if (g_rbh.fmv_lockstep_until + kRbUnlockGraceTicks > limit)
            limit = g_rbh.fmv_lockstep_until + kRbUnlockGraceTicks;
        if (!rb_session() || rb_live_tick() <= limit)
            return true;
    }
    return rb_session() ? rb_live_tick() < md.heal_sticky_until : md.heal_sticky_until != 0;
}

// May run again during a hold: the sticky end and the lockstep end are only raised here, so a
// later call with an earlier tip cannot shorten them, while the loop count and the keyframe
// schedule start afresh.
void rb_post_fmv_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t l, const char* reason)
{
    RbMedia& md = g_rbh.media;
    g_rbh.post_fmv_platform_nondet = 1;
    const uint32_t at = l ? l : tip;
    if (tip != 0) {
        md.platform_keep_tick = tip;
        g_rbh.fmv_unmatched_desync = 1;
        md.desync_arm_sim = at ? at : 1;
        // Saturates when the sum wraps: tip 0xFFFFFFF0 plus 300 would give 284, a tick long past.
        const uint32_t sticky = tip + kHealStickyTicks < tip ? 0xFFFFFFFFu : tip + kHealStickyTicks;
        if (md.heal_sticky_until < sticky)
            md.heal_sticky_until = sticky;
        md.heal_fork_tick = fork ? fork : tip;
        rb_log("corvane: rb post-FMV heal sticky until sim=%u (fork=%u tip=%u — re-heal + invent hold)\n",
               md.heal_sticky_until, md.heal_fork_tick, tip);
        if (g_rbh.fmv_lockstep_until < md.heal_sticky_until)
            g_rbh.fmv_lockstep_until = md.heal_sticky_until;
    } else {
        // With no tip the pin and the lockstep end stay as they were, and only a known fork opens
        // a sticky period.
        g_rbh.fmv_unmatched_desync = 1;
        md.desync_arm_sim = at;
        if (fork != 0) {
            if (md.heal_sticky_until < fork + kHealStickyTicks)
                md.heal_sticky_until = fork + kHealStickyTicks;
            md.heal_fork_tick = fork;
            rb_log("corvane: rb post-FMV heal sticky until sim=%u (fork=%u tip=%u — re-heal + invent hold)\n",
                   md.heal_sticky_until, fork, tip);
        }
    }
    md.heal_loop_count = 0;
    // With at = 2000 the first streamed keyframe is due at 2016.
    md.platform_kf_next_sim = at + kRbKfStreamEveryTicks;
    md.request_heal = 0;
    md.heal_kf = 0;
    rb_clear_rewind_cooldown("platform nondet");
    rb_log("corvane: rb platform nondet keep-live pin=%u fork=%u live=%u — invent off until rematch; KF stream iv=%u "
           "(%s)\n",
           md.platform_keep_tick, fork, l, kRbKfStreamEveryTicks, reason);
}

void rb_post_fmv_platform_accept(uint32_t through, uint32_t fork, const char* reason)
{
    RbMedia& md = g_rbh.media;
    // The later tick primes the confirmer, but the fork is what gets remembered: through 900 and
    // fork 880 prime at 900 and store 880. With fork 0 the 900 is stored; two zeros store 0, which
    // psx_netplay_rb_platform_fork_accepted reads as none.
    const uint32_t m = through > fork ? through : fork;
    if (m != 0 && g_rbh.b.hc) {
        qvo_hc_prime_after(g_rbh.b.hc, m);
        g_rbh.platform_accepted_fork = fork ? fork : m;
    } else {
        g_rbh.platform_accepted_fork = fork ? fork : m;
    }
    md.request_heal = 0;
    md.heal_kf = 0;
    md.platform_kf_stream_count = 0;
    if (g_rbh.post_fmv_platform_nondet || md.platform_keep_tick) {
        rb_log("corvane: rb platform nondet cleared (%s)\n", reason);
        g_rbh.post_fmv_platform_nondet = 0;
        md.platform_keep_tick = md.platform_kf_next_sim = 0;
    }
    // A zero sticky end fails the last test of rb_post_fmv_heal_eligible at once.
    if (md.heal_sticky_until) {
        rb_log("corvane: rb post-FMV heal sticky cleared (%s)\n", reason);
        md.heal_sticky_until = md.heal_fork_tick = md.heal_loop_fork = md.heal_loop_count = 0;
    }
    if (g_rbh.fmv_unmatched_desync) {
        g_rbh.fmv_unmatched_desync = 0;
        md.desync_arm_sim = 0;
    }
    psx_netplay_hc_fork_recovery_clear();
    rb_log("corvane: rb platform fork accepted through=%u fork=%u (%s) — invent unlocked; no re-heal for this tip+1\n",
           through, g_rbh.platform_accepted_fork, reason);
}
