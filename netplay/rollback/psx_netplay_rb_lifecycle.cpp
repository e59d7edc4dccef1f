// The rollback host's lifecycle: bind, start (the phases' hooks, the snapshot ring and the
// coordinator with its host callbacks), shutdown and cold reset.
#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/state/psx_netplay_snap.h"
#include "runtime/core/cpu_state.h"

namespace {

constexpr uint32_t kRingDepth = 40;
// Used when the binding has no delay cell. A bound cell wins, with a negative value raised to 0.
constexpr int32_t kDelayAbsent = 2;
constexpr uint32_t kTipRunway = 24;
constexpr uint32_t kLightTipMaxDepth = 24;

// Initial values of a fresh host: the trackers of the last taken epochs start below any epoch.
void reset_state()
{
    // The binding is carried across the wipe. Assigning a fresh RbHostState also drops the
    // coordinator, ring and pin pointers without freeing them, so callers free or save those
    // first.
    const int32_t bound = g_rbh.bound;
    const PsxRbBinding b = g_rbh.b;
    g_rbh = RbHostState{};
    g_rbh.bound = bound;
    g_rbh.b = b;
    g_rbh.last_commit_epoch = -1;
    g_rbh.last_begin_mismatch = -1;
    g_rbh.peer_abort_last_epoch = -1;
    g_rbh.peer_commit_epoch = -1;
    g_rbh.abort_wire_class = 1;
    g_rbh.refuse_last_mismatch = -1;
    g_rbh.media_kf_raise_logged = -1;
    g_rbh.rows_wait_logged_tick = -1;
    g_rbh.follow_refuse_epoch = -1;
    g_rbh.tiebreak_epoch_ours = g_rbh.tiebreak_epoch_peer = -1;
}

// The two resets run for on and off alike, so old VRAM and ring bookkeeping does not cross a start
// or a shutdown. Hooks the machine leaves null are skipped.
void machine_tracking(int on)
{
    const PsxNetMachine* m = g_np_machine;
    if (!m)
        return;
    if (m->vram_dirty_tracking)
        m->vram_dirty_tracking(on);
    if (m->boot_vram_mirror_reset)
        m->boot_vram_mirror_reset();
    if (m->snapshot_ring_reset)
        m->snapshot_ring_reset();
}

void clear_latches()
{
    if (g_np_machine && g_np_machine->clear_resume_latches)
        g_np_machine->clear_resume_latches();
}

}  // namespace

// Copies the struct but not the cells its pointers name, so those must outlive the binding. Null
// unbinds; an existing coordinator and ring are left as they are.
void psx_netplay_rb_bind(const PsxRbBinding* binding)
{
    g_rbh.b = binding ? *binding : PsxRbBinding{};
    g_rbh.bound = binding ? 1 : 0;
}

void psx_netplay_rb_start()
{
    // Set before the binding check, so the hooks are in place even when start returns early.
    rb_set_phase_hooks(RbPhaseHooks{psx_netplay_rb_begin_rewind, maybe_enter_replay, ownership_on_post_match,
                                    tip_hold_commit});
    if (!g_rbh.bound || !g_rbh.b.session_cell) {
        psx_netplay_rb_shutdown();
        return;
    }
    // A start over a running host first tears down the old coordinator and ring. The binding
    // survives because reset_state keeps it.
    psx_netplay_rb_shutdown();
    if (!g_rbh.bound || !rb_session())
        return;
    clear_latches();
    machine_tracking(1);
    g_rbh.snaps = netplay_snap_ring_create(kRingDepth);
    rb_dense_clear();
    if (!g_rbh.snaps) {
        rb_log("corvane: rb snap ring create FAILED — rewind disabled\n");
        machine_tracking(0);
        return;
    }
    const PsxRbBinding& b = g_rbh.b;
    KNetRbConfig config{};
    config.local_slot = b.local_seat ? uint32_t(*b.local_seat) : 0;
    config.delay = b.delay ? (*b.delay < 0 ? 0 : *b.delay) : kDelayAbsent;
    config.seal_window = 0;
    // The negative test comes before the cast: -1 becomes 0 and then kRbPlayersMin, where a bare
    // cast would give 4294967295 and clamp to kRbPlayersMax.
    uint32_t players = b.player_count ? uint32_t(*b.player_count < 0 ? 0 : *b.player_count) : kRbPlayersMin;
    config.players = players < kRbPlayersMin ? kRbPlayersMin : players > kRbPlayersMax ? kRbPlayersMax : players;
    config.tip_runway = kTipRunway;
    config.tip_seal_slack = 0;
    config.light_tip_max_depth = kLightTipMaxDepth;
    KNetRbHostCallbacks callbacks{};
    callbacks.save_state = host_save_state;
    callbacks.load_state = host_load_state;
    callbacks.advance_sim = host_advance_sim;
    callbacks.state_digest = host_state_digest;
    callbacks.hash_confirm_through = host_hash_confirm_through;
    callbacks.get_input_row = host_get_input_row;
    callbacks.promote = host_hash_confirm_promote;
    g_rbh.rb = knet_rb_create(&config, &callbacks);
    if (!g_rbh.rb) {
        rb_log("corvane: rb session create FAILED\n");
        qvo_snap_ring_destroy(g_rbh.snaps);
        g_rbh.snaps = nullptr;
        return;
    }
    // The two new handles wait in locals and the pin is freed first, because reset_state
    // overwrites the fields that hold them.
    KNetRb* rb = g_rbh.rb;
    QvoSnapRing* snaps = g_rbh.snaps;
    rb_free_pin();
    reset_state();
    g_rbh.rb = rb;
    g_rbh.snaps = snaps;
    clear_episode_wire_state();
    rb_log("corvane: rb snap ring ready depth=%u snap_interval=%u tip_dense=%u\n", qvo_snap_ring_depth(snaps),
           rb_snap_interval(), rb_snap_dense_window());
}

int psx_netplay_rb_shutdown()
{
    knet_rb_destroy(g_rbh.rb);
    g_rbh.rb = nullptr;
    qvo_snap_ring_destroy(g_rbh.snaps);
    g_rbh.snaps = nullptr;
    clear_latches();
    psx_netplay_rb_cold_reset();
    machine_tracking(0);
    rb_free_pin();
    // Comes last, since it clears the pointers the earlier steps free through. The binding stays,
    // so start can run again without a new bind.
    reset_state();
    return 0;
}

// Drops episode, boot-digest, movie and tip state but leaves the coordinator, the ring handle and
// the binding in place.
void psx_netplay_rb_cold_reset()
{
    rb_dense_clear();
    clear_episode_wire_state();
    rb_free_pin();
    g_rbh.boot_dig0_synced = g_rbh.boot_dig0_local_valid = g_rbh.boot_dig0_peer_valid = 0;
    g_rbh.boot_dig0_local_core = g_rbh.boot_dig0_peer_core = 0;
    g_rbh.boot_dig0_have_rexmit = g_rbh.boot_dig0_wait_logged = g_rbh.boot_dig0_mismatch_logged = 0;
    g_rbh.baseline_stash = RbBaselineStash{};
    g_rbh.pending_save_valid = 0;
    g_rbh.pending_load_valid = 0;
    g_rbh.pending_resume_valid = 0;
    g_rbh.live_realign_pending = 0;
    g_last_good_bb_pc = 0;
    // Zero means no limit: an unsigned tick is not below 0, and a movie end of 0 makes
    // rb_fmv_tick_settle stop before its lockstep logic.
    g_rbh.fmv_settle_until = g_rbh.fmv_lockstep_until = g_rbh.fmv_media_end_sim = g_rbh.fmv_dense_through = 0;
    g_rbh.post_fmv_platform_nondet = g_rbh.fmv_unmatched_desync = 0;
    g_rbh.platform_accepted_fork = 0;
    g_rbh.media = RbMedia{};
    g_rbh.tip = RbTipHold{};
    g_rbh.stat_replay_ticks = g_rbh.stat_replay_ticks_total = 0;
}
