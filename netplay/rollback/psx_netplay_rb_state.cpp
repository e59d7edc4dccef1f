// The rollback host's state record and its small helpers and queries.
#include "netplay/rollback/psx_netplay_rb_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "netplay/knet/knet_session.h"
#include "netplay/psx_netplay.h"
#include "netplay/state/psx_netplay_bound_machine.h"
#include "netplay/state/psx_netplay_state.h"

// Static storage starts this record zeroed, so until a binding sets bound, rb_session and rb_cpu
// return null, rb_running is false and the coordinator queries below answer 0.
RbHostState g_rbh;
uint32_t g_last_good_bb_pc;

namespace {

constexpr uint32_t kCooldownByClass[] = {0, 24, 48, 90};
constexpr uint32_t kCooldownOtherClass = 24;

}  // namespace

// The binding lends a pointer to the cell that holds the session, and the cell is read again on
// every call. A session replaced or cleared there is seen at once, so keep no copy across calls.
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

// A missing or negative seat reads as 0, so callers cannot tell an unassigned seat from seat 0.
uint32_t rb_local_seat() { return g_rbh.b.local_seat && *g_rbh.b.local_seat >= 0 ? uint32_t(*g_rbh.b.local_seat) : 0; }

int rb_players()
{
    const int n = g_rbh.b.player_count ? *g_rbh.b.player_count : 0;
    // A count of 0 or less becomes 2 and 12 becomes 8, but 1 passes through as 1. rb_other_seat
    // depends on that to recognise a single player.
    return n <= 0 ? int(kRbPlayersMin) : n > int(kRbPlayersMax) ? int(kRbPlayersMax) : n;
}

int rb_other_seat()
{
    if (rb_players() < 2)
        return int(rb_local_seat());
    // The answer is seat 0 or 1 even with more players: local seat 3 gets 0.
    return rb_local_seat() == 0 ? 1 : 0;
}

void rb_free_pin()
{
    // Releasing and nulling together makes a second call harmless. The buffer must come from the
    // malloc family.
    std::free(g_rbh.pin_data);
    g_rbh.pin_data = nullptr;
    g_rbh.pin_valid = 0;
    g_rbh.pin_tick = 0;
    g_rbh.pin_size = 0;
}

void rb_dense_clear()
{
    // Only the indices are reset; the ticks in dense_fifo stay and count for nothing while dense_n
    // is 0.
    g_rbh.dense_head = 0;
    g_rbh.dense_n = 0;
}

uint32_t rb_cooldown_for_class(uint32_t cls)
{
    return cls < sizeof kCooldownByClass / sizeof kCooldownByClass[0] ? kCooldownByClass[cls] : kCooldownOtherClass;
}

void rb_set_cooldown(uint32_t ticks, const char* why)
{
    if (ticks == 0) {
        g_rbh.rewind_cooldown_until = 0;
        rb_log("corvane: rb rewind cooldown cleared (%s)\n", why);
        return;
    }
    // A new cooldown can lengthen a running one but not shorten it. At tick 100, 48 ticks give
    // 148; 24 more asked for at tick 110 would give 134, so 148 stays. Only ticks == 0 ends it
    // early.
    const uint32_t until = rb_live_tick() + ticks;
    if (g_rbh.rewind_cooldown_until < until)
        g_rbh.rewind_cooldown_until = until;
    g_rbh.promote_sweep = 1;
    rb_log("corvane: rb rewind cooldown until sim=%u (%s)\n", g_rbh.rewind_cooldown_until, why);
}

int psx_netplay_rb_active() { return rb_running() && knet_rb_is_active(g_rbh.rb) ? 1 : 0; }
int psx_netplay_rb_is_resimulating() { return rb_running() && knet_rb_is_resimulating(g_rbh.rb) ? 1 : 0; }
int psx_netplay_is_resimulating() { return np_session_ready() && g_np.rollback && psx_netplay_rb_is_resimulating(); }
int psx_netplay_rb_tip_holding() { return rb_running() && knet_rb_is_tip_holding(g_rbh.rb) ? 1 : 0; }
int psx_netplay_rb_phase() { return rb_running() ? int(knet_rb_get_phase(g_rbh.rb)) : 0; }
uint32_t psx_netplay_rb_episode_target() { return psx_netplay_rb_active() ? knet_rb_get_target_tick(g_rbh.rb) : 0; }
uint32_t psx_netplay_rb_tip_runway() { return rb_running() ? knet_rb_get_tip_runway(g_rbh.rb) : 0; }
int32_t psx_netplay_rb_tip_hold_invent_slack()
{
    // A pending deferred re-replay reports no slack, just as a stopped host does.
    return rb_running() && !g_rbh.tip_hold_rereplay_pending ? knet_rb_get_tip_seal_slack(g_rbh.rb) : 0;
}
int psx_netplay_rb_tip_hold_rereplay_pending() { return rb_running() && g_rbh.tip_hold_rereplay_pending ? 1 : 0; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from()
{
    return psx_netplay_rb_tip_hold_rereplay_pending() ? g_rbh.tip_hold_rereplay_from : 0;
}
int psx_netplay_rb_rewind_suppressed()
{
    // Without a session there is no live tick to compare, so a recorded deadline counts as still
    // running. With one, the deadline is exclusive: 148 suppresses up to tick 147.
    if (!rb_session())
        return g_rbh.rewind_cooldown_until != 0;
    return rb_live_tick() < g_rbh.rewind_cooldown_until ? 1 : 0;
}
int psx_netplay_rb_take_promote_sweep()
{
    // Reading consumes the request, so a second caller gets 0 until rb_set_cooldown arms it again.
    const int on = g_rbh.promote_sweep;
    g_rbh.promote_sweep = 0;
    return on;
}
uint32_t psx_netplay_rb_baseline_fork_cap() { return g_rbh.bl_fork_cap; }
uint32_t psx_netplay_rb_episode_count() { return g_rbh.episode_count; }
uint64_t psx_netplay_rb_take_replay_ticks()
{
    // Returns the ticks gathered since the last take and restarts that count; the running total is
    // a separate field and is not touched.
    const uint64_t n = g_rbh.stat_replay_ticks;
    g_rbh.stat_replay_ticks = 0;
    return n;
}
uint64_t psx_netplay_rb_replay_ticks_total() { return g_rbh.stat_replay_ticks_total; }
uint32_t psx_netplay_rb_rtt_estimate_ms() { return g_rbh.rb_rtt_ema_ms; }
uint32_t psx_netplay_rb_snap_count() { return qvo_snap_ring_count(g_rbh.snaps); }
uint32_t psx_netplay_rb_sticky_bb_pc() { return g_last_good_bb_pc; }
int psx_netplay_rb_platform_fork_accepted(uint32_t tick)
{
    // Tick 0 stands for no accepted fork, so asking about tick 0 yields 0.
    return g_rbh.platform_accepted_fork != 0 && g_rbh.platform_accepted_fork == tick ? 1 : 0;
}
int psx_netplay_rb_top_level_resume_active()
{
    return g_np_machine && g_np_machine->top_level_resume_active ? g_np_machine->top_level_resume_active() : 0;
}
