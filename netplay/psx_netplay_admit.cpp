// The session pump and the per-frame admission gate: the next guest frame runs only when both
// seats' inputs for it are known (delay-sync) or may be predicted (rollback), and never before the
// peers' memory cards agree.
#include <cstdio>
#include <cstdlib>

#include "netplay/knet/knet_ice.h"
#include "netplay/knet/knet_session.h"
#include "netplay/lobby/psx_lobby.h"
#include "netplay/psx_netplay_admit.h"
#include "netplay/psx_netplay_internal.h"
#include "netplay/rollback/psx_netplay_rb_host.h"
#include "netplay/state/psx_netplay_sched.h"
#include "platform/env_switch.h"

namespace {

constexpr int kStateBusyExtraPumps = 12;
constexpr uint32_t kStarvationFreeTicks = 60;
constexpr int kDefaultEnterFrames = 4;
constexpr int kDefaultExitFrames = 3;
constexpr int kEnvFramesMax = 64;
constexpr int kCatchupCapMin = 1;

platform::EnvSwitch s_enter{"PSX_NET_STARVATION_ENTER_FRAMES"}, s_exit{"PSX_NET_STARVATION_EXIT_FRAMES"},
    s_exit_lead{"PSX_NET_STARVATION_EXIT_HR_LEAD"}, s_burst{"PSX_NET_STARVATION_RECOVERY_BURST"},
    s_delay_diag{"PSX_NET_DELAY_SYNC_DIAG"}, s_starv_diag{"PSX_NET_STARVATION_DIAG"},
    s_catchup_cap{"PSX_NET_CATCHUP_CAP"}, s_no_catchup{"PSX_START_BISECT_NO_CATCHUP"};

int env_frames(platform::EnvSwitch& name, int fallback, int low = 0)
{
    return np_parse_frames(name.is_set() ? name.text().c_str() : nullptr, fallback, low, kEnvFramesMax);
}

bool starvation_diag()
{
    static const bool on = [] {
        platform::EnvSwitch& name = s_delay_diag.is_set() && !s_delay_diag.text().empty() ? s_delay_diag : s_starv_diag;
        return name.is_set() && !name.text().empty() && name.text()[0] != '0';
    }();
    return on;
}

NpStarvation& starv() { return g_np_files.starvation; }

int try_admit_gameplay()
{
    if (knet_session_try_admit(g_np.session, knet_session_sim_tick(g_np.session))) {
        g_np.admitted = 1;
        return 1;
    }
    np_prepare_pads();
    return 0;
}

// The local seat's row for tick t: its input frame, else the staged pad, else the absent pad.
void put_local_row(uint32_t t, uint32_t wire)
{
    KNetInputFrame frame{};
    PsxNetPad pad = kNpAbsentPad;
    if (knet_session_peek_input(g_np.session, g_np.local_slot, wire, &frame))
        pad = np_frame_pad(frame);
    else if (g_np.staged_valid)
        pad = g_np.staged_pad;
    QvoInputRow row;
    netplay_ih_pad_to_frame(&pad, t, 0, &row);
    qvo_ih_put(&g_np.history, g_np.local_slot, &row);
}

// A remote seat's row for t from its input frame at the wire tick; false when it has not arrived.
bool put_remote_row(int seat, uint32_t t, uint32_t wire)
{
    QvoInputRow row;
    if (!np_remote_wire_row(seat, t, wire, &row))
        return false;
    qvo_ih_put(&g_np.history, seat, &row);
    return true;
}

constexpr int kPredictionCapMin = 2;
constexpr int kPredictionCapMax = 16;

// While the tip is held, a tick past the deferred re-replay waits, and a tick past the episode's
// target plus the invent slack runs only on real remote input with no button held.
bool tip_hold_admits(uint32_t t, uint32_t wire)
{
    if (psx_netplay_rb_tip_hold_rereplay_pending() && psx_netplay_rb_tip_hold_rereplay_from() < t) {
        np_sched_set_admit_stall("tip_hold_deferred");
        return false;
    }
    const int64_t edge = int64_t(psx_netplay_rb_episode_target()) + psx_netplay_rb_tip_hold_invent_slack();
    if (edge >= int64_t(t))
        return true;
    for (int s = 0; s < g_np.player_count; ++s) {
        KNetInputFrame frame{};
        PsxNetPad pad = kNpAbsentPad;
        const int have = s == g_np.local_slot ? knet_session_peek_input(g_np.session, s, wire, &frame)
                                              : knet_session_peek_remote_input(g_np.session, s, wire, &frame);
        if (!have && s != g_np.local_slot) {
            np_sched_set_admit_stall("tip_hold_remote");
            return false;
        }
        if (have)
            pad = np_frame_pad(frame);
        else if (g_np.staged_valid)
            pad = g_np.staged_pad;
        if (pad.buttons != kNpButtonsReleased) {
            np_sched_set_admit_stall("tip_hold_buttons");
            return false;
        }
    }
    return true;
}

// An episode that is not holding the tip, or a pending load, admits its ticks itself, before the
// admitted flag is looked at: a replayed tick is admitted anew on every pass. A realignment whose
// snapshot is loaded admits its next tick as live play does.
bool rb_host_admits()
{
    const bool host_load = psx_netplay_rb_load_pending() && !psx_netplay_rb_realign_resume_pending();
    return (psx_netplay_rb_active() && !psx_netplay_rb_tip_holding()) || host_load;
}

int admit_by_rb_host(uint32_t t)
{
    g_np.admitted = 0;
    const int admitted = psx_netplay_rb_try_admit();
    if (admitted)
        np_rb_produce_local_tip_for_sim(t);
    return admitted;
}

// Every seat gets a row for t. The admission scheduler may hold the tick (pacing, the boot gate);
// a missing remote input waits a little or is predicted by holding its last row.
int admit_rollback_rows(uint32_t t)
{
    psx_netplay_rb_lockstep_no_invent();
    np_sched_sync_delay_from_session();
    if (!knet_session_prepare_local_tip(g_np.session, t)) {
        np_sched_set_admit_stall("prepare_tip");
        return 0;
    }
    const uint32_t wire = np_sched_wire_for_sim(t);
    KNetSessionStats stats;
    knet_session_get_stats(g_np.session, &stats);
    if (np_sched_pre_admit(t, wire, &stats))
        return 0;
    if (psx_netplay_rb_tip_holding() && !tip_hold_admits(t, wire))
        return 0;
    const int p = int(g_np.prediction);
    const int cap = p < kPredictionCapMin ? kPredictionCapMin : p > kPredictionCapMax ? kPredictionCapMax : p;
    int invented = 0;
    for (int s = 0; s < g_np.player_count; ++s) {
        if (s == g_np.local_slot) {
            put_local_row(t, wire);
            continue;
        }
        if (put_remote_row(s, t, wire)) {
            np_sched_note_remote_hit(s, wire);
            continue;
        }
        const char* reason = nullptr;
        if (np_sched_on_remote_miss(s, t, wire, &stats, cap, &reason))
            return 0;
        qvo_ih_invent_hold_last(&g_np.history, s, t, nullptr);
        invented = 1;
    }
    np_publish_hist_sio(t);
    np_sched_post_admit(invented);
    g_np.admitted = 1;
    return 1;
}

int try_admit_rollback() { return admit_rollback_rows(knet_session_sim_tick(g_np.session)); }

// Sync states 8 and 9 in rollback mode: the frames around a synchronised load run without the
// scheduler (no pacing, no waiting for the peer, who is loading too); a missing remote input is
// always predicted.
int np_try_admit_load_barrier_rb()
{
    const uint32_t t = knet_session_sim_tick(g_np.session);
    np_sched_set_admit_stall("load_barrier_rb");
    if (!knet_session_prepare_local_tip(g_np.session, t)) {
        np_sched_set_admit_stall("load_barrier_prepare_tip");
        np_prepare_pads();
        return 0;
    }
    const uint32_t wire = np_sched_wire_for_sim(t);
    for (int s = 0; s < g_np.player_count; ++s) {
        if (s == g_np.local_slot)
            put_local_row(t, wire);
        else if (!put_remote_row(s, t, wire))
            qvo_ih_invent_hold_last(&g_np.history, s, t, nullptr);
    }
    np_publish_hist_sio(t);
    g_np.admitted = 1;
    np_sched_clear_admit_stall();
    return 1;
}

// Sync state 3: the save is staged at the target tick and the frame that carries it runs.
int admit_save_staging()
{
    np_clear_starvation();
    const PsxNetMachine& m = *g_np_machine;
    const uint32_t sim = knet_session_sim_tick(g_np.session);
    if (!g_np.save_staged && knet_session_is_running(g_np.session) && sim >= g_np.sync_target &&
        m.request_save(g_np.sync_slot)) {
        g_np.save_staged = 1;
        std::printf("corvane: netplay %s save slot=%d — staging @ sim=%u (target=%u)\n", g_np.is_host ? "host" : "guest",
                    g_np.sync_slot, sim, g_np.sync_target);
        std::fflush(stdout);
    }
    if (!g_np.save_staged || m.pending())
        return try_admit_gameplay();
    if (g_np.is_host && psx_netplay_remote_lead() < 0)
        return try_admit_gameplay();
    return 0;
}

int admit_delay_sync()
{
    NpStarvation& st = starv();
    const int32_t state = g_np.sync_state;
    if (state == kSyncSaveCoord)
        return admit_save_staging();
    if (state != kSyncIdle || knet_session_sim_tick(g_np.session) < kStarvationFreeTicks) {
        np_clear_starvation();
        return try_admit_gameplay();
    }
    const int enter = env_frames(s_enter, kDefaultEnterFrames);
    const int exit = env_frames(s_exit, kDefaultExitFrames);
    const int delay = psx_netplay_input_delay();
    if (st.latched) {
        const int lead = psx_netplay_remote_lead();
        const int threshold = delay + env_frames(s_exit_lead, 0);
        if (lead < threshold) {
            st.exit_count = 0;
            return 0;
        }
        if (++st.exit_count < exit)
            return 0;
        st.latched = 0;
        st.exit_count = 0;
        st.recovering = 1;
        st.logged = 0;
    }
    if (try_admit_gameplay()) {
        st.miss_count = 0;
        if (st.recovering) {
            st.recovery_burst = env_frames(s_burst, 0);
            st.recovering = 0;
            if (starvation_diag()) {
                const uint32_t sim = knet_session_sim_tick(g_np.session);
                if (st.recovery_burst)
                    std::fprintf(stderr, "corvane: delay_sync_starvation cleared sim=%u lead=%d D=%d — recovery burst %d\n",
                                 sim, psx_netplay_remote_lead(), delay, st.recovery_burst);
                else
                    std::fprintf(stderr,
                                 "corvane: delay_sync_starvation cleared sim=%u lead=%d D=%d — resume 1:1 (rebuild input "
                                 "buffer)\n",
                                 sim, psx_netplay_remote_lead(), delay);
            }
        }
        return 1;
    }
    st.recovering = 0;
    if (++st.miss_count < enter)
        return 0;
    st.latched = 1;
    st.miss_count = 0;
    if (!st.logged && starvation_diag()) {
        std::fprintf(stderr, "corvane: delay_sync_starvation latched sim=%u lead=%d D=%d (enter=%d)\n",
                     knet_session_sim_tick(g_np.session), psx_netplay_remote_lead(), delay, enter);
        st.logged = 1;
    }
    return 0;
}

// Sync state 9: the first frame after a synchronised load runs on both peers together.
int admit_after_load()
{
    if (!g_np.load_committed || !g_np.mutual_ready || g_np.admitted)
        return 0;
    if (g_np.rollback) {
        if (!np_try_admit_load_barrier_rb())
            return 0;
    } else if (!try_admit_gameplay()) {
        return 0;
    }
    g_np.admitted = 1;
    g_np.sync_state = kSyncIdle;
    g_np.load_applied = g_np.mutual_ready = g_np.load_committed = 0;
    std::printf("corvane: netplay load slot=%d — peer ready, resuming lockstep\n", g_np.sync_slot);
    std::fflush(stdout);
    return 1;
}

void copy_cut(char* text, int size, const char* value)
{
    if (text && size > 0)
        std::snprintf(text, size_t(size), "%s", value);
}

// The coordinator's phases as the wait text names them; the tip hold (5) has no name of its own.
constexpr const char* kRbPhaseNames[] = {"rb_live", "rb_seal", "rb_baseline", "rb_replay", "rb_verify",
                                         nullptr,   "rb_commit", "rb_abort"};
constexpr int kRbPhaseCount = int(sizeof kRbPhaseNames / sizeof kRbPhaseNames[0]);

void rb_phase_text(int phase, char* buf, size_t cap)
{
    const char* name = phase >= 0 && phase < kRbPhaseCount ? kRbPhaseNames[phase] : nullptr;
    if (name)
        std::snprintf(buf, cap, "%s", name);
    else
        std::snprintf(buf, cap, "rb_phase_%d", phase);
}

}  // namespace

int np_parse_frames(const char* text, int fallback, int low, int high)
{
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < low || v > high)
        return fallback;
    return int(v);
}

namespace {

// The lobby is serviced before the session, so the ICE signals it received reach the session's
// agent first: what the peer sent as local is remote here.
void np_pump_lobby_signals()
{
    if (g_np.ice || psx_lobby_connected())
        psx_lobby_pump();
    static KNetIceSignal signal;
    int kind = 0, flag = 0;
    while (psx_lobby_poll_signal(&kind, &flag, signal.text, sizeof signal.text) == 1) {
        signal.kind = knet_ice_signal_kind_received(uint32_t(kind));
        signal.flag = uint8_t(flag);
        knet_session_push_signal(g_np.session, &signal);
    }
}

}  // namespace

void np_pump_session()
{
    np_pump_lobby_signals();
    knet_session_pump(g_np.session);
    if (knet_session_state_busy(g_np.session))
        for (int i = 0; i < kStateBusyExtraPumps; ++i)
            knet_session_pump(g_np.session);
    np_drain_peer_frame_commits();
    if (g_np.rollback) {
        np_rollback_reconcile_wire();
        psx_netplay_rb_pump();
    }
    np_sync_service();
}

void psx_netplay_pump()
{
    if (!np_session_ready())
        return;
    if (g_np.rollback && psx_netplay_rb_is_resimulating()) {
        np_pump_lobby_signals();
        knet_session_pump(g_np.session);
        np_drain_peer_frame_commits();
        psx_netplay_rb_poll_replay_stall();
        return;
    }
    np_pump_session();
    psx_netplay_diag_tick();
}

int psx_netplay_poll_admit()
{
    if (!np_session_ready())
        return 1;
    np_pump_session();
    if (!knet_session_is_running(g_np.session)) {
        g_np_machine->canonicalize_pads();
        np_clear_starvation();
        psx_netplay_diag_tick();
        return 0;
    }
    // Gameplay never starts before the peers' memory cards agree.
    if (!g_np.cards_in_sync)
        return 0;
    if (g_np.sync_state == kSyncLoadApplying) {
        if (!g_np_machine->pending())
            return 0;
        if (g_np.admitted)
            return 1;
        return g_np.rollback ? np_try_admit_load_barrier_rb() : try_admit_gameplay();
    }
    if (g_np.sync_state == kSyncLoadReady)
        return admit_after_load();
    const bool rollback_idle = g_np.rollback && g_np.sync_state == kSyncIdle;
    if (rollback_idle && rb_host_admits())
        return admit_by_rb_host(knet_session_sim_tick(g_np.session));
    if (g_np.admitted)
        return 1;
    if (rollback_idle)
        return try_admit_rollback();
    return admit_delay_sync();
}

int psx_netplay_catchup_budget()
{
    if (!np_session_ready())
        return 0;
    if (s_no_catchup.text() == "1") {
        static bool said = false;
        if (!said) {
            said = true;
            std::fputs("corvane: start-bisect NO catch-up budget\n", stderr);
        }
        return 0;
    }
    // Frames run back to back would move the machine on while the host holds it after a movie.
    if (g_np.rollback && (psx_netplay_rb_fmv_desync_hold() || psx_netplay_rb_post_fmv_heal_sticky()))
        return 0;
    const int cap = env_frames(s_catchup_cap, 0, kCatchupCapMin);
    if (cap == 0)
        return 0;
    const int ahead = psx_netplay_remote_lead() - psx_netplay_input_delay();
    const int want = starv().recovery_burst > ahead ? starv().recovery_burst : ahead;
    return want < cap ? (want > 0 ? want : 0) : cap;
}

void psx_netplay_catchup_consume_frame()
{
    if (starv().recovery_burst > 0)
        --starv().recovery_burst;
}

int psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote)
{
    if (!np_session_ready())
        return 0;
    return knet_session_input_desync(g_np.session, tick, local, remote);
}

void psx_netplay_admit_wait_info(char* text, int size, uint32_t* sim, int* lead)
{
    if (sim)
        *sim = 0;
    if (lead)
        *lead = 0;
    if (!np_session_ready()) {
        copy_cut(text, size, "inactive");
        return;
    }
    KNetSessionStats st;
    knet_session_get_stats(g_np.session, &st);
    if (sim)
        *sim = st.sim_tick;
    if (lead)
        *lead = st.remote_lead;
    const char* stall = knet_admit_stall_name(st.last_stall_code);
    if (!stall || !*stall)
        stall = "unknown";
    char buf[96];
    const bool xfer = st.xfer_active && st.xfer_size;
    switch (g_np.sync_state) {
    case kSyncCardProbe: copy_cut(text, size, "mc_probe"); return;
    case kSyncCardXfer:
        xfer ? (void)std::snprintf(buf, sizeof buf, "mc_xfer_%u/%u", st.xfer_progress, st.xfer_size)
             : (void)std::snprintf(buf, sizeof buf, "mc_xfer");
        break;
    case kSyncSaveCoord: copy_cut(text, size, "save_coord"); return;
    case kSyncSaveProbe: copy_cut(text, size, "save_probe"); return;
    case kSyncSaveXfer:
        xfer ? (void)std::snprintf(buf, sizeof buf, "save_xfer_%u/%u", st.xfer_progress, st.xfer_size)
             : (void)std::snprintf(buf, sizeof buf, "save_xfer");
        break;
    case kSyncLoadProbe: copy_cut(text, size, "load_probe"); return;
    case kSyncLoadXfer:
        xfer ? (void)std::snprintf(buf, sizeof buf, "load_xfer_%u/%u", st.xfer_progress, st.xfer_size)
             : (void)std::snprintf(buf, sizeof buf, "load_xfer");
        break;
    case kSyncLoadApplying:
        if (!g_np_machine->pending())
            std::snprintf(buf, sizeof buf, "load_apply_done+%s", stall);
        else
            std::snprintf(buf, sizeof buf, starv().latched ? "load_applying+starv_%s" : "load_applying+%s", stall);
        break;
    case kSyncLoadReady:
        std::snprintf(buf, sizeof buf,
                      g_np.mutual_ready   ? "load_ready_admit+%s"
                      : g_np.load_applied ? "load_ready_wait_peer+%s"
                                          : "load_ready+%s",
                      stall);
        break;
    default:
        if (g_np.rollback && psx_netplay_rb_active())
            rb_phase_text(psx_netplay_rb_phase(), buf, sizeof buf);
        else if (const char* tag = np_sched_admit_stall_tag(); g_np.rollback && tag && *tag)
            std::snprintf(buf, sizeof buf, "%s", tag);
        else
            std::snprintf(buf, sizeof buf, "%s", stall);
        break;
    }
    copy_cut(text, size, buf);
}
