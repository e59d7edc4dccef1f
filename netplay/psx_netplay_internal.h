// The netplay module's state and the helpers its files share. Internal to the netplay module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "netplay/knet/knet_session.h"
#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_bound_machine.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/sched/qvo_input_history.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_sched_state.h"

namespace platform {
class EnvSwitch;
}

inline constexpr int kNpPathChars = 512;
inline constexpr int kNpPlayers = 2;
inline constexpr int kNpSlotCount = 12;
inline constexpr uint16_t kNpButtonsReleased = 0xFFFF;
inline constexpr uint16_t kNpStartBit = 0x0008;  // active low, as every button
inline constexpr uint8_t kNpStickCentre = 0x80;
inline constexpr uint16_t kNpPayloadBytes = 8;
inline constexpr uint32_t kNpDigestRing = 128;

// Synchronised savestate states.
enum NpSyncState : int32_t {
    kSyncIdle = 0,
    kSyncCardProbe = 1,
    kSyncCardXfer = 2,
    kSyncSaveCoord = 3,
    kSyncSaveProbe = 4,
    kSyncSaveXfer = 5,
    kSyncLoadProbe = 6,
    kSyncLoadXfer = 7,
    kSyncLoadApplying = 8,
    kSyncLoadReady = 9,
};

// Probe and transfer operations of the session.
enum NpStateOp : uint8_t { kOpSave = 0, kOpLoad = 1, kOpCards = 2, kOpMediaKeyframe = 3 };

struct PsxNetplayState {
    KNetSession* session;
    // The local pad (staged for the current tick, and the most recent capture).
    PsxNetPad staged_pad;
    int32_t staged_valid;
    PsxNetPad live_pad;
    int32_t live_valid;
    int32_t admitted;
    int32_t staged_tick_valid;
    uint32_t staged_tick;
    int32_t player_count;
    int32_t local_slot;
    int32_t input_player_one;
    // The guest's save sandbox and the folders it replaced.
    int32_t sandbox;
    char saved_state_dir[kNpPathChars];
    char saved_card[2][kNpPathChars];
    uint32_t integrity_token;
    uint32_t integrity_entry;
    // Synchronised savestates and the memory-card sync.
    int32_t sync_state;
    int32_t sync_slot;
    uint32_t sync_target;
    int32_t save_staged;
    int32_t guest_save_acked;
    int32_t cards_in_sync;
    int32_t card_probe_sent;
    int32_t load_applied;
    int32_t mutual_ready;
    int32_t load_committed;
    int32_t load_apply_failed;
    // Transport and match identity.
    int32_t ice;
    int32_t turn_present;
    int32_t force_input_relay;
    int32_t force_turn;  // ICE through relay candidates only
    int32_t is_host;
    uint32_t delay;
    uint32_t prediction;
    uint32_t session_id;
    uint32_t start_counter;
    char bind[64];
    char peer[64];
    char origin[32];
    char lobby_url[256];
    char lobby_id[64];
    CPUState* cpu;
    QvoHashConfirm hc;
    int32_t rollback;
    QvoInputHistory history;
    uint32_t frames_finished;
};

// Delay-sync starvation control.
struct NpStarvation {
    int32_t latched;
    int32_t miss_count;
    int32_t exit_count;
    int32_t recovery_burst;
    int32_t logged;
    int32_t recovering;
};

struct NpDigestEntry {
    uint32_t tick;
    uint32_t cpu, clk, tim, ram, dirty, core;
    uint32_t av, cd, spu, mdec, aux;
    uint8_t valid;
};

// The rows the serial port was given for the frame of a tick.
struct NpPlayedRows {
    uint32_t tick;
    uint8_t valid;
    QvoInputRow rows[kNpPlayers];
};

// A finished frame whose remote input had not arrived when it ended: its digest is committed only
// once the wire confirms every row as played, and dropped when the wire says otherwise (the
// resimulation of that frame commits in its place).
struct NpHeldCommit {
    uint32_t tick;
    uint32_t core;
    uint8_t valid;
    NpPlayedRows played;
};

// Watch of a persisting core mismatch (the host's state-resync recovery).
struct NpFork {
    int64_t watched_tick;  // -1: none
    uint32_t first_seen;
    uint32_t last_attempt;
    int32_t attempted;
    int32_t diverge_logged;
    uint32_t last_heal_printed;
};

struct NpDiagFile {
    int32_t folders_created;
    int64_t last_write_ms;
    int32_t summary_written;
    uint32_t start_counter;
    std::FILE* file;
};

// The wire reconcile: a rewind deferred while rewinds were suppressed, the request counters and
// the log coalescing.
struct NpReconcile {
    int32_t deferred_valid;
    uint32_t deferred_tick;
    int32_t deferred_seat;
    int32_t deferred_logged;
    uint32_t rewind_requests;
    int32_t request_in_progress;
    uint32_t request_tick;
    int32_t request_seat;
    int64_t last_summary_sim;
    uint32_t summaries_suppressed;
    int64_t last_coalesce_tip, last_coalesce_edge;
    uint32_t coalesce_suppressed;
};

// The module-level state besides g_np that start, shutdown and cold reset reset.
struct NpFiles {
    NpStarvation starvation;
    NpReconcile reconcile;
    NpDigestEntry ring[kNpDigestRing];
    NpPlayedRows played[kNpDigestRing];
    NpHeldCommit held[kNpDigestRing];
    // The first frame of this run of play whose rows the wire contradicted (-1: none): the frames
    // after it grew out of a missed guess and commit nothing until play goes back over it.
    int64_t contradicted_tick = -1;
    // The last tick whose frame digests were printed in full (-1: none yet).
    int64_t last_full_tick = -1;
    NpFork fork;
    NpDiagFile diag;
};

extern PsxNetplayState g_np;
extern NpFiles g_np_files;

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

// Start and state (psx_netplay_start.cpp).
bool np_session_ready();  // active with a session
int64_t np_now_ms();
void np_reset_statics();

// Pads (psx_netplay_pads.cpp).
void np_prepare_pads();
// Forgets what the developer pad traces saw last.
void np_pad_trace_reset();

// Developer pad traces (psx_netplay_pad_trace.cpp), log lines only. A developer switch is on only
// for the exact value "1" and is announced once when on.
bool np_dev_switch(platform::EnvSwitch& name, bool& announced, const char* announce);
bool np_pad_trace_on();
// The local pad offered for a tick (`staged` is what the tick keeps; `latched` when an earlier
// capture of the tick already holds it), a produced local tip, and a seat's word at the serial port
// (only the local seat's is traced).
void np_pad_trace_stage(uint32_t tick, uint16_t incoming, uint16_t staged, bool latched);
void np_pad_trace_tip(uint32_t tick, uint16_t staged_before, uint16_t produced);
void np_pad_trace_sio(int seat, uint32_t tick, uint16_t buttons);
// After a snapshot load: the local seat's word at the serial port is what the traces saw last.
void np_pad_trace_seed(uint16_t buttons);
void np_pad_trace_forget();
void np_build_payload(const PsxNetPad* pad, uint8_t out[kNpPayloadBytes]);
// Publishes the history rows of a tick to the serial port; the rows become the frame's played rows.
void np_publish_hist_sio(uint32_t tick);
// Records the pad a seat plays in the frame of `tick` (a replay's sealed row replaces the history's).
void np_note_played_pad(int seat, uint32_t tick, const PsxNetPad* pad);
void netplay_ih_pad_to_frame(const PsxNetPad* pad, uint32_t tick, int invented, QvoInputRow* row);
void netplay_ih_frame_to_pad(const QvoInputRow* row, PsxNetPad* pad);
// The pad carried by an input frame (valid with at least 8 bytes), else false.
bool np_frame_to_pad(const KNetInputFrame* frame, PsxNetPad* pad);
void np_host_sample_local(uint32_t tick, KNetInputFrame* out, void* user);
void np_host_publish(uint32_t tick, const KNetInputFrame* frames, uint8_t count, void* user);

// Rollback wire reconcile and the local tip (psx_netplay_reconcile.cpp).
void np_rollback_reconcile_wire();
void np_scrub_ahead_predicted(int seat, uint32_t from, const QvoInputRow* row);
void np_rb_produce_local_tip_for_sim(uint32_t tick);
void np_reconcile_reset();

// Admission (psx_netplay_admit.cpp).
void np_pump_session();
void np_clear_starvation();
// Whether the current sim tick has been admitted.
bool np_frame_admitted();
// A remote seat's row for sim tick t from its input frame at the wire tick; false when the frame
// has not arrived.
bool np_remote_wire_row(int seat, uint32_t t, uint32_t wire, QvoInputRow* row);

// Digests and frame commits (psx_netplay_digest.cpp, psx_netplay_commit.cpp).
// Whether a finished frame's commit goes out: always during a rollback resimulation; otherwise not
// while the rollback tip is held, nor during movie playback.
bool np_frame_commit_due(bool rollback, bool tip_held, bool resimulating, bool movie);
void np_emit_frame_commit(uint32_t tick);
void np_drain_peer_frame_commits();
void np_check_core_diverge();
void np_reset_digest_state();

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

// The rollback host and the admission scheduler of a rollback session (psx_netplay_rb_session.cpp).
void np_rb_session_start();
// The lockstep stall tag, the most specific reason first: media, a desync hold, a sticky heal, the
// settle after a movie, else plain lockstep.
const char* np_rb_lockstep_reason(bool media, bool desync_hold, bool heal_sticky, bool settle);
void np_rb_session_end();

// The rollback host's hooks that the divergence check offers a mismatch to.
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t tick, uint32_t local, uint32_t peer);
int psx_netplay_rb_begin_rewind(uint32_t tick, int seat);
bool psx_netplay_rb_ignore_peer_frame_commit(uint32_t tick, uint32_t peer);
void psx_netplay_rb_ownership_step();
int psx_netplay_rb_tip_extend(uint32_t mismatch, int seat);
void psx_netplay_rb_tip_hold_block_quiet(int on);
// The host's recovery from a persisting digest fork starts over.
void psx_netplay_hc_fork_recovery_clear();
void psx_netplay_hc_fork_recovery_restart();
