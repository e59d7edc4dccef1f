// The frame finish: every admitted frame's core digest goes to the peer as a frame commit, the
// peer's commits meet ours in the digest confirmation, and a divergence is reported at once and,
// on the host in rollback mode, answered with a state-resync episode when it persists.
#include <cstdio>
#include <cstring>

#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_internal.h"
#include "netplay/rollback/psx_netplay_rb_cd_bisect.h"
#include "netplay/rollback/psx_netplay_rb_host.h"
#include "netplay/state/psx_netplay_digest.h"
#include "netplay/state/psx_netplay_sched.h"
#include "runtime/core/cpu_state.h"

namespace {

constexpr uint32_t kFullDigestEvery = 32;
constexpr uint32_t kForkPersistTicks = 16;
constexpr uint32_t kForkBackoffTicks = 32;
constexpr uint32_t kForkCappedBackoffTicks = 256;  // while the baseline fork cap is set
// The ticks before a tick whose played inputs make its state: as deep as an episode replays.
constexpr uint32_t kConfirmedStateTicks = 64;

NpFork& fork() { return g_np_files.fork; }

bool full_tick(uint32_t t) { return t % kFullDigestEvery == 0; }

uint32_t sim_now() { return knet_session_sim_tick(g_np.session); }

// The state-resync episode is only started from quiet play: not over a fork the host accepted, an
// episode, a held tip, a pending load, a rewind cooldown, or media the episode could not replay.
bool fork_recovery_allowed(uint32_t tick)
{
    const bool media_override = psx_netplay_rb_fmv_desync_hold() || psx_netplay_rb_post_fmv_heal_eligible();
    return !psx_netplay_rb_platform_fork_accepted(tick) && !psx_netplay_rb_active() &&
           !psx_netplay_rb_tip_holding() && !psx_netplay_rb_load_pending() && !psx_netplay_rb_rewind_suppressed() &&
           (!psx_netplay_rb_fmv_defer_rewind() || media_override) &&
           (!psx_netplay_rb_lockstep_no_invent() || media_override) && !psx_netplay_rb_fmv_episode_unsafe(tick);
}

void fork_watch(uint32_t tick)
{
    NpFork& f = fork();
    const uint32_t now = sim_now();
    // A realignment can move the sim tick back before the first sighting or the last attempt: the
    // mismatch then persists (and backs off) from now, instead of counting across the wrap.
    if (f.watched_tick != int64_t(tick) || now < f.first_seen) {
        f.watched_tick = tick;
        f.first_seen = now;
        f.attempted = 0;
        return;
    }
    if (f.attempted && now < f.last_attempt)
        f.last_attempt = now;
    const bool capped = psx_netplay_rb_baseline_fork_cap() != 0;
    const uint32_t backoff = capped ? kForkCappedBackoffTicks : kForkBackoffTicks;
    const uint32_t persisted = now - f.first_seen;
    if (persisted < kForkPersistTicks || (f.attempted && now - f.last_attempt < backoff))
        return;
    f.last_attempt = now;
    f.attempted = 1;
    std::fprintf(stderr,
                 "corvane: rb hc-fork recovery begin t=%u (persisted %u ticks, no pad mispredict — state resync "
                 "episode%s)\n",
                 tick, persisted, capped ? "; fork_cap backoff" : "");
    psx_netplay_rb_request_post_fmv_heal_kf();
    const int peer_seat = g_np.player_count < 2 ? g_np.local_slot : 1 - g_np.local_slot;
    psx_netplay_rb_begin_rewind(tick, peer_seat);
}

// The local digest of t enters the confirmation store and goes to the peer.
void commit_local(uint32_t t, uint32_t core)
{
    qvo_hc_note_local(&g_np.hc, t, core);
    if (t == 0)
        psx_netplay_rb_boot_dig0_note_local(core);
    knet_session_send_rb_frame_commit(g_np.session, t, core);
    qvo_hc_heal_stale_gap(&g_np.hc);
}

bool same_input(const QvoInputRow& a, const QvoInputRow& b)
{
    return a.buttons == b.buttons && a.stick == b.stick && a.analog == b.analog;
}

// A frame that is played again (a replay or a realignment moved play back) replaces whatever an
// earlier run of it and of the frames after it held.
void drop_held_from(uint32_t t)
{
    for (NpHeldCommit& h : g_np_files.held)
        if (h.valid && h.tick >= t)
            h.valid = 0;
}

void hold_commit(uint32_t t, uint32_t core)
{
    NpHeldCommit& h = g_np_files.held[t & (kNpDigestRing - 1)];
    h.tick = t;
    h.core = core;
    h.played = g_np_files.played[t & (kNpDigestRing - 1)];
    h.valid = 1;
}

// 1: the wire confirms every remote seat's row as played; 0: not all have arrived; -1: one
// differs, or the rows the frame played are not known.
int played_verdict(const NpPlayedRows& p, uint32_t t)
{
    if (!p.valid || p.tick != t)
        return -1;
    const uint32_t wire = np_sched_wire_for_sim(t);
    int verdict = 1;
    for (int s = 0; s < g_np.player_count && s < kNpPlayers; ++s) {
        if (s == g_np.local_slot)
            continue;
        QvoInputRow row;
        if (!np_remote_wire_row(s, t, wire, &row))
            verdict = 0;
        else if (!same_input(row, p.rows[s]))
            return -1;
    }
    return verdict;
}

// Whether a frame of tick t grew out of a contradicted one, within the frames the ring remembers.
bool after_contradicted(uint32_t t)
{
    const int64_t c = g_np_files.contradicted_tick;
    return c >= 0 && int64_t(t) > c && int64_t(t) - c < int64_t(kNpDigestRing);
}

// Whether a frame of tick t grew out of a frame still held or contradicted.
bool waits_for_earlier_frame(uint32_t t)
{
    if (after_contradicted(t))
        return true;
    const uint32_t from = t > kNpDigestRing ? t - kNpDigestRing : 0;
    for (uint32_t k = from; k < t; ++k) {
        const NpHeldCommit& h = g_np_files.held[k & (kNpDigestRing - 1)];
        if (h.valid && h.tick == k)
            return true;
    }
    return false;
}

void note_contradicted(uint32_t t)
{
    if (g_np_files.contradicted_tick < 0 || int64_t(t) < g_np_files.contradicted_tick)
        g_np_files.contradicted_tick = t;
    drop_held_from(t);
}

// Held frames of the current run of play (below the sim tick), oldest first, are committed once
// confirmed and dropped once contradicted. Each frame's state grew out of the frames before it: a
// frame waits while an earlier one still waits, and a contradicted frame takes every later held
// one with it (their digests describe the game that the missed guess made).
void release_held_commits()
{
    const uint32_t now = sim_now();
    const uint32_t from = now > kNpDigestRing ? now - kNpDigestRing : 0;
    for (uint32_t t = from; t < now; ++t) {
        NpHeldCommit& h = g_np_files.held[t & (kNpDigestRing - 1)];
        if (!h.valid || h.tick != t)
            continue;
        const int verdict = played_verdict(h.played, t);
        if (verdict == 0)
            return;
        if (verdict < 0) {
            note_contradicted(t);
            return;
        }
        if (after_contradicted(t))
            return;
        h.valid = 0;
        commit_local(t, h.core);
    }
}

// Whether the other peer committed, for tick t, the digest the frame of t left here as last played.
// The peer commits a frame's digest only once the inputs it played are confirmed, so the state is
// the confirmed one even where this frame played a guess that the game never read (a mispredicted
// button the digests confirm goes into the history without a replay).
bool peer_confirms_state(uint32_t t)
{
    const NpDigestEntry& e = g_np_files.ring[t & (kNpDigestRing - 1)];
    uint32_t peer = 0;
    return e.valid && e.tick == t && qvo_hc_peer_digest(&g_np.hc, t, &peer) && peer == e.core;
}

// Whether the frame of tick t, as last played, played the rows the wire confirms, or reached the
// state the other peer confirms. Once seen it is remembered: the wire's rows of old ticks leave its
// rings.
bool played_confirmed(uint32_t t)
{
    NpPlayedRows& p = g_np_files.played[t & (kNpDigestRing - 1)];
    if (p.valid && p.tick == t && !p.confirmed && (played_verdict(p, t) > 0 || peer_confirms_state(t)))
        p.confirmed = 1;
    return p.valid && p.tick == t && p.confirmed;
}

}  // namespace

int psx_netplay_inputs_confirmed_through(uint32_t tick)
{
    if (!np_session_ready() || sim_now() <= tick)
        return 0;
    if (!g_np.rollback)
        return 1;
    if (psx_netplay_replay_under_way())
        return 0;
    const uint32_t from = tick >= kConfirmedStateTicks ? tick - kConfirmedStateTicks : 0;
    for (uint32_t t = from; t <= tick; ++t)
        if (!played_confirmed(t))
            return 0;
    return 1;
}

int psx_netplay_replay_under_way()
{
    if (!np_session_ready() || !g_np.rollback)
        return 0;
    return psx_netplay_rb_active() || psx_netplay_rb_load_pending() || psx_netplay_rb_is_resimulating() ? 1 : 0;
}

int psx_netplay_finishing_tick(uint32_t* tick)
{
    if (!np_session_ready())
        return 0;
    const bool replayed = g_np.rollback && !g_np.admitted && psx_netplay_rb_is_resimulating();
    const bool live = g_np.admitted && !(g_np.rollback && psx_netplay_rb_realign_pending());
    if (!replayed && !live)
        return 0;
    *tick = sim_now();
    return 1;
}

uint32_t psx_netplay_core_digest_now() { return netplay_core_digest_without_pc(g_np.cpu); }

bool np_frame_commit_due(bool rollback, bool tip_held, bool resimulating, bool movie)
{
    if (resimulating)
        return true;
    return !(rollback && tip_held) && !movie;
}

void np_emit_frame_commit(uint32_t t)
{
    if (!g_np.cpu || !g_np.session)
        return;
    drop_held_from(t);
    if (g_np_files.contradicted_tick >= int64_t(t))
        g_np_files.contradicted_tick = -1;
    const bool rollback = g_np.rollback != 0;
    const bool movie = g_np_machine->movie_playing && g_np_machine->movie_playing();
    if (!np_frame_commit_due(rollback, rollback && psx_netplay_rb_tip_holding(),
                             rollback && psx_netplay_rb_is_resimulating(), movie))
        return;
    uint32_t parts[kNetCoreParts];
    CPUState presented{};
    netplay_core_digest_parts(psx_netplay_rb_cpu_for_present_digest(&presented, g_np.cpu), parts);
    NpDigestEntry& e = g_np_files.ring[t & (kNpDigestRing - 1)];
    std::memset(&e, 0, sizeof e);
    e.tick = t;
    e.cpu = parts[0];
    e.clk = parts[1];
    e.tim = parts[2];
    e.ram = parts[3];
    e.dirty = parts[4];
    e.core = parts[5];
    const bool full = full_tick(t);
    if (full) {
        e.av = netplay_av_digest();
        e.cd = netplay_cdrom_digest();
        e.spu = netplay_spu_digest();
        e.mdec = netplay_mdec_digest();
        e.aux = netplay_aux_digest();
    }
    e.valid = 1;
    // A frame played on a predicted input commits nothing yet: its digest would describe a game
    // the peer never plays when the prediction missed. A replayed frame plays its sealed rows.
    int verdict = rollback ? played_verdict(g_np_files.played[t & (kNpDigestRing - 1)], t) : 1;
    if (verdict < 0)
        note_contradicted(t);
    else if (verdict > 0 && rollback && waits_for_earlier_frame(t))
        verdict = 0;
    if (verdict > 0)
        commit_local(t, e.core);
    else if (verdict == 0)
        hold_commit(t, e.core);
    if (full)
        std::fprintf(stderr,
                     "corvane: rb live dig %s sim=%u core=%08x cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x av=%08x "
                     "cd=%08x spu=%08x mdec=%08x aux=%08x\n",
                     "local", t, e.core, e.cpu, e.clk, e.tim, e.ram, e.dirty, e.av, e.cd, e.spu, e.mdec, e.aux);
    if (full)
        np_print_spu_parts(t);
    np_check_core_diverge();
}

void np_drain_peer_frame_commits()
{
    if (g_np.rollback)
        release_held_commits();
    uint32_t tick = 0, digest = 0;
    while (knet_session_take_rb_frame_commit(g_np.session, &tick, &digest)) {
        // A commit the rollback host sets aside (past a replay-again's prime tick and unlike ours)
        // never reaches the confirmation store.
        if (g_np.rollback && psx_netplay_rb_ignore_peer_frame_commit(tick, digest))
            continue;
        if (tick == 0)
            psx_netplay_rb_boot_dig0_note_peer(digest);
        qvo_hc_note_peer(&g_np.hc, tick, digest);
    }
    if (qvo_hc_heal_stale_gap(&g_np.hc)) {
        const uint32_t resolved = qvo_hc_resolved_through(&g_np.hc);
        if (resolved != fork().last_heal_printed) {
            fork().last_heal_printed = resolved;
            std::fprintf(stderr, "corvane: rb hash_confirm heal stale gap → resolved=%u\n", resolved);
        }
    }
    np_check_core_diverge();
}

void np_check_core_diverge()
{
    uint32_t tick = 0, local = 0, peer = 0;
    if (!qvo_hc_peek_mismatch(&g_np.hc, &tick, &local, &peer)) {
        fork().watched_tick = -1;
        return;
    }
    if (psx_netplay_rb_abort_resim_core_mismatch(tick, local, peer))
        return;
    if (g_np.rollback && g_np.local_slot == 0 && g_np.session && fork_recovery_allowed(tick))
        fork_watch(tick);
    if (fork().diverge_logged)
        return;
    fork().diverge_logged = 1;
    const NpDigestEntry& e = g_np_files.ring[tick & (kNpDigestRing - 1)];
    if (e.valid && e.tick == tick)
        std::fprintf(stderr,
                     "corvane: rb FIRST CORE DIVERGE sim=%u local=%08x peer=%08x | local parts cpu=%08x clk=%08x "
                     "tim=%08x ram=%08x dirty=%08x av=%08x cd=%08x spu=%08x mdec=%08x aux=%08x (compare peer rb live "
                     "dig at same sim)\n",
                     tick, local, peer, e.cpu, e.clk, e.tim, e.ram, e.dirty, e.av, e.cd, e.spu, e.mdec, e.aux);
    else
        std::fprintf(stderr,
                     "corvane: rb FIRST CORE DIVERGE sim=%u local=%08x peer=%08x (local parts aged out of ring — see "
                     "prior rb live dig lines)\n",
                     tick, local, peer);
}

void psx_netplay_finish_frame()
{
    if (!np_session_ready())
        return;
    netplay_digest_snapshot_window(true);
    // A replayed frame was armed by the rollback host, never admitted as live play. A live frame
    // whose episode moved into its baseline phase while it ran (a peer's BEGIN taken by a pump in
    // the middle of the frame) is still live play: its tick is over and the sim tick moves on.
    if (g_np.rollback && !g_np.admitted && psx_netplay_rb_is_resimulating()) {
        // The frame that just ended was a replayed one.
        const uint32_t t = sim_now();
        knet_session_pump(g_np.session);
        np_rollback_reconcile_wire();
        np_rb_produce_local_tip_for_sim(t);
        psx_netplay_rb_pump();
        psx_netplay_rb_ownership_step();
        psx_netplay_rb_finish_frame();
        np_emit_frame_commit(t);
        psx_netplay_cd_bisect_tick(t);
        np_drain_peer_frame_commits();
    } else if (g_np.admitted && g_np.rollback && psx_netplay_rb_realign_pending()) {
        // The frame belongs to the play a queued realignment abandons: the sim tick already names
        // the realignment's next tick, and the machine goes back to its snapshot at the admission.
        np_drain_peer_frame_commits();
    } else if (g_np.admitted) {
        const uint32_t t = sim_now();
        np_emit_frame_commit(t);
        psx_netplay_cd_bisect_tick(t);
        if (g_np.rollback) {
            if (psx_netplay_rb_tip_holding())
                np_rollback_reconcile_wire();
            psx_netplay_rb_pump();
            psx_netplay_rb_request_snap(t);
            if (g_np.cpu)
                psx_netplay_rb_poll(g_np.cpu, pick_snap_resume_pc(g_np.cpu, 0));
        }
        knet_session_advance(g_np.session);
    }
    ++g_np.frames_finished;
    g_np.admitted = 0;
    g_np.staged_tick_valid = 0;
    netplay_digest_snapshot_window(false);
}
