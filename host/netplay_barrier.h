// The netplay admission barrier, where the main thread waits until the session admits the next
// tick while keeping the session, the window and the picture alive; and the soft exit, the one way
// the host ends a session. Main thread only.
#pragma once

#include <cstdint>

#include "netplay/psx_netplay.h"

// Stall limits of the barrier.
inline constexpr uint64_t kBarrierLoadStallMs = 90000;
inline constexpr uint64_t kBarrierLinkStallMs = 90000;
inline constexpr uint64_t kBarrierAdmitStallMs = 20000;
// How long a wait for the peer runs before the freeze watch is told that it is one (well inside the
// watch's two-second window).
inline constexpr uint64_t kBarrierQuietWatchMs = 500;
inline constexpr uint64_t kBarrierLogEveryMs = 2000;

// The session calls the barrier makes. By default the runtime's netplay session; tests install
// their own to drive the barrier's stall and exit paths.
struct NetplayCoreOps {
    int (*active)();
    int (*is_running)();
    void (*pump)();
    void (*touch_peer_liveness)();
    int (*in_load_barrier)();
    uint32_t (*running_liveness_timeout_ms)();
    int (*peer_disconnected)(uint32_t timeout_ms);
    int (*consume_load_apply_failed)();
    void (*admit_wait_info)(char* text, int size, uint32_t* sim, int* lead);
    int (*input_desync)(uint32_t* tick, uint32_t* local, uint32_t* remote);
    int (*needs_local_sample)();
    int (*rb_tip_holding)();
    int (*input_player)();
    int (*local_slot)();
    void (*stage_local)(const PsxNetPad* pad);
    // The tick a staged pad is for.
    uint32_t (*sim_tick)();
    int (*poll_admit)();
    void (*wait_recv)(int ms);
    void (*shutdown)();
};
// Null puts the runtime's session back.
void netplay_barrier_set_core(const NetplayCoreOps* ops);

extern int g_netplay_vsync_forced_off;
// The neutral pad: released buttons, sticks at rest, analog and present.
inline constexpr PsxNetPad kNeutralNetPad = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};

void netplay_barrier_admit();
// Ends the session with its reason: back to the lobby for a session the lobby started; otherwise
// the runtime is shut down and the process exits, with status 0 for the player's own Escape and
// with kNetplayFaultExitStatus after a fault, whose reason is printed on standard error.
void netplay_soft_exit(const char* reason);
inline constexpr int kNetplayFaultExitStatus = 1;
// The player's words for a fault reason ("netplay_peer_disconnect", the stalls, a failed load);
// null for the reasons that are no fault (the player's Escape).
const char* netplay_fault_text(const char* reason);
int netplay_sdl_start_held(int host);
void netplay_note_present();

// The netplay timing line's counters (read by the FPS readout).
extern uint64_t s_np_timing_frames;
extern uint64_t s_np_guest_ticks;
extern uint64_t s_np_admit_ticks;
bool netplay_timing_enabled();
// Takes the recorded present gaps (at most 128) into out; returns the count and empties the list.
int netplay_take_present_gaps(uint32_t* out, int capacity);
