// The rollback host's module state and the helpers its files share. Internal to the netplay module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_rb.h"
#include "netplay/psx_netplay_rb_host.h"
#include "netplay/qvo_snap_ring.h"

inline constexpr uint32_t kRbDenseFifo = 24;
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
// Plain episode abort: tells the peer (unless the peer caused it), returns the coordinator to live
// play and clears the episode's host state.
void abort_episode(const char* reason);
// Rewind cooldown of an abort class.
uint32_t rb_cooldown_for_class(uint32_t cls);
void rb_set_cooldown(uint32_t ticks, const char* why);
