// The rollback host's state record and the small helpers every rollback file uses: the bound
// session, CPU and seats, the host's clock and log, the pin and the dense snapshot list, the rewind
// cooldown, and the host's queries. Below the phase files; it uses only the binding the session
// lends (psx_netplay_rb_host.h), the coordinator, the snapshot ring and the state below it (state/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_rb.h"
#include "netplay/rollback/psx_netplay_rb_host.h"
#include "netplay/sched/qvo_snap_ring.h"

inline constexpr uint32_t kRbDenseFifo = 24;
// The seats the coordinator is configured for.
inline constexpr uint32_t kRbPlayersMin = 2;
inline constexpr uint32_t kRbPlayersMax = 8;
inline constexpr uint32_t kRbSealStashRecords = 8;
inline constexpr uint32_t kRbSealRowsPerMessage = 24;

// A chunk of seal rows that arrived before the episode it belongs to.
struct RbSealStash {
    uint8_t valid;
    uint32_t epoch, base, target;
    uint8_t seat;
    uint32_t first_row;
    QvoInputRow rows[kRbSealRowsPerMessage];
    uint32_t count;
};

struct RbBaselineStash {
    uint8_t valid;
    uint32_t epoch, load, core, flags, av, extra;
};

// The episode wire state: baselines, POST digests, their flags and retransmission clocks.
struct RbWireState {
    uint8_t local_baseline_sent;
    uint32_t local_baseline_digest, local_baseline_av, local_baseline_aux;
    uint8_t local_baseline_ready_sent;
    uint8_t peer_baseline_ok;
    uint32_t peer_baseline_digest, peer_baseline_av, peer_baseline_aux;
    uint8_t peer_baseline_ready;
    uint8_t local_post_sent, peer_post_ok;
    uint32_t post_av, peer_post_av, peer_post_core;
    uint32_t post_target;
    uint32_t local_post_core;
    int64_t seal_wait_ms, verify_wait_ms, replay_progress_ms, baseline_handshake_ms, last_baseline_burst_ms,
        last_seal_rexmit_ms, last_begin_rexmit_ms;
    uint8_t baseline_rexmit_logged, post_rexmit_logged, ready_timeout_logged, wait_peer_bl_logged, seal_rexmit_logged,
        seal_wait_logged, begin_rexmit_logged;
    uint8_t post_verify_logged;
    uint32_t post_ignore_logged_target;
    uint8_t post_ignore_logged;
    // The first BEGIN's flags (a retransmission repeats them) and how often it went out.
    uint8_t begin_flags;
    uint32_t begin_sends;
    int64_t last_seal_export_ms;
    int64_t baseline_phase_ms;
    uint32_t seal_exports;
    uint8_t ready_ack_logged, ready_burst_logged, peer_ready_logged;
    uint8_t peer_bl_logged_valid;
    uint32_t peer_bl_logged[5];
};

// A BEGIN that arrived while a local episode was still active.
struct RbBeginStash {
    uint8_t valid;
    uint32_t epoch, mismatch, load, target;
    uint8_t seat, flags;
    uint8_t logged;
};

// A refusal to follow, repeated to the initiator until it has gone out often enough.
struct RbFollowNack {
    uint8_t pending;
    uint32_t epoch, mismatch, load, target;
    uint8_t seat;
    uint32_t sends;
};

inline constexpr uint32_t kRbMediaCrcEntries = 32;

struct RbMediaCrc {
    uint32_t tick;
    uint64_t bytes;
    uint32_t checksum;
};

// The tip hold: when it began, the tick it may end by itself after, the quiet period, the deferred
// re-replay it collected and where the episode was last extended from.
struct RbTipHold {
    int64_t enter_ms;
    uint32_t until;
    int64_t quiet_t0_ms;
    uint8_t block_quiet;
    uint32_t coalesce_n;
    uint32_t rereplay_mismatch;
    uint32_t extend_from_tick;
    uint32_t extend_prime_tick;
    uint8_t extend_rereplay;
    int64_t holdoff_t0_ms;
    uint32_t holdoff_through;  // the tip committed when the holdoff began
    uint32_t race_logged_through, safety_logged_through, defer_logged_through;
};

// Media lockstep, post-media healing and the media keyframe exchange.
struct RbMedia {
    uint8_t was_in_fmv;
    uint32_t media_lo, media_hi;
    uint8_t lockstep_released;
    uint32_t core_match_streak;
    // The digest store's watermark the streak has counted up to, and whether the streak holds one
    // (it does not after a break: no watermark, a mismatch, or a watermark that went back).
    uint32_t core_match_through;
    uint8_t core_match_seen;
    uint32_t desync_arm_sim;
    uint32_t heal_sticky_until, heal_fork_tick, heal_loop_count, heal_loop_fork;
    uint8_t request_heal, heal_kf;
    uint32_t platform_keep_tick, platform_kf_next_sim, platform_kf_stream_count;
    uint8_t kf_episode, kf_ready, kf_sending, kf_host_armed;
    uint32_t peer_match_through;
    RbMediaCrc crc[kRbMediaCrcEntries];
    uint32_t crc_head, crc_n;
    uint32_t last_heartbeat_tick, last_extend_log_tick, kf_no_snap_logged_tick;
    int64_t last_settled_tick;  // the streak counts each tick once
};

struct RbHostState {
    // Binding and handles.
    int32_t bound;
    PsxRbBinding b;
    KNetRb* rb;
    QvoSnapRing* snaps;
    // Snapshot cadence.
    uint8_t pending_save_valid;
    uint32_t pending_save_tick;
    uint32_t dense_fifo[kRbDenseFifo];
    uint32_t dense_head, dense_n;
    // Episode state shared with the episode operations.
    uint8_t pin_valid;
    uint32_t pin_tick;
    size_t pin_size;
    uint8_t* pin_data;
    uint8_t agreed_valid;
    uint32_t agreed_through, agreed_span_lo;
    uint8_t pending_load_valid;
    uint32_t pending_load_tick;
    uint8_t pending_resume_valid;
    uint32_t pending_resume_pc;
    uint8_t episode_snap_applied;
    uint32_t auth_snap_through;
    uint8_t needs_advance;
    uint8_t live_realign_pending;
    // An aborted episode left its loaded snapshot in the machine without play resuming from it:
    // unless another load replaces it first, play goes on from it through a live realignment,
    // once the abort's own follow-up (a realignment elsewhere, a followed episode) has had its say.
    uint8_t unresumed_snap_valid;
    uint32_t unresumed_snap_tick;
    uint32_t epoch;
    int64_t last_commit_epoch, last_begin_mismatch;
    RbWireState wire;
    RbSealStash seal_stash[kRbSealStashRecords];
    uint8_t seal_stash_logged;
    RbBaselineStash baseline_stash;
    uint8_t baseline_stash_logged;
    // Peer-message tracking, the rewind cooldown and the boot digest gate.
    int64_t peer_abort_last_epoch;
    uint32_t abort_wire_class, abort_wire_realign_tick;
    uint8_t abort_from_peer;
    int64_t peer_commit_epoch;
    uint32_t peer_commit_tick;
    uint32_t peer_nack_floor;
    uint32_t bl_mismatch_streak;
    uint32_t bl_fork_cap;
    uint32_t rewind_cooldown_until;
    uint8_t promote_sweep;
    uint8_t boot_dig0_synced, boot_dig0_local_valid, boot_dig0_peer_valid;
    uint32_t boot_dig0_local_core, boot_dig0_peer_core;
    int64_t boot_dig0_last_rexmit_ms;
    uint8_t boot_dig0_have_rexmit, boot_dig0_wait_logged, boot_dig0_mismatch_logged;
    // Tip hold (the fields the cadence reads).
    uint8_t tip_hold_rereplay_pending;
    uint32_t tip_hold_rereplay_from;
    // Media (the fields the cadence reads).
    uint32_t fmv_settle_until, fmv_lockstep_until, fmv_media_end_sim, fmv_dense_through;
    uint8_t post_fmv_platform_nondet, fmv_unmatched_desync;
    uint32_t platform_accepted_fork;
    // Episode start.
    int64_t refuse_last_mismatch;
    uint32_t refuse_suppressed;
    uint32_t peer_ahead_force_load;
    uint8_t peer_ahead_light_episode;
    uint32_t replay_catchup_cap;
    uint8_t seal_export_logged;
    int64_t media_kf_raise_logged;
    // Replay and verify.
    uint8_t baseline_matched;
    uint32_t episode_load_tick;
    uint8_t empty_span_verify_pending;
    uint8_t audit_valid;
    uint32_t audit_sim, audit_core;
    int64_t rows_wait_logged_tick;
    // Abort escalation.
    uint32_t fork_streak, fork_streak_tick;
    uint32_t resim_diverge_tick, resim_diverge_streak;
    // Following a peer's episode.
    RbBeginStash begin_stash;
    RbFollowNack follow_nack;
    int64_t follow_refuse_epoch;
    uint32_t follow_refuse_load, follow_refuse_count;
    int64_t tiebreak_epoch_ours, tiebreak_epoch_peer;
    uint32_t tiebreak_suppressed;
    // Agreed watermark and the peer's resolved-through tick.
    uint32_t peer_resolved_through, local_advertised_through;
    int64_t peer_resolved_wait_t0_ms, peer_resolved_hb_last_ms;
    uint8_t peer_resolved_gate_expired, past_frontier_sticky;
    // Tip hold, ownership of the catch-up and media.
    RbTipHold tip;
    uint8_t ownership_chain;
    uint32_t ownership_chain_frontier, ownership_chain_hops, ownership_chain_origin_tip;
    uint8_t ownership_skip_snap;
    uint32_t chain_suppress_until_tip;
    int64_t chain_suppress_until_ms;
    RbMedia media;
    uint8_t media_kf_on_cached;
    // Statistics.
    uint32_t episode_count;
    uint64_t stat_replay_ticks, stat_replay_ticks_total;
    uint32_t rb_rtt_ema_ms;
    uint8_t try_admit_stall_logged;
    uint8_t snap_ready_logged;
};

// The sticky block-boundary PC survives episodes; only a cold reset clears it.
extern uint32_t g_last_good_bb_pc;
extern RbHostState g_rbh;

KNetSession* rb_session();
CPUState* rb_cpu();
uint32_t rb_live_tick();
bool rb_running();
int64_t rb_now_ms();
void rb_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void rb_free_pin();
void rb_dense_clear();
// Rewind cooldown of an abort class.
uint32_t rb_cooldown_for_class(uint32_t cls);
void rb_set_cooldown(uint32_t ticks, const char* why);
uint32_t rb_local_seat();
int rb_players();
// The seat of the other player of two (the local seat itself with a single player).
int rb_other_seat();
