// The runtime's side of a netplay match as the guest core, the host frame loop, the savestate
// service and the shell meet it: session start and end, the local pad, per-frame admission and the
// frame finish, synchronised savestates and the per-frame queries. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/psx_netplay_pad.h"
#include "netplay/selfcheck/psx_selfcheck.h"
#include "runtime/core/session_hooks.h"

struct CPUState;
struct PsxNetplayConfig;
struct PsxNetMachine;

// Lifecycle (the shell's order: bind the machine and the session's hooks, start, configure
// savestates, bind guest saves, bind the CPU, run guest code, shut down).
void psx_netplay_bind_machine(const PsxNetMachine* machine);
int psx_netplay_start(const PsxNetplayConfig* config);
void psx_netplay_bind_cpu(CPUState* cpu);
void psx_netplay_bind_guest_saves();
void psx_netplay_shutdown();
void psx_netplay_cold_reset();
// The folder a guest's savestates and cards live in during a match: the writable-state folder
// (trailing separators removed) joined with "netplay"; "saves/netplay" for none.
void psx_netplay_sandbox_path(const char* folder, char* out, size_t cap);
// The session's functions the console calls (its active flag is the console's, which start and
// shutdown set): the shell binds this record into the console before guest code runs.
const PsxSessionHooks* psx_netplay_session_hooks();

// Queries; each answers as for an inactive module when there is no session.
int psx_netplay_is_running();
const char* psx_netplay_transport_name();
// 1 when the session runs over ICE and its agent has failed (nothing in the runtime asks).
int psx_netplay_ice_failed();
int psx_netplay_local_slot();  // -1 when not active
int psx_netplay_input_player();
int psx_netplay_is_host();
uint32_t psx_netplay_sim_tick();
int psx_netplay_rollback_mode();
int psx_netplay_is_resimulating();
uint32_t psx_netplay_resolved_through();
int psx_netplay_hash_confirm_through(uint32_t tick);
// 1 when play has gone past the tick and the state it reached there is the confirmed one: no
// rollback episode or load is under way, and every frame of the ticks before it that a replay can
// still reach, and of the tick itself, played the inputs the wire confirms for every other seat or
// left the digest the other peer committed for it (in delay-sync mode every admitted frame does).
int psx_netplay_inputs_confirmed_through(uint32_t tick);
// 1 while play here may still go back over earlier ticks: in rollback mode a rollback episode, a
// snapshot load or a replay is under way.
int psx_netplay_replay_under_way();
// 1 when the other peer says it holds this peer's input of every tick through `tick`.
int psx_netplay_peer_holds_inputs_through(uint32_t tick);
// 1 with the tick whose frame the coming psx_netplay_finish_frame ends (a live frame or a
// replayed one); 0 when it ends none (no session, or live play a queued realignment abandons).
int psx_netplay_finishing_tick(uint32_t* tick);
// The core digest of the machine as it stands, as the frame commits carry it.
uint32_t psx_netplay_core_digest_now();
int psx_netplay_remote_lead();
int psx_netplay_input_delay();
int psx_netplay_peer_disconnected(uint32_t timeout_ms);
void psx_netplay_touch_peer_liveness();
// How long the peer may stay silent in play before the match ends: 0 (only a BYE ends it) in the
// first ticks and while the scheduler waits on the peer's boot or freezes at the prediction cap.
uint32_t psx_netplay_running_liveness_timeout_ms();
void psx_netplay_wait_recv(int ms);
int psx_netplay_in_load_barrier();
int psx_netplay_consume_load_apply_failed();

// The local pad.
void psx_netplay_normalize_pad(PsxNetPad* pad);
void psx_netplay_stage_local(const PsxNetPad* pad);
int psx_netplay_needs_local_sample();
int psx_netplay_live_pad_buttons(uint16_t* out);
void psx_netplay_release_pads();
int psx_netplay_on_rb_snap_loaded();

// Per frame.
void psx_netplay_pump();
int psx_netplay_poll_admit();
void psx_netplay_finish_frame();
int psx_netplay_catchup_budget();
void psx_netplay_catchup_consume_frame();
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote);
void psx_netplay_admit_wait_info(char* text, int size, uint32_t* sim, int* lead);
// The interrupt check's safe point, right after the savestate poll.
void psx_netplay_poll_snap(CPUState* cpu, uint32_t resume_pc);

// Synchronised savestates: 0 = netplay is not running (save or load locally), 1 = taken.
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);

// Diagnostics.
void psx_netplay_diag_tick();
// The diagnostics identity of the last start (it survives a shutdown): copies the architecture text
// ("off", "p2p" or "server_relay"), gives the player counts and returns 1 once a start configured
// it (nothing in the runtime asks).
int psx_netplay_diag_snapshot(char* arch, size_t size, int* max_players, int* player_count);
void psx_netplay_pad_trace_dev(int host, int fallback, int start_held, uint16_t buttons);
int psx_start_bisect_enabled();
int psx_start_bisect_no_tiphold_capture();
int psx_start_bisect_no_gc_update_in_admit();
int psx_start_bisect_spin_log();
// The developer's Start traces (PSX_START_CONSUMER, PSX_START_BISECT), log lines only. Start
// samples are 1 pressed, 0 released and negative when not taken ("na").
int psx_start_consumer_enabled();
// Counts the frames of an offline run (the host calls it once per sampled frame); returns the new
// count, the offline traces' tick.
uint32_t psx_start_consumer_offline_frame();
// What the game sees of Start for a seat at a serial-port write, once per seat, tick and state.
void psx_start_consumer_note(int seat, uint32_t tick, uint16_t buttons);
void psx_start_bisect_log(const char* path, uint32_t tick, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim);

// The rollback host's entry points that the runtime calls.
uint32_t psx_netplay_rb_sticky_bb_pc();
// The scheduler asks when the PC it would resume at the top level is null.
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* pc);
int psx_netplay_rb_tip_holding();
int psx_netplay_rb_active();
int psx_netplay_rb_is_resimulating();
uint32_t psx_netplay_rb_episode_target();
uint64_t psx_netplay_rb_take_replay_ticks();
// After a rollback snapshot load: resumes the guest at the recorded PC (does not return when it
// resumes).
void psx_netplay_rb_flush_resume();
// A snapshot load, a resume or a live realignment is pending.
int psx_netplay_rb_load_pending();
// A live realignment is queued and its snapshot not loaded yet.
int psx_netplay_rb_realign_pending();
// A live realignment's snapshot is loaded and the guest waits to resume at its tick + 1.
int psx_netplay_rb_realign_resume_pending();
// Replayed ticks from the live tick whose inputs are already confirmed (the catch-up pacing).
uint32_t psx_netplay_rb_confirmed_remaining();
// Media lockstep and media keyframes.
int psx_netplay_rb_media_kf_busy();
int psx_netplay_rb_fmv_media_active();
int psx_netplay_rb_lockstep_no_invent();
int psx_netplay_rb_fmv_settle_active();
int psx_netplay_rb_fmv_desync_hold();
void psx_netplay_rb_clear_fmv_desync_hold(const char* reason);
int psx_netplay_rb_fmv_defer_rewind();
int psx_netplay_rb_fmv_episode_unsafe(uint32_t tick);
int psx_netplay_rb_post_fmv_heal_eligible();
int psx_netplay_rb_post_fmv_heal_sticky();
void psx_netplay_rb_request_post_fmv_heal_kf();
int psx_netplay_rb_fmv_unlock_grace_active();
int psx_netplay_rb_media_kf_probe_match(uint32_t bytes, uint32_t checksum);
int psx_netplay_rb_media_kf_on_ready(const uint8_t* blob, size_t bytes);

