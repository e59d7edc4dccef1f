// The rollback host: the runtime's module that drives the rollback coordinator on behalf of the
// console. It holds the coordinator, the snapshot ring and the binding to the runtime's netplay
// state, decides which finished ticks are snapshotted, hands the coordinator its host callbacks,
// picks safe guest PCs for snapshots and resumes, and dispatches the rollback messages the session
// has queued. Main thread only.
#pragma once

#include <cstdint>

struct CPUState;
struct KNetSession;
struct QvoHashConfirm;
struct QvoInputHistory;
struct QvoInputRow;

// What the runtime's netplay state lends the host; each entry may be null.
struct PsxRbBinding {
    KNetSession** session_cell;
    CPUState** cpu_cell;
    QvoInputHistory* history;
    QvoHashConfirm* hc;
    uint32_t* integrity_bios;
    uint32_t* integrity_entry;
    int* player_count;
    int* local_seat;
    int* delay;
    void (*publish_hist_sio)(uint32_t tick);
    void (*apply_frame_slot)(int seat, uint32_t tick, uint16_t buttons, int8_t stick_x, int8_t stick_y, uint8_t analog);
};

// Lifecycle.
void psx_netplay_rb_bind(const PsxRbBinding* binding);
void psx_netplay_rb_start();
int psx_netplay_rb_shutdown();
void psx_netplay_rb_cold_reset();
// At the end of every finished tick: whether that tick gets a snapshot.
void psx_netplay_rb_request_snap(uint32_t tick);

// At an interrupt check: takes the pending snapshot when a safe resume PC is known.
void psx_netplay_rb_poll(CPUState* cpu, uint32_t hint);

// The live side.
void psx_netplay_rb_pump();
int psx_netplay_rb_try_admit();
void psx_netplay_rb_finish_frame();
void psx_netplay_rb_poll_replay_stall();
void psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
// 1 holds the first tick until both seats' tick-0 digests agree.
int psx_netplay_rb_boot_dig0_gate();

// Queries (0 while the host is not running).
int psx_netplay_rb_phase();
uint32_t psx_netplay_rb_tip_runway();
int32_t psx_netplay_rb_tip_hold_invent_slack();
int psx_netplay_rb_tip_hold_rereplay_pending();
uint32_t psx_netplay_rb_tip_hold_rereplay_from();
int psx_netplay_rb_rewind_suppressed();
int psx_netplay_rb_take_promote_sweep();
uint32_t psx_netplay_rb_baseline_fork_cap();
uint32_t psx_netplay_rb_episode_count();
uint64_t psx_netplay_rb_replay_ticks_total();
uint32_t psx_netplay_rb_rtt_estimate_ms();
uint32_t psx_netplay_rb_snap_count();
int psx_netplay_rb_platform_fork_accepted(uint32_t tick);
int psx_netplay_rb_top_level_resume_active();

// Resume PCs (substituted by the game's table, config/resume_pcs.h).
uint32_t pick_snap_resume_pc(const CPUState* cpu, uint32_t hint);
void note_good_bb_pc(uint32_t pc);
void clear_episode_wire_state();

// Host callbacks of the coordinator.
int host_save_state(void* user, uint32_t tick);
int host_load_state(void* user, uint32_t tick);
int host_advance_sim(void* user);
uint32_t host_state_digest(void* user);
bool host_hash_confirm_through(void* user, uint32_t tick);
bool host_hash_confirm_promote(void* tick);
bool host_get_input_row(void* user, int seat, uint32_t tick, QvoInputRow* out);

// The snapshot cadence settings (read once per process).
uint32_t rb_snap_interval();
uint32_t rb_snap_dense_window();
uint32_t fmv_media_snap_interval();
