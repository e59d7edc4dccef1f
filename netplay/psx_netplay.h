// The runtime's side of a netplay session as the guest core asks it. No session can be started in
// this build: netplay is never active and the determinism self-check never runs.
#pragma once

#include <cstdint>

// 1 when netplay has been started and a session exists. Inline: every interrupt check asks.
inline int psx_netplay_active() { return 0; }
// Services the netplay connection (called from cycle accounting at most every 65,536 cycles).
void psx_netplay_pump();
// Nonzero while a phase of the determinism self-check is active.
int psx_selfcheck_enabled();

// The rollback engine's last known good block-boundary guest PC (0 when none), which the GPU's
// deferred present tests.
inline uint32_t psx_netplay_rb_sticky_bb_pc() { return 0; }

struct CPUState;

// The safe-point polls of the rollback session and the self-check; neither can run in this build.
inline void psx_netplay_poll_snap(CPUState* /*cpu*/, uint32_t /*pc*/) {}
inline void psx_selfcheck_poll(CPUState* /*cpu*/, uint32_t /*pc*/) {}
// A recovery PC for a dispatch that ended with none, only while a rollback resumed at the top level;
// 0 when there is none.
inline int psx_netplay_rb_recover_null_pc(CPUState* /*cpu*/, uint32_t* /*pc*/) { return 0; }

// What the host frame loop asks of the session. No session can be started in this build, so the
// answers are those of an offline run: nothing runs, nothing resimulates, no tick is admitted or
// pending, and the self-check never supplies input.
struct PsxNetPad {
    uint16_t buttons;  // active low
    uint8_t sticks[4];  // left x, left y, right x, right y
    uint8_t analog;
    uint8_t present;
};

inline int psx_netplay_is_running() { return 0; }
inline int psx_netplay_is_resimulating() { return 0; }
inline void psx_netplay_finish_frame() {}
inline void psx_netplay_wait_recv(int /*ms*/) {}
inline void psx_netplay_touch_peer_liveness() {}
inline uint32_t psx_netplay_running_liveness_timeout_ms() { return 0; }
inline int psx_netplay_peer_disconnected(uint32_t /*timeout_ms*/) { return 0; }
inline int psx_netplay_consume_load_apply_failed() { return 0; }
inline int psx_netplay_in_load_barrier() { return 0; }
inline void psx_netplay_admit_wait_info(char* text, int size, uint32_t* sim, int* lead)
{
    if (text != nullptr && size > 0)
        text[0] = '\0';
    *sim = 0;
    *lead = 0;
}
inline int psx_netplay_input_desync(uint32_t* /*tick*/, uint32_t* /*local*/, uint32_t* /*remote*/) { return 0; }
inline int psx_netplay_needs_local_sample() { return 0; }
inline int psx_netplay_input_player() { return 0; }
inline int psx_netplay_local_slot() { return -1; }
inline void psx_netplay_normalize_pad(PsxNetPad* /*pad*/) {}
inline void psx_netplay_pad_trace_dev(int /*host*/, int /*fallback*/, int /*start_held*/, uint16_t /*buttons*/) {}
inline void psx_netplay_stage_local(const PsxNetPad* /*pad*/) {}
inline int psx_netplay_poll_admit() { return 1; }
inline void psx_netplay_shutdown() {}
// 0 and 0xFFFFFFFF mean no tick.
inline uint32_t psx_netplay_sim_tick() { return 0; }
inline int psx_netplay_catchup_budget() { return 0; }
inline void psx_netplay_catchup_consume_frame() {}
inline int psx_netplay_on_rb_snap_loaded() { return 0; }

inline void psx_netplay_rb_flush_resume() {}
inline int psx_netplay_rb_tip_holding() { return 0; }
inline int psx_netplay_rb_media_kf_busy() { return 0; }
inline int psx_netplay_rb_fmv_media_active() { return 0; }
inline int psx_netplay_rb_active() { return 0; }
inline int psx_netplay_rb_is_resimulating() { return 0; }
inline uint32_t psx_netplay_rb_confirmed_remaining() { return 0; }
inline uint32_t psx_netplay_rb_episode_target() { return 0; }
inline uint64_t psx_netplay_rb_take_replay_ticks() { return 0; }

inline void psx_selfcheck_flush_load() {}
inline int psx_selfcheck_replay_input() { return 0; }
// Non-zero when the self-check supplies this frame's button word.
inline int psx_selfcheck_mash_override(uint16_t* /*word*/) { return 0; }
inline void psx_selfcheck_finish_frame(int /*flag*/) {}
inline int psx_selfcheck_resim_active() { return 0; }
inline int psx_selfcheck_input_locked() { return 0; }

inline int psx_start_bisect_enabled() { return 0; }
inline int psx_start_bisect_no_tiphold_capture() { return 0; }
inline int psx_start_bisect_no_gc_update_in_admit() { return 0; }
inline int psx_start_bisect_spin_log() { return 0; }

// The lobby client's connection; there is none in this build.
inline void psx_lobby_pump() {}
