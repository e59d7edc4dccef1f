// The rollback host and the admission scheduler as a session starts and ends: the host's binding to
// the session's state (rollback only), and the scheduler's gate table (every session).
#include "netplay/psx_netplay_internal.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_sched.h"

namespace {

// Connects the session's globals to the rollback host and the scheduler. np_rb_session_start hands
// the host pointers into g_np and two history callbacks, then starts it; np_rb_session_end undoes
// this in reverse order. np_sched_bind fills a table of small gate functions through which the
// scheduler asks the host about episodes, tip holds, media and round-trip time. The pre-admit gate
// holds tick 1 on the boot digest check.
constexpr uint32_t kBootGateTick = 1;

uint32_t gate_now(void*) { return uint32_t(qvo_mono_ms()); }
uint32_t gate_rtt(void*) { return psx_netplay_rb_rtt_estimate_ms(); }
bool gate_episode(void*) { return psx_netplay_rb_active() != 0; }
bool gate_tip_hold(void*) { return psx_netplay_rb_tip_holding() != 0; }
// Media lockstep: the host's FMV settle state moves on with each ask, as the admission expects.
bool gate_lockstep(void*) { return psx_netplay_rb_lockstep_no_invent() != 0; }
const char* gate_lockstep_tag(void*)
{
    return np_rb_lockstep_reason(psx_netplay_rb_fmv_media_active() != 0, psx_netplay_rb_fmv_desync_hold() != 0,
                                 psx_netplay_rb_post_fmv_heal_sticky() != 0, psx_netplay_rb_fmv_settle_active() != 0);
}
bool gate_media(void*) { return psx_netplay_rb_fmv_media_active() != 0; }
bool gate_desync_hold(void*) { return psx_netplay_rb_fmv_desync_hold() != 0; }
uint32_t gate_episodes(void*) { return psx_netplay_rb_episode_count(); }
uint64_t gate_replayed(void*) { return psx_netplay_rb_replay_ticks_total(); }

// The first tick waits outside episodes until both seats' boots agree.
int gate_pre_admit(void*, uint32_t sim, uint32_t /*wire*/, const char** tag)
{
    // The order matters: the boot gate may send and log, so it is asked last, only for tick 1 and
    // only outside an episode.
    if (sim != kBootGateTick || psx_netplay_rb_active() || !psx_netplay_rb_boot_dig0_gate())
        return 0;
    if (tag)
        *tag = "boot_dig0_wait";
    return 1;
}

// A replayed tick plays its sealed row in place of the published history row.
void play_sealed_row(int seat, uint32_t tick, uint16_t buttons, int8_t x, int8_t y, uint8_t analog)
{
    // The row's signed axes become the pad's unsigned bytes by flipping the centre bit pattern, so
    // an axis of 0 gives exactly the centre. The sealed row carries one stick, so the other is
    // left centred.
    PsxNetPad pad{buttons,
                  {uint8_t(uint8_t(x) ^ kNpStickCentre), uint8_t(uint8_t(y) ^ kNpStickCentre), kNpStickCentre,
                   kNpStickCentre},
                  analog,
                  1};
    g_np_machine->apply_pad(seat, &pad);
    np_note_played_pad(seat, tick, &pad);
}

}  // namespace

// Several states can hold at once, and the first in this order names the stall: media, desync
// hold, sticky heal, settle. With none set the general tag is returned.
const char* np_rb_lockstep_reason(bool media, bool desync_hold, bool heal_sticky, bool settle)
{
    if (media)
        return "fmv_media";
    if (desync_hold)
        return "fmv_desync_hold";
    if (heal_sticky)
        return "heal_sticky";
    return settle ? "fmv_settle" : "fmv_lockstep";
}

void np_rb_session_start()
{
    // The host gets addresses and not values, so it sees later changes of these cells.
    const PsxRbBinding binding{&g_np.session,
                               &g_np.cpu,
                               &g_np.history,
                               &g_np.hc,
                               &g_np.integrity_token,
                               &g_np.integrity_entry,
                               &g_np.player_count,
                               &g_np.local_slot,
                               reinterpret_cast<int*>(&g_np.delay),
                               np_publish_hist_sio,
                               play_sealed_row};
    // The host is bound before it starts, since starting relies on the bound cells.
    psx_netplay_rb_bind(&binding);
    psx_netplay_rb_start();
}

void np_sched_bind(const NpSchedRecord* record)
{
    // A null record unbinds the scheduler's gates.
    if (!record) {
        qvo_sched_bind(nullptr);
        return;
    }
    // Value initialisation leaves any gate not set below null or zero.
    QvoSchedHostGates gates{};
    gates.session_cell = record->session_cell;
    gates.delay_cell = record->delay_cell;
    gates.prediction_cell = record->prediction_cell;
    gates.local_seat_cell = record->local_seat_cell;
    gates.forced_relay = record->force_turn;
    gates.now_ms = gate_now;
    gates.rtt_ms = gate_rtt;
    gates.episode_active = gate_episode;
    gates.tip_holding = gate_tip_hold;
    gates.lockstep_no_invent = gate_lockstep;
    gates.lockstep_stall_tag = gate_lockstep_tag;
    gates.media_active = gate_media;
    gates.desync_hold = gate_desync_hold;
    gates.pre_admit_hold = gate_pre_admit;
    gates.episode_count = gate_episodes;
    gates.replay_ticks_total = gate_replayed;
    qvo_sched_bind(&gates);
}

void np_rb_session_end()
{
    // Shutdown runs while the binding is still in place; only then is it taken away.
    psx_netplay_rb_shutdown();
    psx_netplay_rb_bind(nullptr);
}
