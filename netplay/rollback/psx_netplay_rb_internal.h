// The rollback host's phase functions, which its files share: episode start and following, replay,
// verify and commit, aborts and realignment, seals and baselines, the agreed watermark, snapshot
// loads, the tip hold, ownership of the catch-up, media lockstep and the heal after a movie; the
// steps they all share, and the hooks through which one starts a higher one, are in
// psx_netplay_rb_episode.h, below them. Internal to the netplay module;
// it reads the session through the state record below it (state/) and the binding it is lent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/psx_netplay.h"
#include "netplay/rollback/psx_netplay_rb_episode.h"
#include "netplay/rollback/psx_netplay_rb_state.h"
#include "netplay/state/psx_netplay_bound_machine.h"
#include "netplay/state/psx_netplay_state.h"

// The rollback host's hooks that the session's divergence check offers a mismatch to.
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t tick, uint32_t local, uint32_t peer);
int psx_netplay_rb_begin_rewind(uint32_t tick, int seat);
bool psx_netplay_rb_ignore_peer_frame_commit(uint32_t tick, uint32_t peer);

// Plain episode abort: tells the peer (unless the peer caused it), returns the coordinator to live
// play and clears the episode's host state.
void abort_episode(const char* reason);

// The snapshot grid and the digest confirmation (psx_netplay_rb_watermark.cpp).
bool rb_on_grid(uint32_t tick);
bool rb_hc_confirmed(uint32_t tick);

// Episode start and the load-tick choice.
bool choose_load_tick_inner(uint32_t mismatch, uint32_t* load);

// Replay, verify and commit.
void maybe_enter_replay();
void enter_verify_at_tip(uint32_t tip);
// The CPU digest's parts in the log ("post", "abort"; with every register for "fin", "abort", "post").
void log_cpu_digest_split(const CPUState* cpu, const char* name);
// The peer's resolved-through tick: raises the peer convergence and, in verify past a POST that went
// out, accepts the tip as a lost POST would have.
void apply_peer_resolved(uint32_t tick);

// Abort and realignment.
void abort_episode_realign(const char* reason);
bool pick_realign_tip(uint32_t* out);
void schedule_live_realign(uint32_t tick, const char* reason);
bool honor_peer_abort_realign(uint32_t tick, bool snapshot_applied, const char* reason);
// Aborts with the class and realign tick the ABORT message carries.
void rb_abort_with_class(uint32_t cls, uint32_t realign_tick, const char* reason);

// Seal rows and baselines.
void export_local_seals();
void maybe_rexmit_begin();
void enter_awaiting_baseline();
void maybe_send_baseline();
// Bursts of eight baselines, at most one per 40 ms: with the ready flag (the follower's ACK, the
// initiator's GO), and without it while the peer's ready has not come.
void rb_baseline_ready_burst();
void rb_baseline_rexmit_burst();
void accept_peer_baseline(uint32_t epoch, uint32_t load, uint32_t core, uint32_t flags, uint32_t av, uint32_t ext);
void apply_stashed_baseline();
void pin_baseline_from_ring(uint32_t tick);
bool pin_baseline_from_cpu(uint32_t tick);

// Following a peer's episode.
void begin_follower(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, uint8_t seat, uint8_t flags);
void apply_stashed_begin();
void send_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint8_t seat, bool log);

// Agreed watermark.
void advance_agreed_watermark_from_hc();
void heal_agreed_watermark_if_aged_out();
void raise_agreed_to_newest_interval_snap(uint32_t oldest, uint32_t newest, uint32_t interval, const char* name,
                                          uint32_t hc_tick);
void advertise_agreed_resolved(uint32_t tick);
bool peer_resolved_gate_blocks(uint32_t tick);
void rb_set_agreed(uint32_t through, uint32_t span_lo);
// Whether the tip-hold commit holdoff (300 ms after the last commit) still runs.
bool rb_tip_holdoff_active();

// Snapshot loads and resume.
bool try_apply_pending_load(CPUState* cpu);
// 1 when a re-replay from the tick keeps the live state instead of reloading its snapshot.
int tip_extend_keep_live(uint32_t tick);
void arm_rereplay_after_load(uint32_t tick);
void schedule_episode_rereplay(uint32_t mismatch);
void rb_post_load_resync(CPUState* cpu);

// Tip hold and extension.
void enter_tip_hold(uint32_t tick);
void finalize_tip_hold();
int psx_netplay_rb_tip_extend(uint32_t mismatch, int seat);
int maybe_abandon_tip_extend();
int flush_tip_hold_deferred_rereplay();
// The seat's button word at the tick's wire tick, or -1 when not held.
int tip_hold_peek_buttons(int seat, uint32_t tick);
bool tip_hold_wire_pending_release(uint32_t through);
void tip_hold_exit_decision();
// The episode's end on a commit: the fields a tip-hold commit and an ownership chain clear alike.
void rb_commit_reset();
void psx_netplay_rb_tip_hold_block_quiet(int on);
// The tip hold commits: the deferred re-replay first, the commit when none started.
void tip_hold_commit();

// Ownership of the catch-up.
void psx_netplay_rb_ownership_step();
void ownership_on_post_match(uint32_t tip);
void ownership_exit_to_live(uint32_t tip, uint32_t frontier, const char* reason, bool arm);

// Media lockstep.
// Ticks after a movie's lockstep releases during which remote input is still not invented.
constexpr uint32_t kRbUnlockGraceTicks = 64;
// Ticks between the keyframes the host streams while the platforms differ after a movie.
constexpr uint32_t kRbKfStreamEveryTicks = 16;
void rb_fmv_tick_settle();
bool rb_in_fmv_lockstep_window();
bool rb_in_fmv_defer_rewind_window();
bool rb_fmv_tick_unsafe_for_episode(uint32_t tick);
bool rb_want_heal_kf(uint32_t prefer, uint32_t tick);
void rb_clear_fmv_desync_hold(const char* reason);
void rb_media_crc_note(uint32_t tick, uint64_t bytes, uint32_t checksum);
bool rb_media_crc_lists(uint32_t tick);
void rb_media_kf_host_step();
void rb_platform_kf_stream();
void rb_media_kf_become();

// The heal after a movie (psx_netplay_rb_heal.cpp).
bool rb_post_fmv_heal_eligible();
void rb_post_fmv_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t live, const char* reason);
void rb_post_fmv_platform_accept(uint32_t through, uint32_t fork, const char* reason);
