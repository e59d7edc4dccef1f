// The rollback host's lifecycle (bind, start, shutdown, cold reset) and its small queries.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "runtime/core/cpu_state.h"

RbHostState g_rbh;
// Lives outside RbHostState, so reset_state does not touch it; psx_netplay_rb_cold_reset zeroes
// it.
uint32_t g_last_good_bb_pc;

namespace {

constexpr uint32_t kRingDepth = 40;
// Used when the binding lends no delay cell; a lent negative delay becomes 0 instead.
constexpr int32_t kDelayAbsent = 2;
constexpr uint32_t kPlayersMin = 2;
constexpr uint32_t kPlayersMax = 8;
constexpr uint32_t kTipRunway = 24;
constexpr uint32_t kLightTipMaxDepth = 24;
// Ticks, indexed by class: class 2 gives 48, while class 4 and above fall outside the table and
// get kCooldownOtherClass.
constexpr uint32_t kCooldownByClass[] = {0, 24, 48, 90};
constexpr uint32_t kCooldownOtherClass = 24;

// Initial values of a fresh host: the trackers of the last taken epochs start below any epoch.
void reset_state()
{
    // The whole record is replaced below, so the binding is carried across by hand. The
    // coordinator, ring and pin pointers are overwritten without being freed: callers must release
    // or save them first.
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

// Each machine hook is optional. The boot VRAM mirror is reset on switching off as well as on.
void machine_tracking(int on)
{
    const PsxNetMachine* m = g_np_machine;
    if (!m)
        return;
    if (m->vram_dirty_tracking)
        m->vram_dirty_tracking(on);
    if (m->boot_vram_mirror_reset)
        m->boot_vram_mirror_reset();
}

void clear_latches()
{
    if (g_np_machine && g_np_machine->clear_resume_latches)
        g_np_machine->clear_resume_latches();
}

}  // namespace

// Reads through the lent cell on each call, so a session replaced by its owner is seen at once and
// nothing here caches a stale pointer.
KNetSession* rb_session() { return g_rbh.bound && g_rbh.b.session_cell ? *g_rbh.b.session_cell : nullptr; }
CPUState* rb_cpu() { return g_rbh.bound && g_rbh.b.cpu_cell ? *g_rbh.b.cpu_cell : nullptr; }
uint32_t rb_live_tick() { return knet_session_sim_tick(rb_session()); }
bool rb_running() { return g_rbh.bound && g_rbh.rb && rb_session(); }
int64_t rb_now_ms() { return g_np_machine && g_np_machine->clock_ms ? g_np_machine->clock_ms() : np_now_ms(); }

void rb_log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

uint32_t rb_local_seat() { return g_rbh.b.local_seat && *g_rbh.b.local_seat >= 0 ? uint32_t(*g_rbh.b.local_seat) : 0; }

// Zero or less reads as 2 and 12 as 8, but a count of 1 passes through, which is the case
// rb_other_seat answers with the local seat.
int rb_players()
{
    const int n = g_rbh.b.player_count ? *g_rbh.b.player_count : 0;
    return n <= 0 ? int(kPlayersMin) : n > int(kPlayersMax) ? int(kPlayersMax) : n;
}

// Picks one counterpart even with more than two players: seat 0 gets 1, and every other seat gets
// 0.
int rb_other_seat()
{
    if (rb_players() < 2)
        return int(rb_local_seat());
    return rb_local_seat() == 0 ? 1 : 0;
}

// Clears the pointer and the valid flag with the memory, so calling it again is harmless.
void rb_free_pin()
{
    std::free(g_rbh.pin_data);
    g_rbh.pin_data = nullptr;
    g_rbh.pin_valid = 0;
    g_rbh.pin_tick = 0;
    g_rbh.pin_size = 0;
}

// Resets only head and count; old entries stay in place but no longer count.
void rb_dense_clear()
{
    g_rbh.dense_head = 0;
    g_rbh.dense_n = 0;
}

uint32_t rb_cooldown_for_class(uint32_t cls)
{
    return cls < sizeof kCooldownByClass / sizeof kCooldownByClass[0] ? kCooldownByClass[cls] : kCooldownOtherClass;
}

// A zero clears the cooldown; otherwise it can only grow. At live tick 1000, 48 ticks set 1048; a
// call at 1010 with 24 would give 1034 and leaves 1048. The promote sweep is armed even then.
void rb_set_cooldown(uint32_t ticks, const char* why)
{
    if (ticks == 0) {
        g_rbh.rewind_cooldown_until = 0;
        rb_log("corvane: rb rewind cooldown cleared (%s)\n", why);
        return;
    }
    const uint32_t until = rb_live_tick() + ticks;
    if (g_rbh.rewind_cooldown_until < until)
        g_rbh.rewind_cooldown_until = until;
    g_rbh.promote_sweep = 1;
    rb_log("corvane: rb rewind cooldown until sim=%u (%s)\n", g_rbh.rewind_cooldown_until, why);
}

// Copies the binding but not what it points to, so the lent cells must outlive it. Null unbinds.
void psx_netplay_rb_bind(const PsxRbBinding* binding)
{
    g_rbh.b = binding ? *binding : PsxRbBinding{};
    g_rbh.bound = binding ? 1 : 0;
}

// Shuts the previous run down first, so it can be called on a running host. The binding survives
// that, because reset_state keeps it.
void psx_netplay_rb_start()
{
    if (!g_rbh.bound || !g_rbh.b.session_cell) {
        psx_netplay_rb_shutdown();
        return;
    }
    psx_netplay_rb_shutdown();
    if (!g_rbh.bound || !rb_session())
        return;
    clear_latches();
    machine_tracking(1);
    g_rbh.snaps = qvo_snap_ring_create(kRingDepth);
    rb_dense_clear();
    if (!g_rbh.snaps) {
        rb_log("corvane: rb snap ring create FAILED — rewind disabled\n");
        // Undoes the switch-on above, since without a ring no snapshot needs the tracking.
        machine_tracking(0);
        return;
    }
    const PsxRbBinding& b = g_rbh.b;
    KNetRbConfig config{};
    config.local_slot = b.local_seat ? uint32_t(*b.local_seat) : 0;
    config.delay = b.delay ? (*b.delay < 0 ? 0 : *b.delay) : kDelayAbsent;
    config.seal_window = 0;
    // A negative count is raised to 0 before the clamp, as its unsigned form would otherwise be
    // huge and end up as 8 players instead of 2.
    uint32_t players = b.player_count ? uint32_t(*b.player_count < 0 ? 0 : *b.player_count) : kPlayersMin;
    config.players = players < kPlayersMin ? kPlayersMin : players > kPlayersMax ? kPlayersMax : players;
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
    // reset_state wipes the record, so both new pointers are held in locals and put back after it.
    // The pin is freed before the wipe, while its pointer is still known.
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

// Also runs on a host that never started, when both destroy calls receive null. The cold reset
// clears what lies outside the record, and reset_state must come last, after everything owned is
// released. The result is always 0.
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
    reset_state();
    return 0;
}

// Forgets the progress of a run without destroying the coordinator or the ring itself.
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
    // Together with the fresh RbMedia below, these zeros withdraw every ground for a heal after a
    // movie.
    g_rbh.fmv_settle_until = g_rbh.fmv_lockstep_until = g_rbh.fmv_media_end_sim = g_rbh.fmv_dense_through = 0;
    g_rbh.post_fmv_platform_nondet = g_rbh.fmv_unmatched_desync = 0;
    g_rbh.platform_accepted_fork = 0;
    g_rbh.media = RbMedia{};
    g_rbh.tip = RbTipHold{};
    g_rbh.stat_replay_ticks = g_rbh.stat_replay_ticks_total = 0;
}

int psx_netplay_rb_active() { return rb_running() && knet_rb_is_active(g_rbh.rb) ? 1 : 0; }
int psx_netplay_rb_is_resimulating() { return rb_running() && knet_rb_is_resimulating(g_rbh.rb) ? 1 : 0; }
int psx_netplay_rb_tip_holding() { return rb_running() && knet_rb_is_tip_holding(g_rbh.rb) ? 1 : 0; }
int psx_netplay_rb_phase() { return rb_running() ? int(knet_rb_get_phase(g_rbh.rb)) : 0; }
// Answers 0 outside an episode instead of passing on a target left from an earlier one.
uint32_t psx_netplay_rb_episode_target() { return psx_netplay_rb_active() ? knet_rb_get_target_tick(g_rbh.rb) : 0; }
uint32_t psx_netplay_rb_tip_runway() { return rb_running() ? knet_rb_get_tip_runway(g_rbh.rb) : 0; }
// A pending re-replay forces the slack to 0, whatever the coordinator holds.
int32_t psx_netplay_rb_tip_hold_invent_slack()
{
    return rb_running() && !g_rbh.tip_hold_rereplay_pending ? knet_rb_get_tip_seal_slack(g_rbh.rb) : 0;
}
int psx_netplay_rb_tip_hold_rereplay_pending() { return rb_running() && g_rbh.tip_hold_rereplay_pending ? 1 : 0; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from()
{
    return psx_netplay_rb_tip_hold_rereplay_pending() ? g_rbh.tip_hold_rereplay_from : 0;
}
// The end tick itself is free: with a cooldown until 1048, tick 1047 is suppressed and 1048 is
// not. Without a session a non-zero end counts as suppressed.
int psx_netplay_rb_rewind_suppressed()
{
    if (!rb_session())
        return g_rbh.rewind_cooldown_until != 0;
    return rb_live_tick() < g_rbh.rewind_cooldown_until ? 1 : 0;
}
// Reading consumes the flag, so one cooldown call yields at most one sweep.
int psx_netplay_rb_take_promote_sweep()
{
    const int on = g_rbh.promote_sweep;
    g_rbh.promote_sweep = 0;
    return on;
}
uint32_t psx_netplay_rb_baseline_fork_cap() { return g_rbh.bl_fork_cap; }
uint32_t psx_netplay_rb_episode_count() { return g_rbh.episode_count; }
// Hands out the ticks since the previous call and restarts that counter; the running total is left
// alone.
uint64_t psx_netplay_rb_take_replay_ticks()
{
    const uint64_t n = g_rbh.stat_replay_ticks;
    g_rbh.stat_replay_ticks = 0;
    return n;
}
uint64_t psx_netplay_rb_replay_ticks_total() { return g_rbh.stat_replay_ticks_total; }
uint32_t psx_netplay_rb_rtt_estimate_ms() { return g_rbh.rb_rtt_ema_ms; }
uint32_t psx_netplay_rb_snap_count() { return qvo_snap_ring_count(g_rbh.snaps); }
uint32_t psx_netplay_rb_sticky_bb_pc() { return g_last_good_bb_pc; }
// Matches the accepted fork exactly, not the ticks before it; a stored 0 means none, so tick 0
// never matches.
int psx_netplay_rb_platform_fork_accepted(uint32_t tick)
{
    return g_rbh.platform_accepted_fork != 0 && g_rbh.platform_accepted_fork == tick ? 1 : 0;
}
int psx_netplay_rb_top_level_resume_active()
{
    return g_np_machine && g_np_machine->top_level_resume_active ? g_np_machine->top_level_resume_active() : 0;
}

