// The session's state record and its small accessors: the clock, the per-frame queries, the live
// pad, and the host's watch of a persisting digest fork.
#include "netplay/state/psx_netplay_state.h"

#include <cstdio>
#include <cstring>

#include "netplay/knet/knet_ice.h"
#include "netplay/knet/knet_os.h"
#include "netplay/knet/knet_session_ice.h"
#include "netplay/psx_netplay.h"
#include "netplay/state/psx_netplay_bound_machine.h"
#include "netplay/state/psx_netplay_pad_convert.h"
#include "netplay/state/psx_netplay_sched.h"
#include "runtime/core/session_hooks.h"

// Holds the session's two shared records and answers small questions about them for the code
// around it. The session queries pass through np_session_ready first and give a fixed neutral
// value without a session, so the transport is not called with a null handle. Transport facts such
// as the tick, the acks and the lead are read from knet on each call, while roles, sync state and
// pads come from g_np. The functions at the end reset digest and starvation records in g_np_files
// and do not need a session.
PsxNetplayState g_np;
// Static storage leaves fork.watched_tick at 0, which names a real tick; np_reset_digest_state or
// the recovery clear has to run before the watch reads as empty.
NpFiles g_np_files;

namespace {

constexpr uint32_t kLivenessTimeoutMs = 1500;
constexpr uint32_t kLivenessGraceTicks = 48;
// The scheduler's waits in which the peer may rightly stay silent: the boot's first tip and first
// digest, and the freeze at the prediction cap (the peer is the one behind).
constexpr const char* kSilentWaits[] = {"boot_tip_wait", "boot_dig0_wait", "pcap_freeze"};

// Tags are matched by their text, so a wait renamed in the scheduler has to be renamed in the list
// too. A null tag matches nothing.
bool in_silent_wait()
{
    const char* tag = np_sched_admit_stall_tag();
    for (const char* wait : kSilentWaits)
        if (tag && std::strcmp(tag, wait) == 0)
            return true;
    return false;
}

}  // namespace

bool np_session_ready() { return psx_netplay_active() && g_np.session; }

int64_t np_now_ms()
{
    return g_np_machine && g_np_machine->clock_ms ? g_np_machine->clock_ms() : knet_os_monotonic_ms();
}

bool np_frame_admitted() { return g_np.admitted != 0; }

int psx_netplay_is_running() { return np_session_ready() && knet_session_is_running(g_np.session) ? 1 : 0; }

const char* psx_netplay_transport_name()
{
    if (!np_session_ready())
        return "none";
    return g_np.ice ? "ice" : "lan";
}

int psx_netplay_ice_failed()
{
    return np_session_ready() && g_np.ice && knet_session_ice_state(g_np.session) == KNET_ICE_FAILED ? 1 : 0;
}

int psx_netplay_local_slot() { return np_session_ready() ? g_np.local_slot : -1; }
int psx_netplay_input_player() { return np_session_ready() ? g_np.input_player_one : 0; }
int psx_netplay_is_host() { return np_session_ready() && g_np.local_slot == 0 ? 1 : 0; }
uint32_t psx_netplay_sim_tick() { return np_session_ready() ? knet_session_sim_tick(g_np.session) : 0; }
int psx_netplay_rollback_mode() { return np_session_ready() ? g_np.rollback : 0; }
uint32_t psx_netplay_resolved_through() { return np_session_ready() ? qvo_hc_resolved_through(&g_np.hc) : 0; }

int psx_netplay_hash_confirm_through(uint32_t tick)
{
    return np_session_ready() && qvo_hc_confirm_through(&g_np.hc, tick) ? 1 : 0;
}

// The ack counts as cumulative: with tick 120 acked, 120 and below give 1 and 121 gives 0.
int psx_netplay_peer_holds_inputs_through(uint32_t tick)
{
    return np_session_ready() && knet_session_peer_acked_tick(g_np.session) >= tick ? 1 : 0;
}

int psx_netplay_remote_lead()
{
    if (!np_session_ready())
        return 0;
    KNetSessionStats stats;
    knet_session_get_stats(g_np.session, &stats);
    return stats.remote_lead;
}

int psx_netplay_input_delay()
{
    if (!np_session_ready())
        return 2;
    // A committed delay of 0 also reads as 2, so callers never see a zero delay.
    const uint8_t d = knet_session_committed_delay(g_np.session);
    return d ? d : 2;
}

int psx_netplay_peer_disconnected(uint32_t timeout_ms)
{
    return np_session_ready() ? knet_session_peer_disconnected(g_np.session, timeout_ms) : 0;
}

void psx_netplay_touch_peer_liveness()
{
    if (np_session_ready())
        knet_session_touch_peer_liveness(g_np.session);
}

// Ticks 0 to 47 and the silent waits give 0 in place of a timeout; from tick 48 on, or without a
// session, it is 1500 ms.
uint32_t psx_netplay_running_liveness_timeout_ms()
{
    if (np_session_ready() && (in_silent_wait() || knet_session_sim_tick(g_np.session) < kLivenessGraceTicks))
        return 0;
    return kLivenessTimeoutMs;
}

void psx_netplay_wait_recv(int ms)
{
    if (np_session_ready())
        knet_session_wait_recv(g_np.session, ms);
}

// Card and save exchanges count as well as loads: any state but idle raises the barrier.
int psx_netplay_in_load_barrier() { return np_session_ready() && g_np.sync_state != kSyncIdle ? 1 : 0; }

// Reading clears the flag, so one failure is reported to one caller only. No session is required,
// so it can still be read after the session ends.
int psx_netplay_consume_load_apply_failed()
{
    const int failed = g_np.load_apply_failed;
    g_np.load_apply_failed = 0;
    return failed;
}

int psx_netplay_live_pad_buttons(uint16_t* out)
{
    if (!g_np.live_valid) {
        // The output is filled even on failure, so a caller that ignores the result sees no button
        // pressed.
        if (out)
            *out = kNpButtonsReleased;
        return 0;
    }
    if (out)
        *out = g_np.live_pad.buttons;
    return 1;
}

// diverge_logged and last_heal_printed keep their values here; only np_reset_digest_state zeroes
// them.
void psx_netplay_hc_fork_recovery_clear()
{
    g_np_files.fork.watched_tick = -1;
    g_np_files.fork.first_seen = 0;
    g_np_files.fork.last_attempt = 0;
    g_np_files.fork.attempted = 0;
}

// The watched tick and the attempted flag stay; only the two time stamps move to the current tick.
void psx_netplay_hc_fork_recovery_restart()
{
    const uint32_t now = g_np.session ? knet_session_sim_tick(g_np.session) : 0;
    g_np_files.fork.first_seen = now;
    g_np_files.fork.last_attempt = now;
    std::fprintf(stderr, "corvane: rb hc-fork recovery restart (sim=%u — fresh persist)\n", now);
}

// Needs a live session, which it does not check. The frame is looked up at `wire` but the row is
// built for `t`, and `row` is left untouched on false.
bool np_remote_wire_row(int seat, uint32_t t, uint32_t wire, QvoInputRow* row)
{
    KNetInputFrame frame{};
    if (!knet_session_peek_remote_input(g_np.session, seat, wire, &frame))
        return false;
    const PsxNetPad pad = np_frame_pad(frame);
    netplay_ih_pad_to_frame(&pad, t, 0, row);
    return true;
}

void np_clear_starvation() { std::memset(&g_np_files.starvation, 0, sizeof g_np_files.starvation); }

void np_reset_digest_state()
{
    std::memset(g_np_files.ring, 0, sizeof g_np_files.ring);
    std::memset(&g_np_files.fork, 0, sizeof g_np_files.fork);
    std::memset(g_np_files.played, 0, sizeof g_np_files.played);
    std::memset(g_np_files.held, 0, sizeof g_np_files.held);
    // Zero would name tick 0, so both markers are set to -1, the fork's after the memset that
    // clears it.
    g_np_files.contradicted_tick = -1;
    g_np_files.fork.watched_tick = -1;
}
