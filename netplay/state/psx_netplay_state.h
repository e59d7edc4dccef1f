// The session's state record, the module-level state that start, shutdown and cold reset reset,
// and its small accessors and clock. The session's files, rollback and the diagnostics read it;
// it reads only the transport, the scheduler's stores and the bound machine. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "netplay/knet/knet_session.h"
#include "netplay/psx_netplay_pad.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/sched/qvo_input_history.h"

struct CPUState;

inline constexpr int kNpPathChars = 512;
inline constexpr int kNpPlayers = 2;
inline constexpr int kNpSlotCount = 12;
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

// The rows the serial port was given for the frame of a tick, and whether the wire was seen to
// confirm them (a frame played again starts over).
struct NpPlayedRows {
    uint32_t tick;
    uint8_t valid;
    uint8_t confirmed;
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
    NpFork fork;
    NpDiagFile diag;
};

extern PsxNetplayState g_np;
extern NpFiles g_np_files;

// Active with a session.
bool np_session_ready();
// The bound machine's clock, else the transport's monotonic clock.
int64_t np_now_ms();
// Whether the current sim tick has been admitted.
bool np_frame_admitted();
// A remote seat's row for sim tick t from its input frame at the wire tick; false when the frame
// has not arrived.
bool np_remote_wire_row(int seat, uint32_t t, uint32_t wire, QvoInputRow* row);
// The delay-sync starvation control and the digest records (ring, played rows, held commits, the
// contradicted tick, the fork watch) start over.
void np_clear_starvation();
void np_reset_digest_state();
// The host's recovery from a persisting digest fork starts over: the watch is cleared, or the
// persistence counts from now.
void psx_netplay_hc_fork_recovery_clear();
void psx_netplay_hc_fork_recovery_restart();
