// The helpers the session's files share, above the state record (state/psx_netplay_state.h) and
// rollback. Internal to the netplay module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "netplay/knet/knet_session.h"
#include "netplay/psx_netplay.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/sched/qvo_input_history.h"
#include "netplay/sched/qvo_sched_state.h"
#include "netplay/state/psx_netplay_bound_machine.h"
#include "netplay/state/psx_netplay_pad_convert.h"
#include "netplay/state/psx_netplay_state.h"

namespace platform {
class EnvSwitch;
}

// Everything one running module holds; a test running two sessions in one process exchanges it
// between its peers.
struct NpContext {
    PsxNetplayState np;
    NpFiles files;
    int32_t active;
    const PsxNetMachine* machine;
    RbHostState rb;
    uint32_t rb_sticky_pc;
    QvoSchedState sched;
    QvoSchedKeep sched_keep;
};
void np_context_exchange(NpContext* other);

// Start (psx_netplay_start.cpp).
void np_reset_statics();

// Pads (psx_netplay_pads.cpp).
void np_prepare_pads();
// Forgets what the developer pad traces saw last.
void np_pad_trace_reset();

// Developer pad traces (psx_netplay_pad_trace.cpp), log lines only. A developer switch is on only
// for the exact value "1" and is announced once when on.
bool np_dev_switch(platform::EnvSwitch& name, bool& announced, const char* announce);
bool np_pad_trace_on();
// "online" in a session, else "offline".
const char* np_trace_mode();
// The local pad offered for a tick (`staged` is what the tick keeps; `latched` when an earlier
// capture of the tick already holds it), a produced local tip, and a seat's word at the serial port
// (only the local seat's is traced).
void np_pad_trace_stage(uint32_t tick, uint16_t incoming, uint16_t staged, bool latched);
void np_pad_trace_tip(uint32_t tick, uint16_t staged_before, uint16_t produced);
void np_pad_trace_sio(int seat, uint32_t tick, uint16_t buttons);
// After a snapshot load: the local seat's word at the serial port is what the traces saw last.
void np_pad_trace_seed(uint16_t buttons);
void np_pad_trace_forget();
// Publishes the history rows of a tick to the serial port; the rows become the frame's played rows.
void np_publish_hist_sio(uint32_t tick);
// Records the pad a seat plays in the frame of `tick` (a replay's sealed row replaces the history's).
void np_note_played_pad(int seat, uint32_t tick, const PsxNetPad* pad);
void np_host_sample_local(uint32_t tick, KNetInputFrame* out, void* user);
void np_host_publish(uint32_t tick, const KNetInputFrame* frames, uint8_t count, void* user);

// Rollback wire reconcile and the local tip (psx_netplay_reconcile.cpp).
void np_rollback_reconcile_wire();
void np_scrub_ahead_predicted(int seat, uint32_t from, const QvoInputRow* row);
void np_rb_produce_local_tip_for_sim(uint32_t tick);
void np_reconcile_reset();

// Admission (psx_netplay_admit.cpp).
void np_pump_session();

// Digests and frame commits (psx_netplay_digest.cpp, psx_netplay_commit.cpp).
// Whether a finished frame's commit goes out: always during a rollback resimulation; otherwise not
// while the rollback tip is held, nor during movie playback.
bool np_frame_commit_due(bool rollback, bool tip_held, bool resimulating, bool movie);
void np_emit_frame_commit(uint32_t tick);
void np_drain_peer_frame_commits();
void np_check_core_diverge();

// Diagnostics (psx_netplay_diag.cpp).
void np_diag_close();
// The diagnostics interval in ms for a PSX_NET_DIAG_HZ value (null or empty: unset).
uint32_t np_diag_interval_ms(const char* hz);
const char* np_diag_ice_nat(const char* path);
// Text as a JSON string body in at most `limit` characters (out holds limit + 1).
void np_diag_json_text(char* out, size_t limit, const char* text);

// Synchronised savestates (psx_netplay_sync.cpp).
void np_sync_service();
void np_commit_load_sync();
int np_mc_blob_crc(uint32_t* size, uint32_t* checksum);

// The rollback host of a rollback session and the admission scheduler of every session
// (psx_netplay_rb_session.cpp).
void np_rb_session_start();
// The session's cells the scheduler reads and writes, and its force-TURN flag.
struct NpSchedRecord {
    KNetSession** session_cell;
    int* delay_cell;
    int* prediction_cell;
    int* local_seat_cell;
    int force_turn;
};
// Builds the scheduler's gate table from the record and binds it; null unbinds.
void np_sched_bind(const NpSchedRecord* record);
// The lockstep stall tag, the most specific reason first: media, a desync hold, a sticky heal, the
// settle after a movie, else plain lockstep.
const char* np_rb_lockstep_reason(bool media, bool desync_hold, bool heal_sticky, bool settle);
void np_rb_session_end();

